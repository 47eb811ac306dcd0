// The emoji catalogue read from the Unicode emoji test data, the recents rules and the placement
// of the picker card.

#include <gtest/gtest.h>

#include <QFile>

#include "qstring_printer.h"
#include "ui/chat/pickers/emoji_catalog.h"
#include "ui/chat/pickers/emoji_grid_view.h"
#include "ui/chat/pickers/emoji_recents.h"
#include "ui/chat/pickers/masonry_layout.h"
#include "ui/chat/pickers/picker_popup.h"

namespace tarvex::testing {
namespace emoji_catalog_test {

// Groups, a component group, skin tones, other qualifications and a capitalised name.
const char* const kFixture = R"(# group: Smileys & Emotion
# subgroup: face-smiling
1F600                                                  ; fully-qualified     # 😀 E1.0 grinning face
263A FE0F                                              ; fully-qualified     # ☺️ E0.6 smiling face
263A                                                   ; unqualified         # ☺ E0.6 smiling face
# group: People & Body
1F44B                                                  ; fully-qualified     # 👋 E0.6 waving hand
1F44B 1F3FB                                            ; fully-qualified     # 👋🏻 E1.0 waving hand: light skin tone
# group: Component
1F3FB                                                  ; component           # 🏻 E1.0 light skin tone
1F9B0                                                  ; component           # 🦰 E11.0 red hair
# group: Flags
1F1EB 1F1F7                                            ; fully-qualified     # 🇫🇷 E0.6 flag: France
)";

// The fixture's four groups become three, since Component holds nothing but component entries. The
// unqualified 263A is skipped in favour of 263A FE0F, and the waving hand with a skin tone is left
// out beside the plain one.
TEST(EmojiCatalog, ReadsFullyQualifiedEntriesByGroupWithoutComponentsOrSkinTones) {
    const EmojiCatalog catalog = EmojiCatalog::parse(QString::fromUtf8(kFixture));
    ASSERT_EQ(catalog.groups().size(), 3);
    EXPECT_EQ(catalog.groups()[0].name, "Smileys & Emotion");
    EXPECT_EQ(catalog.groups()[0].entries,
              (QList<UnicodeEmoji>{{QString::fromUtf8("😀"), "grinning face"},
                                   {QString::fromUtf8("☺️"), "smiling face"}}));
    EXPECT_EQ(catalog.groups()[1].entries, (QList<UnicodeEmoji>{{QString::fromUtf8("👋"), "waving hand"}}));
    EXPECT_EQ(catalog.groups()[2].name, "Flags");
    // Names are stored in lower case, so "France" becomes "france". value(0) gives a default entry
    // for an empty list, which makes the check fail without reading out of range.
    EXPECT_EQ(catalog.groups()[2].entries.value(0).name, "flag: france");
}

TEST(EmojiCatalog, SearchKeepsCatalogueOrderAndStopsAtTheLimit) {
    const EmojiCatalog catalog = EmojiCatalog::parse(QString::fromUtf8(kFixture));
    QList<QString> names;
    // "ing" sits inside the words of three names from two groups, so this covers matching in
    // mid-word as well as the order across groups.
    for (const UnicodeEmoji& e : catalog.search("ing")) names << e.name;
    EXPECT_EQ(names, (QList<QString>{"grinning face", "smiling face", "waving hand"}));
    EXPECT_EQ(catalog.search("ing", 2).size(), 2);
    EXPECT_TRUE(catalog.search("zebra").isEmpty());
}

// The catalogue is part of the program: it is there whatever the machine has installed.
TEST(EmojiCatalog, TheBuiltInDataHasTheNineGroupsInOrder) {
    ASSERT_TRUE(QFile::exists(EmojiCatalog::kDefaultPath));
    const EmojiCatalog& catalog = EmojiCatalog::shared();
    QList<QString> groups;
    for (const EmojiGroup& g : catalog.groups()) groups << g.name;
    EXPECT_EQ(groups,
              (QList<QString>{"Smileys & Emotion", "People & Body", "Animals & Nature", "Food & Drink",
                              "Travel & Places", "Activities", "Objects", "Symbols", "Flags"}));
    // A lower bound, not an exact count, so the test still holds when the data gains emoji.
    EXPECT_GT(catalog.size(), 1500);
    // Far more names contain "e" than the limit allows, so the default limit alone decides the
    // size.
    EXPECT_EQ(catalog.search("e").size(), EmojiCatalog::kMaxSearchMatches);
    const auto faces = catalog.search("face");
    ASSERT_FALSE(faces.isEmpty());
    EXPECT_EQ(faces.first().name, "grinning face");
}

TEST(EmojiRecents, RecordingMovesToTheFrontAndKeepsTwentyFour) {
    // A text already in the list is moved, not repeated: recording b turns a, b, c into b, a, c.
    EXPECT_EQ(EmojiRecents::recorded({"a", "b", "c"}, "b"), (QStringList{"b", "a", "c"}));
    QStringList full;
    // Fills the list exactly to its limit, so one more entry must push out the oldest, which is
    // the last number added here.
    for (int i = 0; i < EmojiRecents::kMaxRecents; ++i) full << QString::number(i);
    const QStringList next = EmojiRecents::recorded(full, "new");
    EXPECT_EQ(next.size(), EmojiRecents::kMaxRecents);
    EXPECT_EQ(next.first(), "new");
    EXPECT_FALSE(next.contains(QString::number(EmojiRecents::kMaxRecents - 1)));
}

TEST(EmojiRecents, StoredValuesThatAreNotListsOfTextsReadAsEmpty) {
    struct Case {
        std::optional<std::string> stored;
        QStringList expected;
    };
    // A missing value, empty text, broken JSON and a JSON object all give an empty list. Inside an
    // array only the elements that are not text are dropped, so x and y survive around 1 and null.
    const Case kCases[] = {
        {std::nullopt, {}},
        {"", {}},
        {"not json", {}},
        {R"({"a":1})", {}},
        {R"(["x",1,null,"y"])", {"x", "y"}},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(EmojiRecents::decode(c.stored), c.expected) << c.stored.value_or("(none)");
    EXPECT_EQ(EmojiRecents::encode({"x", "y"}), R"(["x","y"])");
}

TEST(PickerCard, IsPlacedBesideItsAnchorWithinTheWindow) {
    struct Case {
        QSize window;
        QPoint anchor;
        PickerCardPlacement expected;
    };
    // The flag is true when the card opens below its anchor. In the first case the right edge is
    // 570 + 360 = 930, 30 past the anchor, and the bottom is 252 + 440 = 692, 8 above it. The
    // margin to the window is also 8: 832 + 360 = 1192 of 1200 in the third case, and 352 + 440 =
    // 792 of 800 in the last.
    const Case kCases[] = {
        // Room above: the card's right part lies over the button, 8 px above it.
        {{1200, 800}, {900, 700}, {QRect(570, 252, 360, 440), false}},
        // A small window shrinks the card; too little room above opens it below the anchor,
        // held inside the window.
        {{390, 500}, {300, 100}, {QRect(8, 24, 374, 468), true}},
        // Near the right edge the card ends 8 px inside the window.
        {{1200, 800}, {1190, 700}, {QRect(832, 252, 360, 440), false}},
        // Below the anchor, but never past the window's bottom.
        {{1200, 800}, {50, 400}, {QRect(8, 352, 360, 440), true}},
    };
    for (const Case& c : kCases) EXPECT_EQ(placePickerCard(c.window, c.anchor), c.expected) << c.anchor.x();
}

TEST(EmojiGrid, BrowsingShowsRecentsFirstAndSearchingDoesNot) {
    const EmojiCatalog catalog = EmojiCatalog::parse(QString::fromUtf8(kFixture));
    // A recent can also be a custom emote written as a bracketed token; its middle part, "wave",
    // supplies the cell's name and tooltip.
    const QString emote = "[e:wave:" + QString(64, u'a') + "]";
    // A header is an item of its own, followed by items holding cells. The three recents fill item
    // 1 and the catalogue starts at item 2; only the recents can be removed.
    const QList<GridItem> browse = emojiGridItems(catalog, {}, {"x", "y", emote});
    ASSERT_GE(browse.size(), 2);
    EXPECT_EQ(browse[0].header, "Recently used");
    EXPECT_TRUE(browse[1].removable);
    ASSERT_EQ(browse[1].cells.size(), 3);
    EXPECT_EQ(browse[1].cells[2].entry.name, "wave");
    EXPECT_EQ(browse[1].cells[2].tooltip, ":wave:");
    EXPECT_EQ(browse[2].header, "Smileys & Emotion");
    EXPECT_FALSE(browse[3].removable);

    // A search gives one row without a header, holding the two matching faces; the recent "x" is
    // left out.
    const QList<GridItem> found = emojiGridItems(catalog, "face", {"x"});
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0].header.isEmpty());
    EXPECT_FALSE(found[0].removable);
    EXPECT_EQ(found[0].cells.size(), 2);
}

