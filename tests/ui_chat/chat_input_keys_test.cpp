/*
 * Feeds synthetic key events to handleChatInputKey and checks three results together: the returned
 * KeyHandling, the composer's text and selection, and how often the send callback ran. Most key
 * tests use an in-memory composer; one goes through a real QPlainTextEdit to show that the
 * selection survives in a widget. The image tests call the paste and copy functions with
 * QMimeData, temporary directories and the application clipboard. That clipboard is shared by the
 * whole process, so each test that reads it puts its own content there first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "qstring_printer.h"
#include "ui/chat/chat_input_keys.h"
#include "ui/chat/composer_controller.h"
#include "wait_for.h"

namespace tarvex {
namespace chat_input_keys_test {

class FakeComposer : public ComposerController {
  public:
    ComposerValue current;
    ComposerValue value() const override { return current; }
    void setValue(const ComposerValue& value) override { current = value; }
};

// One table row: the composer before and after a single key press. The two numbers after the text
// are selection offsets, start included and end excluded, so {"x abc y", 2, 5} selects "abc" and
// equal numbers mean a bare caret.
struct KeyCase {
    const char* name;
    ComposerValue before;
    int key;
    Qt::KeyboardModifiers modifiers;
    KeyHandling handling;
    ComposerValue after;
    // Expected number of calls to the send callback, so a second send from one press would fail as
    // well as a missing one.
    int sends;
};

// Rows that expect KeyHandling::ignored also expect an unchanged composer and no send. Wrapping
// moves the selection by the length of the opening marker: "abc" at 2 to 5 gains "**" in front and
// ends up at 4 to 7. Shift+Enter swaps the selection for one newline, so 2 to 5 collapses to a
// caret at 3. Enter leaves the text in place and calls send even when the composer is empty;
// clearing the text or refusing an empty message is not the handler's work.
const KeyCase kKeyCases[] = {
    {"enter sends", {"", 0, 0}, Qt::Key_Return, Qt::NoModifier, KeyHandling::handled, {"", 0, 0}, 1},
    {"shift enter replaces selection",
     {"x abc y", 2, 5},
     Qt::Key_Return,
     Qt::ShiftModifier,
     KeyHandling::handled,
     {"x \n y", 3, 3},
     0},
    {"ctrl alt enter is enter",
     {"a", 1, 1},
     Qt::Key_Return,
     Qt::ControlModifier | Qt::AltModifier,
     KeyHandling::handled,
     {"a", 1, 1},
     1},
    {"ctrl enter is not enter",
     {"a", 1, 1},
     Qt::Key_Return,
     Qt::ControlModifier,
     KeyHandling::ignored,
     {"a", 1, 1},
     0},
    {"keypad enter is not enter",
     {"a", 1, 1},
     Qt::Key_Enter,
     Qt::KeypadModifier,
     KeyHandling::ignored,
     {"a", 1, 1},
     0},
    {"bold wraps selection",
     {"x abc y", 2, 5},
     Qt::Key_B,
     Qt::ControlModifier,
     KeyHandling::handled,
     {"x **abc** y", 4, 7},
     0},
    {"bold at caret", {"", 0, 0}, Qt::Key_B, Qt::ControlModifier, KeyHandling::handled, {"****", 2, 2}, 0},
    {"spoiler binding",
     {"ab", 0, 2},
     Qt::Key_S,
     Qt::ControlModifier | Qt::ShiftModifier,
     KeyHandling::handled,
     {"||ab||", 2, 4},
     0},
    {"extra shift does nothing",
     {"ab", 0, 2},
     Qt::Key_B,
     Qt::ControlModifier | Qt::ShiftModifier,
     KeyHandling::ignored,
     {"ab", 0, 2},
     0},
    {"extra alt does nothing",
     {"ab", 0, 2},
     Qt::Key_I,
     Qt::ControlModifier | Qt::AltModifier,
     KeyHandling::ignored,
     {"ab", 0, 2},
     0},
    {"plain letter", {"ab", 0, 2}, Qt::Key_B, Qt::NoModifier, KeyHandling::ignored, {"ab", 0, 2}, 0},
};

class ChatInputKeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ChatInputKeyTable, Applies) {
    const KeyCase& c = GetParam();
    FakeComposer composer;
    composer.current = c.before;
    int sends = 0;
    QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
    // With std::nullopt for the shortcuts the default bindings apply, which is what the Ctrl+B and
    // Ctrl+Shift+S rows rely on.
    EXPECT_EQ(handleChatInputKey(event, composer, [&] { ++sends; }, std::nullopt, {}), c.handling);
    EXPECT_EQ(composer.current, c.after);
    EXPECT_EQ(sends, c.sends);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so "bold at caret"
// becomes "bold_at_caret". Names must also stay unique after this replacement, so two rows may not
// differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Keys, ChatInputKeyTable, ::testing::ValuesIn(kKeyCases), [](const auto& info) {
    std::string name = info.param.name;
    // std::isalnum is undefined for negative values other than EOF, hence the cast to unsigned
    // char before the call.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// One keystroke delivers a press and a release; acting on both would send the message twice.
TEST(ChatInputKeys, KeyReleaseIsIgnored) {
    FakeComposer composer;
    int sends = 0;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(handleChatInputKey(release, composer, [&] { ++sends; }, std::nullopt, {}),
              KeyHandling::ignored);
    EXPECT_EQ(sends, 0);
}

// A changed binding takes the place of the default instead of being added to it: after bold moves
// to another key, Ctrl+B has to be ignored.
TEST(ChatInputKeys, UserBindingReplacesDefault) {
    FakeComposer composer;
    composer.current = {"ab", 0, 2};
    FormattingShortcuts shortcuts = FormattingShortcuts::defaults();
    shortcuts.bold = {true, false, true, Qt::Key_K};  // Ctrl+Alt+K
    QKeyEvent ctrlB(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(handleChatInputKey(ctrlB, composer, {}, shortcuts, {}), KeyHandling::ignored);
    QKeyEvent ctrlAltK(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(handleChatInputKey(ctrlAltK, composer, {}, shortcuts, {}), KeyHandling::handled);
    EXPECT_EQ(composer.current.text, QStringLiteral("**ab**"));
}

TEST(ChatInputKeys, PlainTextControllerKeepsSelection) {
    QPlainTextEdit editor;
    editor.setPlainText(QStringLiteral("x abc y"));
    PlainTextComposerController controller(&editor);
    // setPlainText leaves the cursor without a selection, so the selection of "abc" has to come
    // from setValue.
    controller.setValue({QStringLiteral("x abc y"), 2, 5});
    QKeyEvent ctrlB(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
    handleChatInputKey(ctrlB, controller, {}, std::nullopt, {});
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("x **abc** y"));
    // The markers stay outside the selection, as in the table's bold row, so the user can go on to
    // apply another format to the same word.
    EXPECT_EQ(editor.textCursor().selectedText(), QStringLiteral("abc"));
}

// The JPEG is added first and text is present too, so PNG is chosen by preference and not by its
// position in the mime data.
TEST(ChatImagePaste, PngWinsAndFileIsNamed) {
    QTemporaryDir dir;
    QMimeData mime;
    mime.setData(QStringLiteral("image/jpeg"), QByteArray("jpeg-bytes"));
    mime.setData(QStringLiteral("image/png"), QByteArray("png-bytes"));
    mime.setText(QStringLiteral("caption"));
    const auto pasted = pasteImageFromMime(mime, dir.path(), 1700000000123);
    ASSERT_TRUE(pasted);
    // The number passed in goes into the file name unchanged, and the extension follows the chosen
    // image type.
    EXPECT_EQ(pasted->fileName, QStringLiteral("clipboard_1700000000123.png"));
    EXPECT_EQ(pasted->path, QDir(dir.path()).filePath(pasted->fileName));
    QFile file(pasted->path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // These bytes are no valid PNG, so the match shows that the clipboard data is written as it
    // is, without decoding.
    EXPECT_EQ(file.readAll(), QByteArray("png-bytes"));
}

// A type that is offered with no data must not win: the empty PNG is passed over and the GIF is
// stored. Both pastes use the same number, 5, so the second needs another path or it would
// overwrite the first file.
TEST(ChatImagePaste, EmptyTypeIsSkippedAndSecondPasteKeepsFirst) {
    QTemporaryDir dir;
    QMimeData mime;
    mime.setData(QStringLiteral("image/png"), QByteArray());
    mime.setData(QStringLiteral("image/gif"), QByteArray("gif"));
    const auto first = pasteImageFromMime(mime, dir.path(), 5);
    const auto second = pasteImageFromMime(mime, dir.path(), 5);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->fileName, QStringLiteral("clipboard_5.gif"));
    EXPECT_NE(second->path, first->path);
    QMimeData textOnly;
    textOnly.setText(QStringLiteral("hello"));
    EXPECT_FALSE(pasteImageFromMime(textOnly, dir.path(), 6));
}

TEST(ChatImagePaste, CtrlVStagesImageAndLetsTextPasteRun) {
    // The clipboard takes ownership of the mime data, so it is allocated with new and not deleted
    // here.
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), QByteArray("png"));
    mime->setText(QStringLiteral("text"));
    QGuiApplication::clipboard()->setMimeData(mime);
    FakeComposer composer;
    QString stagedName;
    QKeyEvent ctrlV(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    // The handler reports ignored although it stages the image, because a handled key would stop
    // the editor's own paste of the text.
    EXPECT_EQ(handleChatInputKey(ctrlV, composer, {}, std::nullopt,
                                 [&](const QString& path, const QString& name) {
                                     stagedName = name;
                                     // The test did not choose the folder of this file, so no
                                     // QTemporaryDir cleans it up.
                                     QFile::remove(path);
                                 }),
              KeyHandling::ignored);
    // The callback may come after the handler has returned, so the test waits up to five seconds
    // for the name.
    ASSERT_TRUE(testing::waitUntil([&] { return !stagedName.isEmpty(); }, 5000));
    EXPECT_TRUE(stagedName.startsWith(QStringLiteral("clipboard_")));
    EXPECT_TRUE(stagedName.endsWith(QStringLiteral(".png")));
}

TEST(CopyImageToClipboard, FormatsByExtension) {
    struct Case {
        const char* name;
        const char* mime;
    };
    // The extension is matched without regard to case, and an extension outside the known ones, or
    // none at all, falls back to image/png. The file's bytes go to the clipboard unchanged in each
    // case.
    const Case cases[] = {{"a.JPG", "image/jpeg"}, {"a.jpeg", "image/jpeg"}, {"a.gif", "image/gif"},
                          {"a.bmp", "image/bmp"},  {"a.webp", "image/webp"}, {"a.tiff", "image/png"},
                          {"noext", "image/png"}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = QDir(dir.path()).filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
        // Closing flushes the buffered write; before that the copy could read an empty file.
        file.close();
        ASSERT_TRUE(copyImageToClipboard(path)) << c.name;
        // The clipboard owns this object and each copy may replace it, so it is fetched anew in
        // every pass.
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(mime);
        EXPECT_EQ(mime->data(QString::fromLatin1(c.mime)), QByteArray("bytes")) << c.name;
    }
    EXPECT_FALSE(copyImageToClipboard(QDir(dir.path()).filePath(QStringLiteral("missing.png"))));
    EXPECT_FALSE(copyImageToClipboard(dir.path()));
}

}  // namespace chat_input_keys_test
}  // namespace tarvex
