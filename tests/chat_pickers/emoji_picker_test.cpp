// The emoji picker against a fake core: picking from the recents and the emote tabs, the one pick
// an opening delivers, removing recents, uploading and importing emotes, and the emoji font.

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "picker_core_fake.h"
#include "qstring_printer.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/pickers/emoji_grid_view.h"
#include "ui/chat/pickers/emoji_picker.h"
#include "ui/chat/pickers/emoji_recents.h"
#include "ui/chat/pickers/emote_upload.h"
#include "ui/chat/pickers/picker_chip.h"
#include "ui/chat/pickers/picker_popup.h"
#include "ui/components/popup_animation_controller.h"
#include "ui/components/popup_animator.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "wait_for.h"

namespace tarvex::testing {
namespace emoji_picker_test {

using Tab = EmojiPickerBody::Tab;

// Drives the emoji picker with simulated clicks and typing over a real window, and checks what
// comes out of it. The fixture installs a fake core, open() raises the picker, and tapCell()
// clicks a grid cell; picked text lands in `picks`, while saved settings and added emotes are read
// back from the core. Recents, the image chooser and the current toast live outside the fixture,
// so they are reset around the tests. The name rule and the emoji font are checked at the end
// without a picker.
class EmojiPickerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        core = &FakeCoreApi::install<PickerCoreFake>();
        // Recents are kept between openings of the picker, so without this reset one test would
        // start with the order another one left behind.
        EmojiRecents::resetForTesting();
        window.resize(900, 700);
        window.show();
    }
    void TearDown() override {
        // Both of these outlive the fixture. A chooser left installed would serve the next upload,
        // and a leftover toast could satisfy a later check that an error was shown. Deleting is
        // fine when no toast is up, as the pointer is then null.
        setImageFilePicker({});
        delete TarvexToast::current();
    }

    // May be called again within a test: `popup` and `body` then refer to the newest picker, while
    // `picks` keeps collecting across openings. A server id is needed for the server tab to exist.
    EmojiPickerBody* open(std::optional<QString> serverId = std::nullopt) {
        popup = showEmojiPicker(
            {700, 600}, &window, app, [this](const QString& text) { picks << text; }, std::move(serverId));
        body = qobject_cast<EmojiPickerBody*>(popup->body());
        return body;
    }
    // `item` is a row of the grid, and a header takes up a row of its own. The wait covers both
    // loading and layout, because a cell has no usable rectangle before the viewport has a width.
    // A failed ASSERT leaves this helper only; the calling test runs on.
    void tapCell(EmojiGridView* grid, int item, int column, Qt::MouseButton button = Qt::LeftButton) {
        ASSERT_TRUE(waitUntil([&] { return grid->items().size() > item && grid->viewport()->width() > 0; }));
        const QPoint at = grid->cellRect(item, column).center();
        QTest::mouseClick(grid->viewport(), button, Qt::NoModifier, at);
    }
    // A dialog on its way out can still be a child of the window, so closing routes are passed
    // over. The result is null if none appears in time, which callers have to check.
    TarvexDialogRoute* openDialog() {
        TarvexDialogRoute* route = nullptr;
        waitUntil([&] {
            for (auto* r : window.findChildren<TarvexDialogRoute*>())
                if (!r->isClosing()) route = r;
            return route != nullptr;
        });
        return route;
    }

    PickerCoreFake* core = nullptr;
    // Declared before the window, so it is destroyed after it and is still there while the
    // window's child widgets go.
    AppState app;
    QWidget window;
    // Turns null by itself once the popup is deleted, which lets a test tell a closed picker from
    // an open one.
    QPointer<PickerPopup> popup;
    EmojiPickerBody* body = nullptr;
    QStringList picks;
};

