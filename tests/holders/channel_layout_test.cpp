// The shown channel layout from a stored one, and the layout holder's edit window against reloads.

#include <gtest/gtest.h>

#include <QTest>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "holders_core_fake.h"

namespace tarvex::testing {
namespace channel_layout_test {

// Sets only the id, name and type; the other fields of each channel keep their defaults. The map
// is keyed by the id, so a layout's channel_id can be looked up in it directly.
ChannelMap channelMap(std::initializer_list<std::tuple<const char*, const char*, ChannelType>> channels) {
    ChannelMap map;
    for (const auto& [id, name, type] : channels) {
        ChannelInfo c;
        c.channelId = id;
        c.name = name;
        c.type = type;
        map.emplace(c.channelId, c);
    }
    return map;
}

// The names exercise the sorting: "Zebra" comes before "art" and "lobby" because upper case sorts
// first, and the two channels called "art" tie, with c3 shown before c4.
const ChannelMap kChannels = channelMap({{"c1", "lobby", ChannelType::text},
                                         {"c2", "Zebra", ChannelType::text},
                                         {"c3", "art", ChannelType::voice},
                                         {"c4", "art", ChannelType::text}});

struct LayoutCase {
    const char* name;
    const char* stored;
    const char* shown;
    const char* firstText;  // empty: none
};

// In the first case c3 is placed by the stored text and "gone" isn't in the map, which leaves c2
// (Zebra), c4 (art) and c1 (lobby) to be appended. The first text channel is c2, since c3 stands
// higher but is a voice channel.
const LayoutCase kLayoutCases[] = {
    {"stored items first, a deleted channel dropped, the rest by name (upper case first)",
     R"([{"type":"category","name":"Talk"},{"type":"channel","channel_id":"c3"},{"type":"channel","channel_id":"gone"},{"type":"separator"}])",
     R"([{"type":"category","name":"Talk"},{"type":"channel","channel_id":"c3"},{"type":"separator"},{"type":"channel","channel_id":"c2"},{"type":"channel","channel_id":"c4"},{"type":"channel","channel_id":"c1"}])",
     "c2"},
    {"empty text", "",
     R"([{"type":"channel","channel_id":"c2"},{"type":"channel","channel_id":"c3"},{"type":"channel","channel_id":"c4"},{"type":"channel","channel_id":"c1"}])",
     "c2"},
    {"not JSON", "{oops",
     R"([{"type":"channel","channel_id":"c2"},{"type":"channel","channel_id":"c3"},{"type":"channel","channel_id":"c4"},{"type":"channel","channel_id":"c1"}])",
     "c2"},
};

TEST(EffectiveLayout, ShowsStoredItemsThenTheUnnamedChannelsByName) {
    for (const auto& c : kLayoutCases) {
        // Layouts are compared as text, so the order of keys and the spacing of the written JSON
        // matter as well as the items.
        EXPECT_EQ(layoutToJson(effectiveLayout(c.stored, kChannels)), c.shown) << c.name;
        EXPECT_EQ(firstTextChannelInLayout(kChannels, c.stored).value_or(""), c.firstText) << c.name;
    }
    const ChannelMap voiceOnly = channelMap({{"v1", "talk", ChannelType::voice}});
    EXPECT_FALSE(firstTextChannelInLayout(voiceOnly, "[]"));
}

class LayoutHolder : public ::testing::Test {
  protected:
    void SetUp() override { core = &FakeCoreApi::install<HoldersCoreFake>(); }
    // The edit handed to mutate: it takes the items by value and returns the changed list, which
    // mutate then shows and saves.
    static QList<LayoutItem> addSeparator(QList<LayoutItem> items) {
        items.push_back(SeparatorItem{});
        return items;
    }
    HoldersCoreFake* core = nullptr;
    ChannelLayoutNotifier layout;
};

TEST_F(LayoutHolder, AnEditWinsOverReloadsForItsWindowOnly) {
    core->layouts["s1"] = "[]";
    // Nothing was loaded first, yet c1 ends up in the saved text: the edit is applied to the
    // effective layout, which already has the unnamed channels appended, and the separator lands
    // after them.
    layout.mutate("s1", channelMap({{"c1", "lobby", ChannelType::text}}), addSeparator);
    const QString edited = R"([{"type":"channel","channel_id":"c1"},{"type":"separator"}])";
    EXPECT_EQ(layout.state(), edited);
    ASSERT_EQ(core->savedLayouts.size(), 1u);
    EXPECT_EQ(core->savedLayouts[0].second, edited.toStdString());

    // Reloads and outside layouts of the edited server are ignored; another server's are not.
    awaitTask(layout.loadForServer("s1"));
    layout.setLayout("[]", "s1");
    EXPECT_EQ(layout.state(), edited);
    // Zero calls show that the reload gives up before it asks the core, instead of fetching a
    // layout and throwing it away.
    EXPECT_EQ(core->calls["getChannelLayout"], 0);

    // A second edit restarts the window: the first edit's timer leaves the mark alone.
    QTest::qWait(1000);
    layout.mutate("s1", {}, addSeparator);
    QTest::qWait(700);
    EXPECT_EQ(layout.editInFlight(), QString("s1"));
    ASSERT_TRUE(waitUntil([&] { return !layout.editInFlight(); }, 2000));
    // With the window over the reload is accepted, and the core's "[]" replaces the edited layout.
    awaitTask(layout.loadForServer("s1"));
    EXPECT_EQ(layout.state(), "[]");
}

TEST_F(LayoutHolder, AFetchThatAnEditOvertookIsDroppedAndAFailedOneShowsEmpty) {
    core->layouts["s1"] = R"([{"type":"category","name":"old"}])";
    // The delay keeps the fetch open while the edit is made. A QCoro task starts running when it
    // is called, so the load is already under way before mutate, and its old category arrives only
    // afterwards.
    core->layoutDelayMs = 200;
    auto loading = layout.loadForServer("s1");
    layout.mutate("s1", {}, addSeparator);
    awaitTask(std::move(loading));
    EXPECT_EQ(layout.state(), R"([{"type":"separator"}])");  // the edit's own text, from "[]"
    EXPECT_EQ(core->savedLayouts.back().second, R"([{"type":"separator"}])");

    core->layoutDelayMs = 0;
    layout.setLayout(R"([{"type":"category","name":"x"}])", "s2");  // another server: taken, mark cleared
    EXPECT_FALSE(layout.editInFlight());
    core->layoutError = "no such server";
    // The layout shown before was the category "x" of the same server, so "[]" proves that a
    // failed load clears what was there.
    awaitTask(layout.loadForServer("s2"));
    EXPECT_EQ(layout.state(), "[]");
}

}  // namespace channel_layout_test
}  // namespace tarvex::testing
