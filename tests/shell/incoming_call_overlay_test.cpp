// The incoming-call card against the real call holder over a fake core: it shows only for a call
// ringing towards the user, and every end of the ring (decline, the caller's hang-up) takes it away
// with its ringtone and countdown.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "fake_call_media.h"
#include "fake_core_api.h"
#include "on_screen.h"
#include "shell/calls/call_binding.h"
#include "shell/calls/incoming_call_overlay.h"
#include "shell/notification_routing.h"
#include "shell/shell_binding.h"
#include "shell/tarvex_shell.h"
#include "app/services/desktop_notification_service.h"
#include "ui/components/active_call_bar.h"
#include "ui/screen_share/call_share_banner.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "wait_for.h"

namespace tarvex {
namespace incoming_call_overlay_test {

using testing::awaitTask;
using testing::FakeMedia;
using testing::waitUntil;

const QString kCaller = QStringLiteral("12D3KooWCaller");

class QuietCore : public testing::FakeCoreApi {
    ApiResult<wire::ops::CallSendSignal> coreApiNetworkCallSendSignal(
        wire::ops::CallSendSignal::Args) override {
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
};

class IncomingCallOverlayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        testing::FakeCoreApi::install<QuietCore>();
        state.callProvider().coreLog = [](const QString&) {};
        host.resize(900, 600);
        host.show();
    }
    void signal(const QString& type, const QString& payload) {
        awaitTask(state.callProvider().handleCallSignal(kCaller, type, payload));
    }

    AppState state;
    QWidget host;
    IncomingCallOverlay* overlay = new IncomingCallOverlay(state, &host);
};

TEST_F(IncomingCallOverlayTest, ShowsOnlyWhileACallRingsTowardsTheUser) {
    awaitTask(state.callProvider().startCall(kCaller, true));
    EXPECT_FALSE(overlay->isShowing()) << "an outgoing ring shows no card";
    awaitTask(state.callProvider().endCall());

    signal("invite", "{\"call_id\":\"c1\",\"video\":true,\"sframe_key\":\"\"}");
    ASSERT_TRUE(overlay->isShowing());
    EXPECT_EQ(overlay->kindText(), "Incoming video call...");
    EXPECT_EQ(overlay->secondsLeft(), 30);
    EXPECT_TRUE(waitUntil([&] { return overlay->ringtonePlaying(); }));

    QTest::mouseClick(overlay->declineButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return state.callProvider().state().status == CallStatus::idle; }));
    EXPECT_FALSE(overlay->isShowing());
    EXPECT_FALSE(overlay->ringtonePlaying());

    // A new ring starts again from 30 seconds; the caller hanging up ends it.
    signal("invite", "c2");
    ASSERT_TRUE(overlay->isShowing());
    EXPECT_EQ(overlay->kindText(), "Incoming voice call...");
    signal("end", "c2");
    EXPECT_FALSE(overlay->isShowing());
    EXPECT_FALSE(overlay->ringtonePlaying());
}

