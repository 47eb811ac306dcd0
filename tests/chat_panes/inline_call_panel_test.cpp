// The direct pane's call controls against the real call holder (its media a fake): the header's
// call button, the panel that shows only while the call with the pane's peer connects or runs,
// its controls, and the peer's volume on a right click.

#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QTest>

#include "call_panel_fixture.h"
#include "on_screen.h"
#include "ui/chat/panes/chat_pane.h"
#include "ui/chat/panes/header_button.h"
#include "ui/chat/panes/inline_call_panel.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_pressable.h"
#include "wait_for.h"

namespace tarvex {
namespace inline_call_panel_test {

using testing::awaitTask;
using testing::CallPanelTest;
using testing::kCall;
using testing::kPeer;
using testing::waitUntil;
using testing_support::shownOnScreen;

const QString kOther = QStringLiteral("12D3KooWSomeoneElse");

TEST_F(CallPanelTest, PanelFollowsTheLiveCallWithThisPanesPeer) {
    ChatPane* pane = show(kPeer);
    ChatPane* other = show(kOther);
    InlineCallPanelSlider* slider = pane->callPanel();

    signal(kPeer, "invite", kCall);  // ringing shows no panel
    EXPECT_FALSE(slider->wanted());
    EXPECT_EQ(slider->panel(), nullptr);
    EXPECT_TRUE(pane->dmHeader()->state().busy);
    EXPECT_FALSE(pane->dmHeader()->state().inCallHere);

    awaitTask(app.callProvider().acceptCall());
    ASSERT_TRUE(slider->wanted());
    ASSERT_NE(slider->panel(), nullptr);
    EXPECT_EQ(slider->panel()->statusText(), "Connecting...");
    EXPECT_TRUE(pane->dmHeader()->state().inCallHere);
    EXPECT_FALSE(other->callPanel()->wanted());
    EXPECT_TRUE(other->dmHeader()->state().busy);

    // Deafen and camera are inert until the media connects; the microphone is not.
    EXPECT_FALSE(slider->panel()->deafenButton()->isInteractive());
    EXPECT_TRUE(slider->panel()->muteButton()->isInteractive());
    signal(kPeer, "sdp_offer", QStringLiteral("{\"call_id\":\"%1\",\"sdp\":\"o\"}").arg(kCall));
    media->onConnected(kPeer);
    ASSERT_EQ(app.callProvider().state().status, CallStatus::active);
    EXPECT_TRUE(waitUntil([&] { return slider->panel()->statusText().startsWith("00:0"); }));

    QTest::mouseClick(slider->panel()->muteButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return app.callProvider().state().isMuted; }));
    EXPECT_EQ(media->gated, true);

    // The peer turns a camera on: the camera area appears above the bar.
    signal(kPeer, "video_state", QStringLiteral("{\"call_id\":\"%1\",\"enabled\":true}").arg(kCall));
    EXPECT_TRUE(waitUntil([&] { return slider->panel()->showsCameraArea(); }));
    slider->panel()->dragCameraArea(-500);
    EXPECT_EQ(slider->panel()->cameraAreaHeight(), InlineCallPanel::kMinCameraHeight);

    // A right click opens the peer's volume; its slider reaches the holder.
    QTest::mouseClick(slider->panel(), Qt::RightButton, {}, QPoint(5, slider->panel()->height() - 5));
    ASSERT_TRUE(waitUntil([&] { return slider->panel()->volumePopup() != nullptr; }));
    slider->panel()->volumePopup()->findChild<QSlider*>("callVolumeSlider")->setValue(150);
    EXPECT_DOUBLE_EQ(app.callProvider().remoteVolume(), 1.5);
    slider->panel()->volumePopup()->close();

    // The peer's recording shows the badge; the record control reaches the recording holder.
    EXPECT_EQ(slider->panel()->recordingBadge(), nullptr);
    app.recordingProvider().onRemoteRecordingStart(kPeer);
    EXPECT_TRUE(waitUntil([&] { return slider->panel()->recordingBadge() != nullptr; }));
    QTest::mouseClick(slider->panel()->recordButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] {
        const RecordingState& r = app.recordingProvider().state();
        return r.isMyRecording || r.lastError.has_value();
    }));

    QTest::mouseClick(slider->panel()->endButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return app.callProvider().state().status == CallStatus::idle; }));
    EXPECT_TRUE(waitUntil([&] { return slider->panel() == nullptr; }));
    EXPECT_FALSE(pane->dmHeader()->state().busy);
}

// The caller's panel stands from the first ring: it says the call is being made and its end
// control hangs up before the peer answers.
TEST_F(CallPanelTest, TheCallerCanHangUpWhileTheCallRings) {
    ChatPane* pane = show(kPeer);
    awaitTask(app.callProvider().startCall(kPeer));
    ASSERT_TRUE(app.callProvider().state().isOutgoingRing());
    InlineCallPanelSlider* slider = pane->callPanel();
    ASSERT_TRUE(waitUntil([&] { return slider->panel() && shownOnScreen(slider->panel()->endButton()); }))
        << shownOnScreen(slider->panel() ? slider->panel()->endButton() : nullptr);
    EXPECT_EQ(slider->panel()->statusText(), "Calling...");
    EXPECT_TRUE(slider->panel()->muteButton()->isInteractive());
    QTest::mouseClick(slider->panel()->endButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return app.callProvider().state().status == CallStatus::idle; }));
    EXPECT_TRUE(waitUntil([&] { return slider->panel() == nullptr; }));
}

// In a voice channel the call buttons ask first, as the call leaves the channel.
TEST_F(CallPanelTest, CallingFromAVoiceChannelAsksFirst) {
    ChatPane* pane = show(kPeer);
    awaitTask(app.voiceChannelProvider().onLocalJoined("srv", "room"));
    ASSERT_TRUE(app.voiceChannelProvider().state().isJoined());
    const auto dialog = [&]() -> TarvexDialogRoute* {
        for (auto* route : window.findChildren<TarvexDialogRoute*>())
            if (!route->isClosing()) return route;
        return nullptr;
    };

    emit pane->dmHeader()->voiceCallClicked();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(dialog()->findChild<QLabel*>() != nullptr);
    bool named = false;
    for (auto* label : dialog()->findChildren<QLabel*>())
        named = named || label->text() == "Starting this call will disconnect you from #Voice.";
    EXPECT_TRUE(named);
    dialog()->close(QVariant(false));
    QTest::qWait(50);
    EXPECT_EQ(app.callProvider().state().status, CallStatus::idle);

    emit pane->dmHeader()->videoCallClicked();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    QTest::mouseClick(dialog()->findChild<TarvexButton*>("startCall"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return app.callProvider().state().status == CallStatus::ringing; }));
    EXPECT_EQ(app.callProvider().state().peerId, kPeer);
    EXPECT_TRUE(app.callProvider().state().isVideoCall);
    awaitTask(app.callProvider().endCall());
}

}  // namespace inline_call_panel_test
}  // namespace tarvex
