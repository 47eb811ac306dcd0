/*
 * Checks the value types for peers, servers and channels: how copies are made and merged, which
 * defaults apply to fields left unset, and how text becomes a channel type. The tests build values
 * with designated initializers and compare the results, whole or field by field. They share no
 * state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "app/models/channel_info.h"
#include "app/models/peer_info.h"
#include "app/models/server_info.h"
#include "qstring_printer.h"

namespace tarvex {
namespace network_models_test {

TEST(PeerInfo, MergedAddressesKeepFirstSeenOrderWithoutRepeats) {
    const PeerInfo peer{.peerId = "12D3KooWa", .addresses = {"/ip4/1", "/ip4/2"}, .encrypted = true};
    // The argument repeats a known address and lists the new one twice, so both kinds of duplicate
    // are covered: only /ip4/3 is appended, and only once.
    const PeerInfo merged = peer.withMergedAddresses({"/ip4/3", "/ip4/1", "/ip4/3"});
    EXPECT_EQ(merged.addresses, (QStringList{"/ip4/1", "/ip4/2", "/ip4/3"}));
    EXPECT_TRUE(merged.encrypted);  // a rediscovered peer keeps its session
    // The result is a changed copy. peer itself is const and keeps encrypted = true, so it can
    // serve as the reference for the addresses below.
    EXPECT_FALSE(peer.withEncrypted(false).encrypted);
    EXPECT_EQ(peer.withEncrypted(false).addresses, peer.addresses);
}

TEST(ServerInfo, UncountedServerShowsOneOrKeepsTheReplacedCounts) {
    EXPECT_EQ(ServerInfo::uncounted("s1", "Den"),
              (ServerInfo{.serverId = "s1", .name = "Den", .memberCount = 1, .channelCount = 1}));
    const ServerInfo old{.serverId = "s1", .name = "Old", .memberCount = 12, .channelCount = 4};
    // The id and name come from the arguments, only the counts from the replaced entry: "Old"
    // gives way to "Den" while 12 and 4 stay.
    EXPECT_EQ(ServerInfo::uncounted("s1", "Den", old),
              (ServerInfo{.serverId = "s1", .name = "Den", .memberCount = 12, .channelCount = 4}));
}

TEST(ChannelType, OnlyTheExactTextVoiceIsAVoiceChannel) {
    EXPECT_EQ(channelTypeFromText("voice"), ChannelType::voice);
    // The comparison respects case and does not trim: "Voice" and "voice " both give text, and so
    // does an empty string.
    for (const char* text : {"text", "Voice", "VOICE", "", "voice "}) {
        EXPECT_EQ(channelTypeFromText(text), ChannelType::text) << text;
    }
}

TEST(ChannelInfo, ChannelKnownOnlyFromAnEventIsOpenUntilTheCoreSaysOtherwise) {
    // Only id, name and type are set, so the checks below read the default member values.
    const ChannelInfo channel{.channelId = "c1", .name = "general", .type = ChannelType::voice};
    EXPECT_TRUE(channel.canView);
    EXPECT_TRUE(channel.canPost);
    EXPECT_EQ(channel.visibility, "everyone");
    EXPECT_EQ(channel.posting, "everyone");
    EXPECT_FALSE(channel.isPublic);
    EXPECT_EQ(channel.slowModeSecs, 0);
    EXPECT_FALSE(channel.mediaOnly);
    EXPECT_TRUE(channel.visibilityLabels.isEmpty());
    EXPECT_TRUE(channel.postingLabels.isEmpty());
}

TEST(ChannelInfo, CopyWithChangesSettingsButNeverIdentityOrRights) {
    // canPost is false here although its default is true, so a copy that fell back to the default
    // would fail the comparison.
    const ChannelInfo original{.channelId = "c1",
                               .name = "general",
                               .category = "Talk",
                               .type = ChannelType::text,
                               .canView = true,
                               .canPost = false};
    const ChannelInfo copy = original.copyWith({.name = "lobby",
                                                .posting = "moderators",
                                                .slowModeSecs = 30,
                                                .mediaOnly = true,
                                                .postingLabels = QStringList{"l1"}});
    // Starting from the original makes the whole-value comparison also catch a change to a field
    // that was not asked for, such as category.
    ChannelInfo expected = original;
    expected.name = "lobby";
    expected.posting = "moderators";
    expected.slowModeSecs = 30;
    expected.mediaOnly = true;
    expected.postingLabels = {"l1"};
    EXPECT_EQ(copy, expected);
    EXPECT_EQ(original.copyWith({}), original);
}

}  // namespace network_models_test
}  // namespace tarvex