// The peer of a running call sharing is offered below the running-call bar wherever the user is,
// unless the conversation with the peer is open (the share shows there): "Watch" watches and opens
// the conversation, a dismissal lasts until that share ends.
TEST_F(IncomingCallOverlayTest, ThePeersShareIsOfferedBelowTheCallBarUnlessItsConversationIsOpen) {
    auto* bar = new ActiveCallBar(nullptr, &host);
    CallBinding binding(state, &host, &host, bar, nullptr);
    QStringList opened;
    binding.openConversation = [&opened](const QString& peerId) { opened << peerId; };
    state.callProvider().makeMedia = [] { return std::unique_ptr<CallMedia>(std::make_unique<FakeMedia>()); };
    const auto share = [&](bool on) {
        signal("screen_state", QStringLiteral("{\"call_id\":\"c1\",\"enabled\":%1,\"quality\":\"1080p30\"}")
                                   .arg(on ? "true" : "false"));
    };
    signal(
        "invite",
        QStringLiteral("{\"call_id\":\"c1\",\"video\":false,\"sframe_key\":\"%1\"}").arg(QString(64, u'a')));
    awaitTask(state.callProvider().acceptCall());
    signal("sdp_offer", "{\"call_id\":\"c1\",\"sdp\":\"o\"}");
    ASSERT_TRUE(state.callProvider().voiceService());
    static_cast<FakeMedia*>(state.callProvider().voiceService())->onConnected(kCaller);
    ASSERT_EQ(state.callProvider().state().status, CallStatus::active);
    ASSERT_TRUE(waitUntil([&] { return bar->isShown(); }));
    CallShareBanner* banner = binding.shareBanner();
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible()) << "nothing is shared yet";

    share(true);
    ASSERT_TRUE(state.callProvider().state().remoteScreenSharing);
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
    EXPECT_TRUE(banner->text().endsWith(" is sharing their screen")) << banner->text().toStdString();
    EXPECT_TRUE(testing_support::shownOnScreen(banner)) << testing_support::shownOnScreen(banner);
    EXPECT_TRUE(testing_support::shownOnScreen(banner->watchButton()));
    EXPECT_GT(banner->geometry().top(), bar->geometry().bottom()) << "the banner covers the bar";

    // Dismissed, it stays away until the share ends; a new share is offered again.
    QTest::mouseClick(banner->dismissButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
    share(false);
    share(true);
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));

    // With the conversation open (the application hands the bar the selected peer), the bar and
    // the banner give way.
    bar->setSelectedPeer(kCaller);
    EXPECT_TRUE(waitUntil([&] { return !banner->isVisible() && !bar->isVisible(); }));
    bar->setSelectedPeer(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));

    // "Watch" asks the peer for the share and opens the conversation.
    QTest::mouseClick(banner->watchButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return state.callProvider().state().watchingRemoteShare; }));
    EXPECT_EQ(opened, QStringList{kCaller});
    EXPECT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
    awaitTask(state.callProvider().endCall());
}

// "Turn on camera" on a machine without a camera tells the user so, where the bar was pressed; a
// listed camera that would not start is told as that.
TEST_F(IncomingCallOverlayTest, ACameraThatDoesNotStartIsTold) {
    auto* bar = new ActiveCallBar(nullptr, &host);
    bar->setObjectName(QStringLiteral("activeCallBar"));
    CallBinding binding(state, &host, &host, bar, nullptr);
    bool listed = false;
    state.callProvider().cameraListed = [&listed]() -> QCoro::Task<bool> { co_return listed; };
    FakeMedia* media = nullptr;
    state.callProvider().makeMedia = [&media] {
        auto made = std::make_unique<FakeMedia>();
        made->cameraAvailable = false;
        media = made.get();
        return std::unique_ptr<CallMedia>(std::move(made));
    };
    signal(
        "invite",
        QStringLiteral("{\"call_id\":\"c1\",\"video\":false,\"sframe_key\":\"%1\"}").arg(QString(64, u'a')));
    awaitTask(state.callProvider().acceptCall());
    signal("sdp_offer", "{\"call_id\":\"c1\",\"sdp\":\"o\"}");
    ASSERT_TRUE(media);
    media->onConnected(kCaller);
    ASSERT_EQ(state.callProvider().state().status, CallStatus::active);
    ASSERT_TRUE(waitUntil([&] { return bar->isShown() && bar->cameraButton(); }));

    for (const auto& [cameraListed, told] :
         {std::pair{false, "No camera found"}, std::pair{true, "Couldn't start the camera"}}) {
        delete TarvexToast::current();
        listed = cameraListed;
        QTest::mouseClick(bar->cameraButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return TarvexToast::current() != nullptr; }));
        QWidget* toast = TarvexToast::current();
        EXPECT_TRUE(testing_support::shownOnScreen(toast)) << testing_support::shownOnScreen(toast);
        EXPECT_EQ(toast->accessibleName(), QString::fromLatin1(told));
        EXPECT_FALSE(state.callProvider().state().isVideoEnabled);
    }
    delete TarvexToast::current();
    awaitTask(state.callProvider().endCall());
}

TEST_F(IncomingCallOverlayTest, WarnsThatAnsweringLeavesTheVoiceChannelWhileInOne) {
    signal("invite", "c1");
    ASSERT_TRUE(overlay->isShowing());
    EXPECT_EQ(overlay->leaveWarningText(), QString());

    // Joining while it rings redraws the card without restarting it.
    awaitTask(state.voiceChannelProvider().onLocalJoined("srv", "room"));
    ASSERT_TRUE(state.voiceChannelProvider().state().isJoined());
    EXPECT_EQ(overlay->leaveWarningText(), "Answering will leave #Voice");
    EXPECT_EQ(overlay->secondsLeft(), 30);
    state.voiceChannelProvider().onLocalLeft();
    EXPECT_EQ(overlay->leaveWarningText(), QString());
    signal("end", "c1");
}