TEST(EmojiGrid, CellsAreCutIntoRowsOfTheColumnCount) {
    QList<GridCell> cells;
    for (int i = 0; i < 19; ++i) cells.append(GridCell{{QString::number(i), {}}, {}});
    // 19 cells in rows of 8 give 8, 8 and 3, so the last row starts at cell 16.
    const QList<GridItem> rows = gridRows(cells, 8);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2].cells.size(), 3);
    EXPECT_EQ(rows[2].cells[0].entry.emoji, "16");
}

TEST(GifMasonry, EachPictureGoesUnderTheShorterColumnAtItsClampedAspect) {
    // Width 120, inset 8, gap 4: columns of 50 at x 8 and 62.
    struct Case {
        QSize size;
        QRectF box;
    };
    // Height is the column width divided by the aspect, which is held between 0.6 and 2.5. The
    // second picture is 50 / 2.5 = 20 high, so the right column continues at 8 + 20 + 4 = 32. The
    // third has 100 / 400 = 0.25, raised to 0.6, and is about 83.3 high. The right column then
    // reaches about 119.3 against 62 on the left, so the fourth goes left.
    const Case cases[] = {
        {{100, 100}, {8, 8, 50, 50}},          // both columns empty: the left one
        {{200, 0}, {62, 8, 50, 20}},           // no height: aspect 2.5
        {{100, 400}, {62, 32, 50, 50 / 0.6}},  // tall: aspect 0.6, under the shorter right column
        {{50, 50}, {8, 62, 50, 50}},           // the left column is shorter now
    };
    QList<QSize> sizes;
    for (const Case& c : cases) sizes.append(c.size);
    const MasonryLayout layout = masonryLayout(sizes, 120, 8, 4);
    // Checked with ASSERT because the loop below indexes both lists by the same number.
    ASSERT_EQ(layout.cells.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NEAR(layout.cells[i].x(), cases[i].box.x(), 1e-9) << i;
        EXPECT_NEAR(layout.cells[i].y(), cases[i].box.y(), 1e-9) << i;
        EXPECT_NEAR(layout.cells[i].height(), cases[i].box.height(), 1e-9) << i;
    }
    // About 127.3; the gap is counted below the last picture too.
    EXPECT_NEAR(layout.height, 32 + 50 / 0.6 + 4 + 8, 1e-9);  // the taller column, its gap, the inset
}

