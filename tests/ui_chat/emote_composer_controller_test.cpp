// The composer's text model: pictures stand as one character each, tokens come back on send.

#include "ui/chat/emote_composer_controller.h"

#include <gtest/gtest.h>
#include <QPlainTextEdit>
#include <QTest>

#include "qstring_printer.h"

namespace tarvex {
namespace {

// Emote and asset tokens carry a hash of 64 characters; two different fillings keep the tokens in
// one text distinguishable.
const QString kHash = QString(64, u'a');
const QString kOther = QString(64, u'b');

struct ControllerFixture : ::testing::Test {
    QPlainTextEdit field;
    EmoteComposerController controller{&field};
};

// Each call hands out a new placeholder, even for an identical token, so every picture in the text
// can be mapped back on its own. The field shows the same object replacement character for both,
// yet expandedText still returns both tokens.
TEST_F(ControllerFixture, TheSameEmoteTwiceIsTwoPlaceholdersAndTwoTokens) {
    const QString token = "[e:party:" + kHash + "]";
    const QString first = controller.displayTextFor(token);
    const QString second = controller.displayTextFor(token);
    ASSERT_EQ(first.size(), 1);
    EXPECT_NE(first, second);
    controller.setValue({"a" + first + second, 3, 3});
    EXPECT_EQ(field.toPlainText(),
              QString("a") + QChar::ObjectReplacementCharacter + QChar::ObjectReplacementCharacter);
    EXPECT_EQ(controller.expandedText(), "a" + token + token);
}

TEST_F(ControllerFixture, AStoredTextComesBackAsItWasAndTypingAfterAPictureIsText) {
    const QString stored = "hi [e:party:" + kHash + "] and [a:s:" + kOther + ":100:50] [e:bad] [x]";
    controller.setExpandedText(stored);
    // Only the two well-formed tokens become pictures; "[e:bad]" and "[x]" stay ordinary text.
    EXPECT_EQ(field.toPlainText().count(QChar::ObjectReplacementCharacter), 2);
    EXPECT_EQ(controller.expandedText(), stored);
    field.setFocus();
    QTest::keyClicks(&field, "!");
    EXPECT_EQ(controller.expandedText(), stored + "!");
    // One backspace takes a picture away with its token.
    controller.setExpandedText("[e:party:" + kHash + "]");
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(controller.expandedText(), "");
}

TEST_F(ControllerFixture, PastedPrivateUseCharactersAreLeftOutAndClearStartsAfresh) {
    // This character was typed in from outside and never handed out as a placeholder, so it has no
    // token to expand to and is dropped.
    field.setPlainText(QString(QChar(0xE000)) + "x");
    EXPECT_EQ(controller.expandedText(), "x");
    EXPECT_EQ(controller.displayTextOf(QString(QChar(0xE005)) + "y"), "y");
    controller.clear();
    // After clear the numbering starts again at 0xE000.
    EXPECT_EQ(controller.placeholderFor("party", kHash), QString(QChar(0xE000)));
    EXPECT_EQ(controller.displayTextFor(QStringLiteral("🙂")), QStringLiteral("🙂"));
}

}  // namespace
}  // namespace tarvex