TEST_F(EmojiPickerTest, APickClosesThePickerDeliversOneTextAndBecomesTheNewestRecent) {
    core->settings["recent_emojis"] = R"(["🙂","🎉"])";
    open();
    EmojiGridView* grid = body->grid(Tab::emoji);
    // The stored recents arrive asynchronously; a tap before that would find no recents row to
    // hit.
    ASSERT_TRUE(waitUntil([&] { return body->recents() == QStringList{"🙂", "🎉"}; }));
    EXPECT_EQ(grid->items().value(0).header, "Recently used");
    // Row 0 is the header and row 1 holds the recents, so column 1 is the second one, 🎉. Picking
    // it turns the stored order 🙂, 🎉 into 🎉, 🙂.
    tapCell(grid, 1, 1);
    tapCell(grid, 1, 0);  // during the closing: nothing
    EXPECT_EQ(picks, QStringList{"🎉"});
    // Closing may end in a hidden popup or a deleted one, and either counts.
    ASSERT_TRUE(waitUntil([&] { return popup.isNull() || !popup->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return !core->saved.empty(); }));
    EXPECT_EQ(core->saved.back(),
              (std::pair<std::string, std::string>{"recent_emojis", R"(["🎉","🙂"])"}));

    // The next opening shows the new order without reading the setting again.
    core->settings["recent_emojis"] = "[]";
    open();
    // Checked without waiting: the order has to be there as soon as the picker opens. A fresh read
    // of the setting would have given an empty list.
    EXPECT_EQ(body->recents(), (QStringList{"🎉", "🙂"}));
}

TEST_F(EmojiPickerTest, ARecentIsRemovedThroughItsContextMenu) {
    core->settings["recent_emojis"] = R"(["🙂","🎉"])";
    open();
    EmojiGridView* grid = body->grid(Tab::emoji);
    ASSERT_TRUE(waitUntil([&] { return body->recents().size() == 2; }));
    tapCell(grid, 1, 0, Qt::RightButton);
    TarvexMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = window.findChild<TarvexMenu*>()) != nullptr; }));
    ASSERT_EQ(menu->rows().size(), 2);  // the title, then the action
    QWidget* remove = menu->rows().last();
    // The click goes to the centre of the row, so the row must have been laid out first.
    ASSERT_TRUE(waitUntil([&] { return remove->height() > 0; }));
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_TRUE(menu->isClosing()) << remove->metaObject()->className() << " " << remove->height();
    ASSERT_TRUE(waitUntil([&] { return body->recents() == QStringList{"🎉"}; }));
    // Removing a recent neither closes the picker nor counts as a pick; only the list and its
    // stored setting change.
    EXPECT_FALSE(popup.isNull());
    EXPECT_TRUE(picks.isEmpty());
    EXPECT_EQ(core->settings["recent_emojis"], R"(["🎉"])");
}

TEST_F(EmojiPickerTest, TheServerTabExistsOnlyInsideAServerAndFiltersByName) {
    open();
    EXPECT_EQ(body->chip(Tab::server), nullptr);
    popup->close();

    core->serverEmotes = {{"catjam", hashOf('a').toStdString(), true},
                          {"pog", hashOf('b').toStdString(), false}};
    open(QString("s1"));
    ASSERT_NE(body->chip(Tab::server), nullptr);
    QTest::mouseClick(body->chip(Tab::server), Qt::LeftButton);
    EmojiGridView* grid = body->grid(Tab::server);
    // Both emotes sit in row 0, as this tab has no header row. That is why the tap further down
    // uses row 0 and not row 1.
    ASSERT_TRUE(waitUntil([&] { return grid->items().size() == 1 && grid->items()[0].cells.size() == 2; }));
    // Capitals typed against "catjam" show that the search ignores case and matches inside a name.
    // The "x" typed next makes it "JAMx", which matches nothing and leaves no rows at all.
    QTest::keyClicks(body->searchField()->editor(), "JAM");
    ASSERT_EQ(grid->items().size(), 1);
    EXPECT_EQ(grid->items()[0].cells.size(), 1);
    QTest::keyClicks(body->searchField()->editor(), "x");
    EXPECT_TRUE(grid->items().isEmpty());

    // Clearing the search brings both emotes back; with the filter still on, column 1 would not
    // exist.
    body->searchField()->setText({});
    tapCell(grid, 0, 1);
    EXPECT_EQ(picks, QStringList{"[e:pog:" + hashOf('b') + "]"});
    // A picked emote joins the recents as its whole token, name and hash included, next to plain
    // emoji.
    EXPECT_TRUE(EmojiRecents::current().contains(picks.first()));
}

