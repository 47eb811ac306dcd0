/*
 * Checks the reading and writing of channel layouts as JSON. parseLayoutJson never reports an
 * error here: text of the wrong shape gives an empty list, and a bad element is dropped without
 * losing its neighbours. layoutToJson is held to its exact text, and the two together must give
 * back the items they started from.
 */
#include <gtest/gtest.h>

#include "app/models/layout_item.h"
#include "qstring_printer.h"

namespace tarvex {
namespace channel_layout_test {

TEST(ChannelLayout, TextThatIsNotALayoutGivesAnEmptyOne) {
    for (const char* text : {"", "{}", "not json", "[1, \"a\", null]", "[[]]", "\"[]\"", "[{\"type\": 3}]"}) {
        EXPECT_TRUE(parseLayoutJson(text).isEmpty()) << text;
    }
}

TEST(ChannelLayout, SkipsMalformedElementsAndKeepsTheRestInOrder) {
    // Four of the eight elements survive. Unknown keys are ignored, an id must be a string, and
    // the repeated channel is kept twice.
    const QList<LayoutItem> items = parseLayoutJson(R"([
        {"type": "channel", "channel_id": 5},
        {"type": "category"},
        {"type": "category", "name": "Talk", "extra": true},
        {"type": "separator", "name": "x"},
        {"type": "channel", "channel_id": "c1"},
        {"type": "bogus", "name": "y"},
        {"channel_id": "c2"},
        {"type": "channel", "channel_id": "c1"}
    ])");
    const QList<LayoutItem> expected = {CategoryItem{"Talk"}, SeparatorItem{}, ChannelItem{"c1"},
                                        ChannelItem{"c1"}};
    EXPECT_EQ(items, expected);
}

TEST(ChannelLayout, WritesCompactJsonWithTypeFirst) {
    EXPECT_EQ(layoutToJson({}), "[]");
    const QList<LayoutItem> items = {CategoryItem{"Talk \"loud\"\n"}, ChannelItem{"c1"}, SeparatorItem{}};
    EXPECT_EQ(layoutToJson(items),
              R"([{"type":"category","name":"Talk \"loud\"\n"},{"type":"channel","channel_id":"c1"},)"
              R"({"type":"separator"}])");
}

TEST(ChannelLayout, RoundTripsAnyNames) {
    // Covers escapes, a control character, an empty name and a repeated channel.
    const QList<LayoutItem> items = {
        CategoryItem{QString::fromUtf8("Café ☕ \\ /\t") + QChar(0x01)},
        ChannelItem{"c-1"},
        SeparatorItem{},
        CategoryItem{""},
        ChannelItem{"c-1"},
    };
    EXPECT_EQ(parseLayoutJson(layoutToJson(items)), items);
}

}  // namespace channel_layout_test
}  // namespace tarvex