TEST(GifMasonry, TheGridFindsAndTapsCellsByTheirOwnBoxes) {
    EmojiGridView grid({.columns = 2, .gap = 4, .inset = 8, .masonry = true});
    grid.resize(200, 300);
    grid.show();
    QList<GridCell> cells;
    for (int i = 0; i < 6; ++i)
        cells.append(
            GridCell{{QString(), QString::number(i)}, {}, QString::number(i), 100, i % 2 ? 300 : 100});
    // Rows still give each cell its address even though masonry places it by column height: cell 2
    // is row 1, column 0.
    grid.setItems(gridRows(cells, 2));
    QString picked;
    grid.setOnSelect([&](const GridCell& cell) { picked = cell.key; });
    // Cell 1 is tall; cell 2 goes under the short cell 0 in the left column.
    const QRect tall = grid.cellRect(0, 1), third = grid.cellRect(1, 0);
    // The tall cells' aspect of 100 / 300 is held at 0.6, which makes them about 1.67 times as
    // high as the square ones. Comparing with 1.5 leaves room for rounding to whole pixels.
    EXPECT_GT(tall.height(), third.height() * 3 / 2);
    EXPECT_EQ(third.left(), grid.cellRect(0, 0).left());
    EXPECT_EQ(grid.cellAt(third.center()), (std::pair{1, 0}));
    // The tall cell reaches down beside cell 2, so a hit has to be decided by each cell's own box
    // and not by a band shared by a row.
    EXPECT_EQ(grid.cellAt(tall.center()), (std::pair{0, 1}));
    // This point lies within the 8 px inset, where there is no cell.
    EXPECT_EQ(grid.cellAt(QPoint(1, 1)), std::nullopt);
}

}  // namespace emoji_catalog_test
}  // namespace tarvex::testing