TEST_F(EmojiPickerTest, AnUploadedEmoteIsNamedAddedAndListed) {
    setImageFilePicker([](QWidget*, const QString&) { return std::optional<QByteArray>("picture-bytes"); });
    open();
    QTest::mouseClick(body->chip(Tab::mine), Qt::LeftButton);
    // The task is started but not awaited yet: it needs the name from the dialog, so waiting here
    // would block the very clicks that let it finish.
    auto uploading = body->uploadPersonalEmote();
    TarvexDialogRoute* route = openDialog();
    ASSERT_NE(route, nullptr);
    auto* field = route->findChild<TarvexTextField*>();
    ASSERT_NE(field, nullptr);
    const auto save = [&] {
        for (auto* b : route->findChildren<QWidget*>())
            if (b->accessibleName() == "Save") return b;
        // The cast gives both returns of the lambda the same type; a bare nullptr would not match
        // the QWidget pointer returned above.
        return static_cast<QWidget*>(nullptr);
    };
    ASSERT_NE(save(), nullptr);

    // Three characters are within the allowed length, so it is the hyphen that gets this name
    // refused. The dialog stays open with the error, and the same field takes the next try.
    field->setText("a-b");
    QTest::mouseClick(save(), Qt::LeftButton);
    EXPECT_EQ(field->errorText(), QString("2-24 characters, only a-z, 0-9 and _"));

    // Spaces around the name are cut and capitals lowered before the rule is applied, which gives
    // "party_parrot".
    field->setText("  Party_Parrot ");
    QTest::mouseClick(save(), Qt::LeftButton);
    awaitTask(std::move(uploading));
    ASSERT_EQ(core->added.size(), 1u);
    EXPECT_EQ(core->added[0].name, "party_parrot");
    EXPECT_EQ(core->added[0].hash, std::string(64, 'c'));
    EXPECT_EQ(core->added[0].source, "upload");
    EXPECT_EQ(core->processed, std::vector<std::string>{"picture-bytes"});
    EmojiGridView* mine = body->grid(Tab::mine);
    ASSERT_TRUE(waitUntil([&] { return mine->items().size() == 1; }));
    // Uploading adds the emote to the personal tab but does not send it.
    EXPECT_TRUE(picks.isEmpty());
}

TEST_F(EmojiPickerTest, ProcessingThatFailsIsShownWhenTheNameIsSaved) {
    setImageFilePicker([](QWidget*, const QString&) { return std::optional<QByteArray>("broken"); });
    core->processError = "Exception: not an image";
    open();
    auto uploading = body->uploadPersonalEmote();
    TarvexDialogRoute* route = openDialog();
    ASSERT_NE(route, nullptr);
    // The name itself is valid, so the failed processing is the one thing that can stop the emote
    // from being added.
    route->findChild<TarvexTextField*>()->setText("fine_name");
    for (auto* b : route->findChildren<QWidget*>())
        if (b->accessibleName() == "Save") QTest::mouseClick(b, Qt::LeftButton);
    // awaitTask passes on an exception from the task, so getting past this line also shows that
    // the failure was handled inside the upload.
    awaitTask(std::move(uploading));
    EXPECT_TRUE(core->added.empty());
    ASSERT_NE(TarvexToast::current(), nullptr);
    // The "Exception: " in front of the core's message is dropped before the user sees it.
    EXPECT_EQ(TarvexToast::current()->accessibleName(), "not an image");
}

TEST_F(EmojiPickerTest, AnFfzEmoteIsImportedUnderItsCleanedNameAndPicked) {
    core->ffzGlobalList = {
        wire::FfzEmote{42, "Pepe-Laugh!!", "someone", false, "https://cdn.example/1.png", 0}};
    open();
    QTest::mouseClick(body->chip(Tab::ffz), Qt::LeftButton);
    EmojiGridView* grid = body->grid(Tab::ffz);
    ASSERT_TRUE(waitUntil([&] { return grid->items().size() == 1; }));
    // The tooltip keeps the catalogue's own spelling; the cleaned name is used for the imported
    // emote.
    EXPECT_EQ(grid->items()[0].cells[0].tooltip, "Pepe-Laugh!! · by someone");
    tapCell(grid, 0, 0);
    // The emote is added to the core before its token can be delivered, so the pick comes some
    // time after the tap.
    ASSERT_TRUE(waitUntil([&] { return !picks.isEmpty(); }));
    ASSERT_EQ(core->added.size(), 1u);
    EXPECT_EQ(core->added[0].name, "pepelaugh");
    EXPECT_EQ(core->added[0].source, "ffz:42");
    EXPECT_EQ(picks, QStringList{"[e:pepelaugh:" + hashOf('f') + "]"});
}

