// The rules both administration skins ask: what a mask and role offer (nothing while they load),
// the stored catch-up window as days, the member cap, animated pictures, and the channels offered
// a notification override; and the layout draft the layout editors edit.

#include <gtest/gtest.h>

#include "app/providers/events/notification_settings_notifier.h"
#include "qstring_printer.h"
#include "ui/components/kit_icon.h"
#include "ui/settings/admin_parts.h"
#include "ui/settings/channel_layout_draft.h"
#include "ui/settings/server_admin_rules.h"

namespace tarvex {
namespace server_admin_rules_test {

TEST(ServerAdminRules, AMaskAndRoleStillLoadingOfferNothing) {
    const ServerAdminGates loading = serverAdminGates(std::nullopt, std::nullopt);
    EXPECT_FALSE(loading.manageServer() || loading.manageChannels() || loading.manageRoles() ||
                 loading.owner);
    const struct Case {
        std::optional<std::uint32_t> mask;
        std::optional<QString> role;
        bool server, channels, roles, owner;
    } kCases[] = {
        {0u, QString("member"), false, false, false, false},
        {1u, QString("admin"), true, false, false, false},
        {2u, QString("moderator"), false, true, false, false},
        {4u, std::nullopt, false, false, true, false},
        {~0u, QString("owner"), true, true, true, true},
        // Every bit without the owner's role: an admin leaves, never deletes.
        {~0u, QString("admin"), true, true, true, false},
        {std::nullopt, QString("owner"), false, false, false, true},
    };
    for (const Case& c : kCases) {
        const ServerAdminGates gates = serverAdminGates(c.mask, c.role);
        EXPECT_EQ(gates.manageServer(), c.server) << c.mask.value_or(99);
        EXPECT_EQ(gates.manageChannels(), c.channels) << c.mask.value_or(99);
        EXPECT_EQ(gates.manageRoles(), c.roles) << c.mask.value_or(99);
        EXPECT_EQ(gates.owner, c.owner) << c.mask.value_or(99);
    }
}

// The roles' icons lead the "Make ..." entries of the member menu: none is the check mark, which in
// a menu reads as the entry already chosen.
TEST(ServerAdminRules, NoRoleIconReadsAsAChosenEntry) {
    for (const char* role : {"owner", "admin", "moderator", "member"})
        EXPECT_NE(roleIcon(QString::fromLatin1(role)), KitIcon::check) << role;
}

TEST(ServerAdminRules, TheStoredCatchUpReadsAsOneThreeOrSevenDays) {
    const std::pair<const char*, int> kCases[] = {
        {"", 3},      {"0", 0},      {"-5", 0},     {"soon", 0},   {"1", 1},       {"86400", 1},
        {"86401", 3}, {"259200", 3}, {"259201", 7}, {"604800", 7}, {"9999999", 7},
    };
    for (const auto& [stored, days] : kCases) EXPECT_EQ(catchUpDays(QString(stored)), days) << stored;
    EXPECT_EQ(catchUpDaysLabel(1), "1 day");
    EXPECT_EQ(catchUpDaysLabel(7), "7 days");
}

TEST(ServerAdminRules, TheMemberCapIsNeverBelowTheMembers) {
    EXPECT_EQ(memberCapFrom(""), 0);
    EXPECT_EQ(memberCapFrom("0"), 0);
    EXPECT_EQ(memberCapFrom("007"), 7);
    EXPECT_EQ(memberCapFrom(" 12 "), 12);
    EXPECT_EQ(memberCapFrom("-3"), 0);
    EXPECT_EQ(memberCapFrom("many"), 0);
    EXPECT_EQ(memberCapRefusal(0, 40), "");
    EXPECT_EQ(memberCapRefusal(5, 5), "");
    EXPECT_EQ(memberCapRefusal(4, 5), "Max can't be below the current member count (5).");
}

TEST(ServerAdminRules, OnlyAnimatedGifAndFlaggedWebpSkipTheCrop) {
    QByteArray webp = QByteArray("RIFF") + QByteArray(4, '\0') + "WEBPVP8X" + QByteArray(9, '\0');
    EXPECT_FALSE(isAnimatedPick(webp));
    webp[20] = char(2);
    EXPECT_TRUE(isAnimatedPick(webp));
    EXPECT_FALSE(isAnimatedPick(webp.left(20)));
    EXPECT_TRUE(isAnimatedPick("GIF89a"));
    EXPECT_FALSE(isAnimatedPick("GIF8"));
    EXPECT_FALSE(isAnimatedPick(QByteArray("\x89PNG\r\n\x1a\n....acTL", 16)));
}

TEST(ServerAdminRules, OverridesAreOfferedForTheChannelsTheMemberSeesByName) {
    ChannelMap channels;
    auto add = [&](const char* id, const char* name, bool canView) {
        ChannelInfo info;
        info.channelId = id;
        info.name = name;
        info.canView = canView;
        channels[id] = info;
    };
    add("c1", "zebra", true);
    add("c2", "Apple", true);
    add("c3", "hidden", false);
    add("c4", "mango", true);
    QStringList names;
    for (const ChannelInfo& info : notificationChannels(channels)) names << info.name;
    EXPECT_EQ(names, QStringList({"Apple", "mango", "zebra"}));
    EXPECT_EQ(channelOverrideLabel(ChannelNotificationLevel::inherit), "Default");
    EXPECT_EQ(channelOverrideLabel(ChannelNotificationLevel::nothing), "Nothing");
}

TEST(ChannelLayoutDraft, UnsavedEditsAreAQuestionOfContentNotHistory) {
    ChannelLayoutDraft draft;
    EXPECT_FALSE(draft.loaded());
    draft.load({CategoryItem{"Deck"}, ChannelItem{"a"}, SeparatorItem{}, ChannelItem{"b"}});
    EXPECT_TRUE(draft.loaded());
    EXPECT_FALSE(draft.dirty());
    // Moving away and back, or onto its own place, leaves nothing to save.
    EXPECT_TRUE(draft.move(1, 3));
    EXPECT_TRUE(draft.dirty());
    EXPECT_TRUE(draft.move(3, 1));
    EXPECT_FALSE(draft.dirty());
    EXPECT_FALSE(draft.move(2, 2));
    EXPECT_FALSE(draft.move(0, 9));
    // A blank name or its own name renames nothing; a channel row is no category.
    EXPECT_FALSE(draft.renameCategory(0, "   "));
    EXPECT_FALSE(draft.renameCategory(0, "Deck"));
    EXPECT_FALSE(draft.renameCategory(1, "Hold"));
    EXPECT_TRUE(draft.renameCategory(0, "  Hold "));
    EXPECT_EQ(std::get<CategoryItem>(draft.items()[0]).name, "Hold");
    draft.discard();
    EXPECT_FALSE(draft.dirty());
    // A removed channel takes the pending edits with it into what counts as stored.
    draft.append(SeparatorItem{});
    draft.removeChannel("a");
    EXPECT_FALSE(draft.dirty());
    EXPECT_EQ(draft.items().size(), 4);
    EXPECT_TRUE(std::holds_alternative<SeparatorItem>(draft.items().back()));
}

TEST(ChannelLayoutDraft, ChannelsMadeOrRemovedAndAReadLayoutKeepUnsavedEdits) {
    const auto mapOf = [](std::initializer_list<std::pair<const char*, const char*>> entries) {
        ChannelMap map;
        for (const auto& [id, name] : entries) {
            map[id].channelId = id;
            map[id].name = name;
        }
        return map;
    };
    ChannelLayoutDraft draft;
    EXPECT_FALSE(draft.followChannels(mapOf({{"a", "alpha"}}))) << "nothing loaded, nothing follows";
    draft.load({ChannelItem{"a"}, ChannelItem{"b"}});
    draft.append(CategoryItem{"Stern"});
    ASSERT_TRUE(draft.dirty());
    // A channel made joins both layouts at the end; the category stays unsaved.
    EXPECT_TRUE(draft.followChannels(mapOf({{"a", "alpha"}, {"b", "beta"}, {"c", "crane"}})));
    EXPECT_EQ(draft.items(), (QList<LayoutItem>{ChannelItem{"a"}, ChannelItem{"b"}, CategoryItem{"Stern"},
                                                ChannelItem{"c"}}));
    EXPECT_EQ(draft.saved(), (QList<LayoutItem>{ChannelItem{"a"}, ChannelItem{"b"}, ChannelItem{"c"}}));
    EXPECT_TRUE(draft.dirty());
    // A removed one leaves both; a map not read yet changes nothing.
    EXPECT_TRUE(draft.followChannels(mapOf({{"a", "alpha"}, {"c", "crane"}})));
    EXPECT_EQ(draft.saved(), (QList<LayoutItem>{ChannelItem{"a"}, ChannelItem{"c"}}));
    EXPECT_FALSE(draft.followChannels({}));
    EXPECT_EQ(draft.items().size(), 3);
    // A layout read again becomes the stored one; the edits stay on the edited one.
    draft.reload({ChannelItem{"c"}, ChannelItem{"a"}}, mapOf({{"a", "alpha"}, {"c", "crane"}}));
    EXPECT_EQ(draft.saved(), (QList<LayoutItem>{ChannelItem{"c"}, ChannelItem{"a"}}));
    EXPECT_TRUE(draft.dirty());
    EXPECT_TRUE(std::holds_alternative<CategoryItem>(draft.items()[1]));
    // With nothing unsaved the read layout is taken as it is.
    draft.discard();
    draft.reload({ChannelItem{"a"}, SeparatorItem{}}, mapOf({{"a", "alpha"}, {"c", "crane"}}));
    EXPECT_FALSE(draft.dirty());
    EXPECT_EQ(draft.items(), (QList<LayoutItem>{ChannelItem{"a"}, SeparatorItem{}, ChannelItem{"c"}}));
}

TEST(ChannelLayoutDraft, ACategoryAppliesAccessToThePrivateChannelsUnderIt) {
    ChannelMap channels;
    for (const char* id : {"a", "b", "c", "d"}) {
        channels[id].channelId = id;
        channels[id].name = id;
    }
    channels["b"].isPublic = true;
    const QList<LayoutItem> layout = {CategoryItem{"Deck"}, ChannelItem{"a"}, ChannelItem{"b"},
                                      ChannelItem{"gone"},  ChannelItem{"c"}, SeparatorItem{},
                                      ChannelItem{"d"}};
    EXPECT_EQ(categoryPrivateChannels(layout, 0, channels), QStringList({"a", "c"}));
    EXPECT_EQ(layoutChannelInfo(channels, "gone").name, "gone");
    EXPECT_EQ(layoutChannelInfo(channels, "b").isPublic, true);
}

}  // namespace server_admin_rules_test
}  // namespace tarvex