// The desktop's notification server as the routing sees it: what is shown and withdrawn, and the
// way to press a toast's buttons.
struct RecordingBackend : NotificationBackend {
    std::vector<NotificationRequest> shown;
    QStringList withdrawn;
    NotificationActivation press;
    QString name() const override { return "recording"; }
    QCoro::Task<void> initialise(const std::optional<QString>&, NotificationActivation onActivated) override {
        press = std::move(onActivated);
        co_return;
    }
    QCoro::Task<void> show(NotificationRequest request) override {
        shown.push_back(std::move(request));
        co_return;
    }
    QCoro::Task<void> withdraw(QString key) override {
        withdrawn << key;
        co_return;
    }
};

TEST_F(IncomingCallOverlayTest, ARingWhileTheWindowIsNotInFrontIsACallInTheNotifications) {
    QTemporaryDir pictures;
    auto* backend = new RecordingBackend;
    DesktopNotificationService service(std::unique_ptr<NotificationBackend>(backend), nullptr,
                                       pictures.path());
    TarvexShell shell(&host);
    ShellBinding shellBinding(state, &shell);
    NotificationRouting routing(state, shellBinding, &shell, service);
    routing.registerDesktopHandlers();
    CallBinding binding(state, &host, &host, nullptr, &routing);
    ASSERT_TRUE(waitUntil([&] { return bool(backend->press); }));
    ASSERT_FALSE(host.isActiveWindow());
    const auto callToast = [&](const QString& callId) -> const NotificationRequest* {
        for (const NotificationRequest& r : backend->shown)
            if (r.key == "call:" + callId) return &r;
        return nullptr;
    };

    // Answered from its notification: critical, two buttons, withdrawn once it no longer rings.
    signal("invite", "{\"call_id\":\"c1\",\"video\":true,\"sframe_key\":\"\"}");
    ASSERT_TRUE(waitUntil([&] { return callToast("c1") != nullptr; }));
    const NotificationRequest ring = *callToast("c1");
    EXPECT_EQ(ring.urgency, NotificationUrgency::critical);
    EXPECT_TRUE(ring.persistent);
    EXPECT_EQ(ring.body, "Incoming video call");
    EXPECT_EQ(ring.actions, (std::vector<NotificationAction>{{"answer", "Answer"}, {"decline", "Decline"}}));
    backend->press("call:another", {{"action", "answer"}});  // not the ringing call: nothing
    EXPECT_EQ(state.callProvider().state().status, CallStatus::ringing);
    backend->press(ring.payload, {{"action", "answer"}});
    ASSERT_TRUE(waitUntil([&] { return state.callProvider().state().status != CallStatus::ringing; }));
    EXPECT_NE(state.callProvider().state().status, CallStatus::idle);
    EXPECT_TRUE(backend->withdrawn.contains("call:c1"));
    awaitTask(state.callProvider().endCall());
    EXPECT_EQ(backend->shown.size(), 1u) << "an answered call is not missed";

    // Declined from its notification: withdrawn, not missed.
    signal("invite", "c2");
    ASSERT_TRUE(waitUntil([&] { return callToast("c2") != nullptr; }));
    backend->press(callToast("c2")->payload, {{"action", "decline"}});
    ASSERT_TRUE(waitUntil([&] { return state.callProvider().state().status == CallStatus::idle; }));
    EXPECT_TRUE(backend->withdrawn.contains("call:c2"));

    // The caller hangs up: withdrawn, and a missed call's notice stays.
    signal("invite", "c3");
    ASSERT_TRUE(waitUntil([&] { return callToast("c3") != nullptr; }));
    signal("end", "c3");
    ASSERT_TRUE(
        waitUntil([&] { return backend->withdrawn.contains("call:c3") && backend->shown.size() == 4; }));
    const NotificationRequest& missed = backend->shown.back();
    EXPECT_EQ(missed.title, "Missed call");
    EXPECT_EQ(missed.category, "call.unanswered");
    EXPECT_EQ(missed.payload, kCaller);  // its click opens the caller's conversation
    EXPECT_TRUE(missed.actions.empty());
    DesktopNotificationService::onNotificationAction = nullptr;
    DesktopNotificationService::onNotificationTap = nullptr;
    DesktopNotificationService::onNotificationReply = nullptr;
}

}  // namespace incoming_call_overlay_test
}  // namespace tarvex