// The card shows in the window's own backing store (what reaches the screen), not only when
// rendered on its own, and still once its opening has settled: an effect nested inside another
// painted it while it was being scaled in and left it blank from the end of the entrance on.
TEST_F(EmojiPickerTest, TheCardPaintsInTheTopLevelWindow) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    open();
    ASSERT_NE(popup, nullptr);
    // Four times the animation's length, so that the grab below shows the settled card and not a
    // frame of its entrance.
    QTest::qWait(PopupAnimator::kDurationMs * 4);
    window.repaint();
    QWidget* card = popup->card();
    const QRect shownCard(card->mapTo(&window, QPoint(0, 0)), card->size());
    // The pixel at 5,5 serves as the colour of the bare window, which holds only if the card does
    // not cover it.
    ASSERT_FALSE(shownCard.contains(QPoint(5, 5)));
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
    // Pixels of the card's area that the bare window would not show.
    const QColor bare = shown.pixelColor(5, 5);
    int differ = 0, all = 0;
    // Every second pixel in both directions is sampled, a little inside the card so that its edges
    // do not count.
    for (int y = shownCard.top() + 2; y < shownCard.bottom() - 2; y += 2)
        for (int x = shownCard.left() + 2; x < shownCard.right() - 2; x += 2) {
            ++all;
            if (shown.pixelColor(x, y) != bare) ++differ;
        }
    // A card with no area counts as 0 percent and fails, instead of dividing by zero. The division
    // drops fractions, so 80.9 percent becomes 80 and fails too.
    EXPECT_GT(all ? differ * 100 / all : 0, 80) << "card at " << shownCard.x() << "," << shownCard.y() << " "
                                                << shownCard.width() << "x" << shownCard.height();
}

TEST(EmoteNames, FollowTheNameRule) {
    EXPECT_EQ(normalisedEmoteName("  Cat_Jam "), "cat_jam");
    // One character is too short and 25 are too many; the others break the character rule or are
    // empty.
    for (const char* bad : {"a", "abcdefghijklmnopqrstuvwxy", "cat-jam", "cat jam", ""})
        EXPECT_FALSE(isValidEmoteName(bad)) << bad;
    EXPECT_TRUE(isValidEmoteName("ok"));
    EXPECT_EQ(emoteNameFromCatalogue("Pepe-Laugh!!"), "pepelaugh");
    // Names from a catalogue are made to fit instead of being refused: 30 letters are cut to 24
    // and lowered. If no allowed character is left, the result is the empty name, which
    // isValidEmoteName rejects.
    EXPECT_EQ(emoteNameFromCatalogue(QString(30, u'A')), QString(24, u'a'));
    EXPECT_EQ(emoteNameFromCatalogue("!?"), "");
}

// Emoji must not draw as empty boxes or monochrome outlines: the pickers' font is the colour one.
TEST(EmojiFont, ThePickersDrawEmojiInColour) {
    if (!QFontDatabase::families().contains("Noto Color Emoji"))
        GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read back.
        QPainter p(&image);
        p.setFont(pickerEmojiFont(40));
        p.drawText(image.rect(), Qt::AlignCenter, QString::fromUtf8("😀"));
    }
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Black or grey on white keeps red and blue equal, while a yellow such as 255, 200, 50
            // sets them 205 apart. The threshold of 60 leaves out faint tints at the edges.
            if (std::abs(c.red() - c.blue()) > 60) ++coloured;
        }
    EXPECT_GT(coloured, 100);
}

}  // namespace emoji_picker_test
}  // namespace tarvex::testing
