// What the voice-channel stage shows, the cameras it lists and how it cuts tiles into rows.

#include <gtest/gtest.h>

#include "app/providers/voice/voice_channel_state.h"
#include "qstring_printer.h"
#include "ui/voice/stage_rules.h"

namespace tarvex {
namespace stage_rules_test {

TEST(StageRules, TilesGoInRowsOfTwoUpToFourAndOfThreeBeyond) {
    struct Case {
        int tiles;
        QList<int> rows;
    };
    // The width changes between 4 and 5 tiles: 4 gives 2+2, while 5 gives 3+2. The last row takes
    // what is left, so 10 ends in a row of 1, and no tiles give no rows.
    const Case kCases[] = {{0, {}},     {1, {1}},       {2, {2}},       {3, {2, 1}},       {4, {2, 2}},
                           {5, {3, 2}}, {7, {3, 3, 1}}, {9, {3, 3, 3}}, {10, {3, 3, 3, 1}}};
    for (const Case& c : kCases) EXPECT_EQ(tileRows(c.tiles), c.rows) << c.tiles;
}

TEST(StageRules, OnlyTheJoinedChannelShowsCamerasAndTheOwnCameraComesFirst) {
    VoiceChannelState st;
    // Ann's camera is already on while no channel is joined, which shows that a camera alone does
    // not change the stage.
    st.peerCameraOn.set("ann", true);
    EXPECT_EQ(stageContent(st, "s", "c"), StageContent::chat);
    st.currentServerId = "s";
    st.currentChannelId = "c";
    EXPECT_EQ(stageContent(st, "s", "c"), StageContent::cameras);
    EXPECT_EQ(stageContent(st, "s", "other"), StageContent::chat);
    st.isCameraOn = true;
    EXPECT_EQ(cameraList(st, "me"), (QStringList{"me", "ann"}));
    // Both cameras are still on, so a share takes precedence over them.
    st.isScreenSharing = true;
    EXPECT_EQ(stageContent(st, "s", "c"), StageContent::shareView);
}

TEST(VoiceChannelRecord, ClearingTheSessionKeepsMembershipAndOnlyFlagsNullTheIds) {
    VoiceChannelState st;
    st.currentServerId = "s";
    st.currentChannelId = "c";
    st.screenShareLabel = "1080p";
    VoiceParticipants members;
    members.set("s", {});
    // Muting is requested together with the clearing, and the clearing wins; the participants
    // passed along are kept.
    const VoiceChannelState cleared =
        st.copyWith({.participants = members, .isMuted = true, .clearCurrent = true});
    EXPECT_FALSE(cleared.isJoined());
    EXPECT_FALSE(cleared.isMuted);
    EXPECT_TRUE(cleared.participants.contains("s"));
    EXPECT_EQ(st.copyWith({}).screenShareLabel, QStringLiteral("1080p"));
    // An empty copyWith keeps the label, so removing it takes a flag of its own.
    EXPECT_FALSE(st.copyWith({.clearScreenShareLabel = true}).screenShareLabel.has_value());
    // The members went only into the cleared copy; st lists no participants, so no id is found.
    EXPECT_EQ(st.selfParticipantId("s", "c", std::nullopt, "me"), std::nullopt);
}

}  // namespace stage_rules_test
}  // namespace tarvex
