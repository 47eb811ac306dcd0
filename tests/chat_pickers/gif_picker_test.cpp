// The GIF picker's library side against a fake core: the Favourites view's lists (made, filled,
// renamed and deleted from the picker's own controls and menus), the cell's star, and which
// cells play their animated preview.

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "app/reduce_motion_controller.h"
#include "picker_core_fake.h"
#include "qstring_printer.h"
#include "ui/chat/pickers/emoji_grid_view.h"
#include "ui/chat/pickers/gif_picker.h"
#include "ui/chat/pickers/picker_chip.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_text_field.h"
#include "wait_for.h"

namespace tarvex::testing {
namespace gif_picker_test {

using Tab = GifPickerBody::Tab;

// Runs the GIF picker's body directly in a plain window, without its popup, and follows changes
// from its controls to the GIF library and back to the grid. The fixture stars three GIFs before
// the body is built; tests then click chips and cells or run menu entries by their label, and
// compare the library's state with the cells shown. The fake core counts fetches, which tells a
// pick apart from a tap on the star. Reduce motion is a setting shared by the whole process, so it
// is put back after each test.
class GifCoreFake : public PickerCoreFake {
  public:
    int fetches = 0;
    ApiResult<wire::ops::GifFetchAndStore> coreApiGifsGifFetchAndStore(
        wire::ops::GifFetchAndStore::Args) override {
        ++fetches;
        // The hash and the 10 by 10 size given here are what a picked GIF's token must carry.
        return ready(wire::StoredGif{std::string(64, 'a'), 10, 10, false});
    }
};

// The id also serves as the cell key and as part of the title and addresses, so a test can name a
// GIF by one letter. The addresses use https because the library does not store plain http ones.
wire::GifItem gif(const std::string& id) {
    wire::GifItem i;
    i.id = id;
    i.width = 200;
    i.height = 100;
    i.title = "gif " + id;
    // A closed port on loopback: the cells' picture loads fail there, nothing leaves the machine.
    i.smallUrl = "https://127.0.0.1:9/" + id + ".webp";
    i.stillUrl = "https://127.0.0.1:9/" + id + ".jpg";
    i.fullUrl = "https://127.0.0.1:9/" + id + ".gif";
    return i;
}

// The result points into the list that was passed in. With a menu built on the spot it is valid
// only until the end of that statement, so a caller who needs it longer must keep the list in a
// variable. Null means that no entry has this label.
const TarvexMenuItem* entryNamed(const QList<TarvexMenuEntry>& entries, const QString& label) {
    for (const TarvexMenuEntry& e : entries)
        if (const auto* item = std::get_if<TarvexMenuItem>(&e); item && item->label == label) return item;
    return nullptr;
}

// Entries that are not plain items have no label here and are left out, so comparisons cover the
// items and their order.
QStringList labels(const QList<TarvexMenuEntry>& entries) {
    QStringList out;
    for (const TarvexMenuEntry& e : entries)
        if (const auto* item = std::get_if<TarvexMenuItem>(&e)) out << item->label;
    return out;
}

class GifPickerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        core = &FakeCoreApi::install<GifCoreFake>();
        // Starred in the order a, b, c, and the newest favourite comes first, so the grid is
        // expected to show c, b, a.
        for (const char* id : {"a", "b", "c"}) app.gifLibraryProvider().toggleFavorite(gif(id));
        window.resize(360, 440);
        // The window is the parent and deletes the body, so the fixture only keeps a plain
        // pointer.
        body = new GifPickerBody(
            app, std::nullopt, [this](const QString& token) { picks << token; }, &window);
        body->resize(window.size());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The controller is a single shared instance; a mode forced by one test would otherwise carry
    // over into the next.
    void TearDown() override { ReduceMotionController::instance().setMode(ReduceMotionMode::automatic); }

