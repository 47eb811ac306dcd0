// The rules of the call's share view without widgets: which source is shown large, which
// arrangement the view takes, and the quality text of the chip.

#include <gtest/gtest.h>

#include "ui/screen_share/dm_screen_share_view.h"
#include "ui/screen_share/share_quality_chip.h"

namespace tarvex {
namespace share_view_rules_test {

const QString kOwn = QStringLiteral("12D3KooWMe");
const QString kPeer = QStringLiteral("12D3KooWPeer");

// Builds distinct non-null addresses, 0x1000 for 1 and 0x2000 for 2. No object lies behind them,
// so code under test may compare and hand on these pointers but must not dereference them.
media::RTCVideoRenderer* fake(int n) {
    return reinterpret_cast<media::RTCVideoRenderer*>(std::uintptr_t(0x1000 * n));
}

TEST(ShareViewRules, FocusIsHonouredOnlyWhileItsSourceIsLiveElseTheFixedOrderDecides) {
    // By the cases below, the first slot is the own share, the second the peer's share and the
    // third the own camera.
    const DmShareRenderers all{fake(1), fake(2), fake(3), fake(4)};
    CallState both;
    both.isScreenSharing = both.remoteScreenSharing = both.watchingRemoteShare = true;
    both.isVideoEnabled = true;
    struct Case {
        const char* what;
        CallState call;
        DmFocusedSource focus;
        DmShareRenderers renderers;
        DmBigTile big;
    };
    CallState peerCameraOff = both;
    peerCameraOff.remoteVideoEnabled = false;
    CallState onlyOwn;
    onlyOwn.isScreenSharing = true;
    // In an expected tile the first flag is true for a camera and the second for the own side, so
    // {true, true, fake(3)} is the own camera and {false, false, fake(2)} the peer's share.
    const Case kCases[] = {
        {"no focus: the peer's share first", both, {}, all, {false, false, fake(2)}},
        {"focus on the own share", both, {kOwn, QStringLiteral("screen")}, all, {false, true, fake(1)}},
        {"focus on the own camera", both, {kOwn, QStringLiteral("camera")}, all, {true, true, fake(3)}},
        {"a camera that went off is ignored",
         peerCameraOff,
         {kPeer, QStringLiteral("camera")},
         all,
         {false, false, fake(2)}},
        {"a share without renderer falls back",
         both,
         {},
         {fake(1), nullptr, fake(3), nullptr},
         {false, true, fake(1)}},
        {"nothing bound yet", onlyOwn, {}, {}, {}},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(resolveDmBigTile(c.call, c.focus, kOwn, c.renderers), c.big) << c.what;
}

TEST(ShareViewRules, ArrangementFollowsTheGridThenWhoSharesAndWatches) {
    // One call is built up step by step, and the grid flag is tried at the start and again at the
    // end to show that it wins over whoever shares or watches.
    CallState call;
    call.remoteScreenSharing = true;
    EXPECT_EQ(dmShareArrangement(call, false), DmShareArrangement::unwatched);
    EXPECT_EQ(dmShareArrangement(call, true), DmShareArrangement::grid);
    call.watchingRemoteShare = true;
    EXPECT_EQ(dmShareArrangement(call, false), DmShareArrangement::single);
    call.isScreenSharing = true;
    EXPECT_EQ(dmShareArrangement(call, false), DmShareArrangement::bothSharing);
    EXPECT_EQ(dmShareArrangement(call, true), DmShareArrangement::grid);
}

TEST(ShareViewRules, LiveSourcesAreTheSharesThenTheCamerasOwnFirst) {
    CallState call;
    call.remoteScreenSharing = true;
    call.remoteVideoEnabled = true;
    call.isVideoEnabled = true;
    const QString screen = QStringLiteral("screen"), camera = QStringLiteral("camera");
    EXPECT_EQ(dmActiveSources(call, kOwn, kPeer),
              (QList<DmSource>{{kPeer, screen}, {kOwn, camera}, {kPeer, camera}}));
    // Until here the own screen was absent from the list. Once it is shared it moves ahead of the
    // peer's screen.
    call.isScreenSharing = true;
    EXPECT_EQ(dmActiveSources(call, kOwn, kPeer).first(), (DmSource{kOwn, screen}));
    EXPECT_TRUE(dmActiveSources(CallState{}, kOwn, kPeer).isEmpty());
}

TEST(ShareViewRules, ReceivedLabelTakesTheFramesShortSideAndTheSendersRate) {
    // The frame's short side of 720 replaces the 1080 of the sender's label, while the 60 is kept
    // from it.
    EXPECT_EQ(ShareQualityChip::receivedLabel(1280, 720, QStringLiteral("1080p60")),
              QStringLiteral("720p60"));
    EXPECT_EQ(ShareQualityChip::receivedLabel(1920, 1080, std::nullopt), QStringLiteral("1080p"));
    EXPECT_EQ(ShareQualityChip::receivedLabel(1920, 1080, QStringLiteral("1080p")), QStringLiteral("1080p"));
    // With no frame size known yet, the sender's label is shown whole, and without a label the
    // text is empty.
    EXPECT_EQ(ShareQualityChip::receivedLabel(0, 0, QStringLiteral("1440p30")), QStringLiteral("1440p30"));
    EXPECT_EQ(ShareQualityChip::receivedLabel(0, 0, std::nullopt), QString());
}

}  // namespace share_view_rules_test
}  // namespace tarvex