    // Reads the cells row by row, so the result does not depend on how many fit side by side.
    QStringList shownIds() const {
        QStringList ids;
        for (const GridItem& row : body->grid()->items())
            for (const GridCell& cell : row.cells) ids << cell.key;
        return ids;
    }
    // A chip shown in the picker (new chips show once the event loop ran).
    PickerChip* chipNamed(const QString& accessible) const {
        QCoreApplication::processEvents();
        // Matching the name is not enough: a chip can exist as a child while it is not shown, and
        // the tests ask what the user would see.
        for (auto* chip : body->findChildren<PickerChip*>())
            if (chip->accessibleName() == accessible && chip->isVisible()) return chip;
        return nullptr;
    }
    // Where the grid draws the GIF `id`.
    std::pair<int, int> cellOf(const QString& id) const {
        const auto& items = body->grid()->items();
        for (int i = 0; i < items.size(); ++i)
            for (int c = 0; c < items[i].cells.size(); ++c)
                if (items[i].cells[c].key == id) return {i, c};
        // Row and column are in the order that cellRect() and starRect() take them. A GIF that is
        // not shown gives -1 for both, which is no valid cell.
        return {-1, -1};
    }

    GifCoreFake* core = nullptr;
    // Comes before the window so that it is destroyed after it, and with it after the picker body,
    // which was built on this state.
    AppState app;
    QWidget window;
    GifPickerBody* body = nullptr;
    QStringList picks;
};

TEST_F(GifPickerTest, AListIsMadeFilledRenamedAndDeletedFromThePicker) {
    GifLibraryNotifier& lib = app.gifLibraryProvider();
    body->selectTab(Tab::favorites);
    EXPECT_EQ(shownIds(), (QStringList{"c", "b", "a"}));
    ASSERT_NE(chipNamed("Show All favourites"), nullptr);
    // With no list yet a favourite offers to start one here, and in no other view.
    EXPECT_EQ(labels(body->cellMenu("b")), (QStringList{"Remove from favourites", "New list…"}));

    QTest::mouseClick(chipNamed("New favourites list"), Qt::LeftButton);
    ASSERT_TRUE(body->isNamingList());
    EXPECT_EQ(chipNamed("Show All favourites"), nullptr) << "the field replaces the chips";
    // The spaces are there to be trimmed: the list is stored as "Party".
    body->listNameField()->setText("  Party  ");
    QTest::keyClick(body->listNameField()->editor(), Qt::Key_Return);
    ASSERT_FALSE(body->isNamingList());
    ASSERT_EQ(lib.state().collections.size(), 1u);
    // The id stays the same when the list is renamed, so it can be used for the menus until the
    // list is deleted.
    const QString party = lib.state().collections[0].id;
    EXPECT_EQ(lib.state().collections[0].n, "Party");
    EXPECT_EQ(body->selectedList(), party);
    // A new list is selected right away and starts without GIFs, so the grid empties although
    // three favourites exist.
    EXPECT_TRUE(shownIds().isEmpty());
    EXPECT_EQ(body->notice(), "This list is empty\nRight-click a favourite to add it");

    // Filled from a favourite's menu in "All"; the list shows it in the favourites' order.
    QTest::mouseClick(chipNamed("Show All favourites"), Qt::LeftButton);
    for (const QString id : {"a", "c"}) {
        // Kept in a variable because `add` points into it and is used over several lines.
        const QList<TarvexMenuEntry> menu = body->cellMenu(id);
        const TarvexMenuItem* add = entryNamed(menu, "Party");
        ASSERT_NE(add, nullptr);
        EXPECT_FALSE(add->checked);
        add->action();
    }
    // The menu is built anew here, as one fetched before the action would still show the old check
    // mark.
    EXPECT_TRUE(entryNamed(body->cellMenu("a"), "Party")->checked);
    QTest::mouseClick(chipNamed("Show Party favourites"), Qt::LeftButton);
    // Added as a and then c, but shown as c, a: a list follows the order of the favourites, not
    // the order in which it was filled.
    EXPECT_EQ(shownIds(), (QStringList{"c", "a"}));

    // The chip's menu opens on a right-click of the chip.
    QTest::mouseClick(chipNamed("Show Party favourites"), Qt::RightButton);
    ASSERT_TRUE(waitUntil([&] { return window.findChild<TarvexMenu*>() != nullptr; }));
    // The open menu has done its part; the steps below run its entries through listMenu() instead
    // of clicking them.
    delete window.findChild<TarvexMenu*>();

    // Renamed from the chip's menu; a blank name leaves it as it was.
    entryNamed(body->listMenu(party), "Rename list")->action();
    // Renaming starts from the current name, not from an empty field.
    EXPECT_EQ(body->listNameField()->text(), "Party");
    body->commitListName("   ");
    EXPECT_EQ(lib.state().collections[0].n, "Party");
    entryNamed(body->listMenu(party), "Rename list")->action();
    body->commitListName("Fun");
    ASSERT_NE(chipNamed("Show Fun favourites"), nullptr);

    // Deleting the shown list returns to "All"; its GIFs stay favourites.
    entryNamed(body->listMenu(party), "Delete list")->action();
    EXPECT_TRUE(lib.state().collections.empty());
    // No value stands for "All", the view that shows the favourites of every list and of none.
    EXPECT_EQ(body->selectedList(), std::nullopt);
    EXPECT_EQ(shownIds(), (QStringList{"c", "b", "a"}));
}

TEST_F(GifPickerTest, TheStarTogglesAFavouriteWithoutPickingAndTheRecentViewOffersRemoval) {
    GifLibraryNotifier& lib = app.gifLibraryProvider();
    // Used but never starred, so it is the only GIF under recent; the three favourites were
    // starred without being used.
    lib.noteUsed(gif("d"));
    body->selectTab(Tab::recent);
    ASSERT_EQ(shownIds(), QStringList{"d"});
    EXPECT_EQ(body->notice(), "");
    // There is no entry for lists here, since a list can hold only favourites.
    EXPECT_EQ(labels(body->cellMenu("d")), (QStringList{"Add to favourites", "Remove from recent"}));
    EmojiGridView* grid = body->grid();
    const auto [item, column] = cellOf("d");
    const QPoint star = grid->starRect(item, column).center();
    QTest::mouseMove(grid->viewport(), star);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, star);
    EXPECT_TRUE(lib.state().isFavorite("d"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, star);
    // A second tap on the same spot takes the star away again, so the GIF ends as it began.
    EXPECT_FALSE(lib.state().isFavorite("d"));
    EXPECT_EQ(core->fetches, 0) << "a tap on the star is not a pick";

    // A tap beside the star picks the GIF.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->cellRect(item, column).center());
    ASSERT_TRUE(waitUntil([&] { return !picks.isEmpty(); }));
    // The size in the token is the stored GIF's 10 by 10, not the 200 by 100 of the catalogue
    // entry.
    EXPECT_EQ(picks, QStringList{"[a:g:" + QString(64, 'a') + ":10:10]"});
    entryNamed(body->cellMenu("d"), "Remove from recent")->action();
    EXPECT_EQ(body->notice(), "Nothing here yet\nGIFs you send show up here");
}

TEST_F(GifPickerTest, CellsPlayWhileTheWindowHasFocusOnScreenOrHoveredAndNeverUnderReduceMotion) {
    body->selectTab(Tab::favorites);
    EmojiGridView* grid = body->grid();
    const auto [item, column] = cellOf("b");
    // The pointer stays over b for all the cases below, while a is on screen but not hovered.
    QTest::mouseMove(grid->viewport(), grid->cellRect(item, column).center());
    struct Case {
        bool autoplay, focused, reduced;
        bool hoveredPlays, otherPlays;
    };
    // With autoplay on, both cells play; with it off, only the hovered one does. A window without
    // focus or reduced motion stops both, even with autoplay on and the pointer over the cell.
    for (const Case& c : {Case{true, true, false, true, true}, Case{false, true, false, true, false},
                          Case{true, false, false, false, false}, Case{true, true, true, false, false}}) {
        // Changing the setting is a task, so it has to finish before plays() is asked.
        awaitTask(app.gifSettings().setEnabled(c.autoplay));
        app.windowFocusedProvider().set(c.focused);
        // Set to on or off outright, never to automatic, so that each case fixes its own mode.
        ReduceMotionController::instance().setMode(c.reduced ? ReduceMotionMode::on : ReduceMotionMode::off);
        EXPECT_EQ(body->plays("b"), c.hoveredPlays) << c.autoplay << c.focused << c.reduced;
        EXPECT_EQ(body->plays("a"), c.otherPlays) << c.autoplay << c.focused << c.reduced;
    }
}

}  // namespace gif_picker_test
}  // namespace tarvex::testing
