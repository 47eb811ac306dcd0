// The phone's call pages and pills against the real call holder (its media a fake), at 420 x 800:
// the rules behind them in tables (drag thresholds, pill and picture bounds, the avatar rows, the
// running time, the status line, which controls act, the video gate), the page's controls through a
// call's phases and its closing when the call ends, drag-to-minimise on the phone navigator, the
// active call pill and the screen-share sheet.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "app/providers/voice/voice_channel_state.h"
#include "app/services/screen_wake_lock.h"
#include "await_task.h"
#include "fake_call_media.h"
#include "fake_voice_session.h"
#include "messaging_core_fake.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "theme/tarvex_theme.h"
#include "ui/components/active_call_bar.h"
#include "ui/components/active_call_controller.h"
#include "ui/components/call_rules.h"
#include "ui/components/call_source_switch.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/phone/calls/call_page_rules.h"
#include "ui/phone/calls/mobile_call_pills.h"
#include "ui/phone/calls/mobile_call_screen.h"
#include "ui/phone/calls/mobile_call_sheets.h"
#include "ui/phone/calls/mobile_call_visuals.h"
#include "ui/phone/calls/phone_call_routes.h"
#include "ui/phone/calls/mobile_conferences_route.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"
#include "ui/phone/calls/mobile_sheet_drag_to_minimize.h"
#include "ui/phone/calls/mobile_voice_channel_route.h"
#include "ui/routes/screen_route.h"
#include "ui/phone/mobile_route.h"
#include "wait_for.h"

namespace tarvex {
namespace phone_calls_test {

using testing::awaitTask;
using testing::FakeMedia;
using testing::waitUntil;
using testing_support::shownOnScreen;

// Shared by the call tests: the peer id is the sender of the signals, and the call id has to match
// between the invite, the later JSON payloads and the end signal for them to concern one call.
const QString kPeer = QStringLiteral("12D3KooWPeerOfThePhoneCall");
const QString kCall = QStringLiteral("0123456789abcdef0123456789abcdef");

// ---- rules ----

TEST(PhoneCallRules, AReleaseClosesByVelocityAndPosition) {
    // The value is the share of the page still shown, 1 being fully up. The rows sit on both sides
    // of three strict limits: downward speed above 700 closes at once, upward speed beyond -300
    // springs back, and between them a value below 0.7 closes. So {-301, 0.5} springs back
    // although 0.5 alone would close, and exactly 700 at 0.99 is no fling.
    struct Case {
        double velocity;
        double value;
        DragRelease outcome;
    } kCases[] = {
        {701, 0.99, DragRelease::close},      {700, 0.99, DragRelease::springBack},
        {0, 0.7, DragRelease::springBack},    {0, 0.69, DragRelease::close},
        {-301, 0.5, DragRelease::springBack}, {-300, 0.5, DragRelease::close},
        {0, 1, DragRelease::springBack},
    };
    // The speed is streamed along with the position because several rows share one of the two, so
    // a failure names its row.
    for (const Case& c : kCases)
        EXPECT_EQ(minimiseDragRelease(c.velocity, c.value), c.outcome) << c.velocity << " at " << c.value;
    // The finger's travel is taken as a fraction of the page height and subtracted: 1 - 400/800 =
    // 0.5.
    EXPECT_DOUBLE_EQ(minimiseDragValue(1, 400, 800), 0.5);
    // Without the clamp this would be 1 + 100/800 = 1.125, and the page would leave its place at
    // the top.
    EXPECT_DOUBLE_EQ(minimiseDragValue(1, -100, 800), 1) << "dragging up keeps a shown page in place";
    // The lower clamp: 0.2 - 800/800 = -0.8 becomes 0, a page fully off the screen.
    EXPECT_DOUBLE_EQ(minimiseDragValue(0.2, 800, 800), 0);
    // A zero height would mean a division by zero, so the value comes back unchanged.
    EXPECT_DOUBLE_EQ(minimiseDragValue(0.8, 100, 0), 0.8) << "no height, no movement";
}

// Offsets are measured from a pill's resting place, centred near the bottom. They are therefore
// symmetric in x, while y runs from a negative limit up to 0 and a pill can't go below where it
// rests.
TEST(PhoneCallRules, PillsAndTheOwnPictureStayInBounds) {
    const QSizeF screen(400, 800);
    // No width is passed here, and the limit is that of a 160 px pill: (400 - 160) / 2 = 120 to
    // either side.
    EXPECT_EQ(clampPillOffset({-500, -5000}, screen, 24), QPointF(-120, -640));
    EXPECT_EQ(clampPillOffset({500, 300}, screen, 24), QPointF(120, 0));
    // An offset already inside the bounds must come back untouched, or a slow drag would jump.
    EXPECT_EQ(clampPillOffset({30, -40}, screen, 24), QPointF(30, -40));
    // A pill wider than 160 stays whole on screen: a 300 px pill moves 50 px either way.
    EXPECT_EQ(clampPillOffset({-500, 0}, screen, 24, 300), QPointF(-50, 0));
    // (400 - 300) / 2 = 50, the same limit to the right as to the left.
    EXPECT_EQ(clampPillOffset({500, 0}, screen, 24, 300), QPointF(50, 0));
    // A pill narrower than 160 gets no extra room: (400 - 120) / 2 would be 140, but the limit
    // stays at 120.
    EXPECT_EQ(clampPillOffset({-500, 0}, screen, 24, 120), QPointF(-120, 0));
    // A pill wider than the screen gives (400 - 420) / 2 = -10. The limit must stop at 0 there,
    // since a negative one would turn the range inside out.
    EXPECT_EQ(clampPillOffset({-500, 0}, screen, 24, 420), QPointF(0, 0));
    // The picture's right and bottom distances: 0 .. width - 110 and 0 .. height - 260.
    EXPECT_EQ(dragOwnPicture({12, 12}, {100, 100}, screen), QPointF(0, 0));
    // The position is held as distances from the right and bottom edges, so a move is subtracted:
    // 12 + 1000 = 1012 is cut to 400 - 110 = 290 across and 800 - 260 = 540 down.
    EXPECT_EQ(dragOwnPicture({12, 12}, {-1000, -1000}, screen), QPointF(290, 540));
    // Inside the bounds the same subtraction shows plainly: 12 - (-8) = 20 from the right, 12 - 2
    // = 10 from the bottom.
    EXPECT_EQ(dragOwnPicture({12, 12}, {-8, 2}, screen), QPointF(20, 10));
}

TEST(PhoneCallRules, AvatarRowsAndSizesAndCameraGrids) {
    // Up to two avatars keep 96 px, three and four get 80, five and more 64. Five is the odd one
    // with rows of 2, 1, 2; from six on the rows hold three and the last takes the rest, so 7
    // gives 3, 3, 1. Nobody at all yields no rows but still a size.
    struct Case {
        int count;
        QList<int> rows;
        double size;
    } kCases[] = {{0, {}, 96},        {1, {1}, 96},       {2, {2}, 96},          {3, {2, 1}, 80},
                  {4, {2, 2}, 80},    {5, {2, 1, 2}, 64}, {6, {3, 3}, 64},       {7, {3, 3, 1}, 64},
                  {8, {3, 3, 2}, 64}, {9, {3, 3, 3}, 64}, {10, {3, 3, 3, 1}, 64}};
    for (const Case& c : kCases) {
        EXPECT_EQ(avatarClusterRows(c.count), c.rows) << c.count;
        EXPECT_EQ(avatarClusterSize(c.count), c.size) << c.count;
    }
    // The two numbers multiply to at least the camera count, leaving a spare cell when it does not
    // fit evenly: three cameras take 2 x 2, five take 2 x 3.
    EXPECT_EQ(cameraGridFor(1), (CameraGrid{1, 1}));
    EXPECT_EQ(cameraGridFor(2), (CameraGrid{1, 2}));
    EXPECT_EQ(cameraGridFor(3), (CameraGrid{2, 2}));
    EXPECT_EQ(cameraGridFor(5), (CameraGrid{2, 3}));
}

TEST(PhoneCallRules, TheRunningTimeCountsMinutesPastAnHour) {
    // Minutes are not folded into hours: 3665 s is 61 x 60 + 5, shown as 61:05, and past 99
    // minutes the field grows to three digits, as in 123:04. A negative span, as from a start
    // later than the clock, reads as zero.
    struct Case {
        int seconds;
        const char* text;
    } kCases[] = {{0, "00:00"},    {65, "01:05"},    {3665, "61:05"},
                  {4503, "75:03"}, {7384, "123:04"}, {-5, "00:00"}};
    for (const Case& c : kCases) EXPECT_EQ(formatCallDuration(std::chrono::seconds(c.seconds)), c.text);
}

TEST(PhoneCallRules, OnlyARingAnsweredHereOpensTheCallPage) {
    // The two rings differ in direction alone, so a row that opens for one and not for the other
    // shows the direction at work.
    const CallState incoming = CallState::ringing(CallDirection::incoming, kPeer, kCall, false, {});
    const CallState outgoing = CallState::ringing(CallDirection::outgoing, kPeer, kCall, false, {});
    // The call comes in by value, so changing its status leaves the ringing states above intact
    // for the other rows.
    const auto in = [](CallState call, CallStatus status) {
        call.status = status;
        return call;
    };
    // The right status change under another call id: without comparing ids, this would look like
    // an answer to the first ring.
    CallState otherCall = in(incoming, CallStatus::connecting);
    otherCall.callId = QStringLiteral("another-call");
    // A row opens the page when the state before was an incoming ring and the state now is the
    // same call, connecting or active. The last row starts from connecting: the answer has already
    // happened there, so a page the user minimised in between must not come back.
    struct Case {
        CallState before;
        CallState now;
        bool opens;
    } kCases[] = {
        {incoming, in(incoming, CallStatus::connecting), true},
        {incoming, in(incoming, CallStatus::active), true},
        {outgoing, in(outgoing, CallStatus::connecting), false},  // the peer answered
        {incoming, CallState{}, false},                           // declined or missed
        {incoming, incoming, false},
        {incoming, otherCall, false},
        {in(incoming, CallStatus::connecting), in(incoming, CallStatus::active), false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(callAnsweredHere(c.before, c.now), c.opens)
            << int(c.before.status) << " -> " << int(c.now.status);
}

TEST(PhoneCallRules, StatusLinesAndWhichControlsAct) {
    // A default state stands for no call, which the page words as "Ended".
    CallState call;
    EXPECT_EQ(callStatusText(call), "Ended");
    call = CallState::ringing(CallDirection::outgoing, kPeer, kCall, false, {});
    EXPECT_EQ(callStatusText(call), "Calling...");
    call = CallState::ringing(CallDirection::incoming, kPeer, kCall, false, {});
    EXPECT_EQ(callStatusText(call), "Incoming...");
    call.status = CallStatus::connecting;
    EXPECT_EQ(callStatusText(call), "Connecting...");
    // A running call has no status words, because the page shows the elapsed time in that place.
    call.status = CallStatus::active;
    EXPECT_EQ(callStatusText(call), "");

    // The comparison covers the whole struct, so the controls not named in the initialiser must be
    // at their defaults too: a control that came alive while ringing would break the equality.
    const CallControlsEnabled ringing = callControlsEnabled(CallStatus::ringing);
    EXPECT_EQ(ringing, (CallControlsEnabled{.hangUp = true}));
    // Muting and choosing the audio route can be done before the media is up; deafen, camera and
    // share have to wait for the active call.
    const CallControlsEnabled connecting = callControlsEnabled(CallStatus::connecting);
    EXPECT_EQ(connecting, (CallControlsEnabled{.mute = true, .audioRoute = true, .hangUp = true}));
    const CallControlsEnabled active = callControlsEnabled(CallStatus::active);
    EXPECT_TRUE(active.mute && active.deafen && active.audioRoute && active.camera && active.screenShare &&
                active.flipCamera && active.hangUp);
}

TEST(PhoneCallRules, TheVideoGateShowsTheFocusedReadySourceOrFallsBack) {
    const QString own = QStringLiteral("me");
    // The flags are positional: the remote screen, the remote camera, then the own camera.
    // Swapping two of them would still compile.
    const CallVideoReadiness all{true, true, true};
    const CallVideoReadiness camsOnly{false, true, true};
    const CallVideoReadiness ownOnly{false, false, true};
    // A focus counts when it names a source that is ready. Otherwise the choice falls back in the
    // order screen, remote camera, own camera: the peer's screen in focus with just the cameras
    // ready gives the remote camera. A focus with a peer but no kind of source falls back as well.
    struct Case {
        DmFocusedSource focus;
        CallVideoReadiness ready;
        VideoGateChoice choice;
        bool ownPicture;
    } kCases[] = {
        {{}, all, VideoGateChoice::screen, true},
        {{kPeer, QStringLiteral("camera")}, all, VideoGateChoice::remoteCam, true},
        {{own, QStringLiteral("camera")}, all, VideoGateChoice::localCam, false},
        {{kPeer, QStringLiteral("screen")}, camsOnly, VideoGateChoice::remoteCam, true},
        {{kPeer, QStringLiteral("camera")}, ownOnly, VideoGateChoice::localCam, false},
        {{kPeer, std::nullopt}, ownOnly, VideoGateChoice::localCam, false},
        {{}, {}, VideoGateChoice::none, false},
    };
    for (const Case& c : kCases) {
        const VideoGateChoice choice = videoGateChoice(c.focus, own, c.ready);
        EXPECT_EQ(choice, c.choice);
        // The corner picture depends on the choice just made: it needs the own camera to be ready
        // and something else to fill the area, or the same picture would show twice.
        EXPECT_EQ(videoGateShowsOwnPicture(choice, c.ready), c.ownPicture);
    }
    // The three "full" flags in the text are worked out from the one choice, and pip is the own
    // picture in the corner. The wording is compared whole, so renaming a key or changing the
    // order breaks this test.
    const QString line = videoGateLine({.choice = VideoGateChoice::remoteCam,
                                        .ownPicture = true,
                                        .remoteVideoEnabled = true,
                                        .remoteRenderer = true,
                                        .srcObject = true,
                                        .rendererValue = videoValueText(640, 480, 0),
                                        .status = CallStatus::active,
                                        .seq = 3});
    EXPECT_EQ(
        line,
        "screen=false remoteFull=true localFull=false pip=true remoteVideoEnabled=true remoteRenderer=true "
        "srcObject=true rendererValue=VideoValue(width: 640, height: 480, rotation: 0) "
        "status=CallStatus.active "
        "seq=3");
    // With no renderer value the text says null rather than a made-up size.
    EXPECT_TRUE(videoGateLine({}).contains("rendererValue=null status=CallStatus.idle seq=0"));
}

TEST(PhoneCallRules, TheVoicePageChoosesItsLargePicture) {
    // The user has two ids, and both are needed: cameras are listed under the first, while the
    // user's own share arrives under the device's id.
    const VoiceSelf me{QStringLiteral("me"), QStringLiteral("me-device")};
    VoiceChannelState vc;
    // These stand in for the question whether a source has a renderer. The first one passed to
    // voiceLargePicture answers for cameras, as the focused camera further down shows when it gets
    // "no".
    const auto yes = [](const QString&) { return true; };
    const auto no = [](const QString&) { return false; };
    using Kind = VoiceLargePicture::Kind;
    // Only the own camera: it fills the area, with neither a corner picture nor a switcher.
    vc.isCameraOn = true;
    EXPECT_EQ(voiceLargePicture(vc, me, yes, yes).kind, Kind::singleCamera);
    // An empty state has no picture at all, not even an own camera that is off.
    EXPECT_FALSE(voiceHasVideo({}, me));
    // A share this device does not watch is offered, not shown; cameras alone make the grid.
    vc.peerScreenSharing.set(QStringLiteral("ada"), true);
    vc.peerCameraOn.set(QStringLiteral("bo"), true);
    VoiceLargePicture picture = voiceLargePicture(vc, me, yes, yes);
    EXPECT_EQ(picture.kind, Kind::grid);
    // The own camera comes first in the grid, ahead of the members.
    EXPECT_EQ(voiceCameras(vc, me), QStringList({"me", "bo"}));
    // Watched, it fills the area with the own camera in the corner and the switcher over it.
    vc.watchingScreenShares.insert(QStringLiteral("ada"));
    picture = voiceLargePicture(vc, me, yes, yes);
    EXPECT_EQ(picture.kind, Kind::screen);
    EXPECT_EQ(picture.peerId, "ada");
    EXPECT_TRUE(picture.ownPicture);
    EXPECT_TRUE(picture.switcher);
    // Ada's watched share, the own camera and Bo's camera make the three.
    EXPECT_EQ(voiceVideoSources(vc, me).size(), 3);
    // A focused camera is honoured while a share is watched; without a renderer it falls through.
    vc.focusedScreenSharePeerId = QStringLiteral("bo");
    // The focus takes two fields, the peer and the kind of source. The peer field carries the id
    // for a camera too, so the kind has to be set with it.
    vc.focusedSourceType = QStringLiteral("camera");
    EXPECT_EQ(voiceLargePicture(vc, me, yes, yes).kind, Kind::focusedCamera);
    // Bo's camera is still in focus but has no renderer, so the area goes to the next choice,
    // Ada's watched share, instead of staying empty.
    EXPECT_EQ(voiceLargePicture(vc, me, no, yes).kind, Kind::screen);
    // The user's own share (under the device's id) is never one of the sharers.
    vc.peerScreenSharing.set(QStringLiteral("me-device"), true);
    EXPECT_EQ(voiceSharers(vc, me), QStringList({"ada"}));
    // A channel whose name is not known gets a general word, so the pill is not left with a bare
    // "#".
    EXPECT_EQ(voicePillTitle(std::nullopt), "# Voice");
    EXPECT_EQ(voicePillTitle(QStringLiteral("Lounge")), "# Lounge");
}

TEST(PhoneCallRules, SourceChipsSayWhatATapDoes) {
    // The two flags after the source say whether it is the user's own and whether it still has to
    // be watched.
    const VideoSource screen{kPeer, QStringLiteral("screen")};
    const VideoSource camera{kPeer, QStringLiteral("camera")};
    EXPECT_EQ(sourceChipLabel(screen, false, true, "Ada"), "Watch screen share from Ada");
    // Both flags at once: the offer to watch stays, and "you" replaces the name.
    EXPECT_EQ(sourceChipLabel(screen, true, true, "Ada"), "Watch screen share from you");
    EXPECT_EQ(sourceChipLabel(screen, false, false, "Ada"), "Screen: Ada");
    // The watch flag has no bearing on a camera, since a camera needs no joining first.
    EXPECT_EQ(sourceChipLabel(camera, true, true, "Ada"), "Camera: You");
}

// The call's source switch lists by the flags, selects what the gate shows and offers an
// unwatched share; both skins read it.
TEST(PhoneCallRules, TheSourceSwitchFollowsTheFlagsAndTheGate) {
    const QString own = QStringLiteral("me");
    CallState call;
    call.status = CallStatus::active;
    call.isVideoEnabled = true;
    // A switch between one source and itself is pointless, so it shows from two sources on.
    EXPECT_FALSE(callSourceSwitch(call, VideoGateChoice::localCam, own, kPeer).shown()) << "one source alone";
    call.remoteVideoEnabled = true;
    call.remoteScreenSharing = true;
    const CallSourceSwitch all = callSourceSwitch(call, VideoGateChoice::remoteCam, own, kPeer);
    EXPECT_TRUE(all.shown());
    // The order is fixed, with the screen first, then the own camera, then the peer's. It does not
    // move with the selection, so chips keep their places when one is tapped.
    EXPECT_EQ(all.sources, QList<VideoSource>({{kPeer, "screen"}, {own, "camera"}, {kPeer, "camera"}}));
    // The selection comes from the gate's choice passed in, not from the flags: the share is on as
    // well, yet the remote camera is the one marked.
    EXPECT_EQ(all.selected, VideoSource(kPeer, "camera"));
    EXPECT_EQ(all.unwatched, QSet<QString>({kPeer}));
    // Watching changes what the share's chip offers; the share was listed before it as well.
    call.watchingRemoteShare = true;
    const CallSourceSwitch watched = callSourceSwitch(call, VideoGateChoice::screen, own, kPeer);
    EXPECT_EQ(watched.selected, VideoSource(kPeer, "screen"));
    EXPECT_TRUE(watched.unwatched.isEmpty());
    EXPECT_EQ(callSourceSwitch(call, VideoGateChoice::localCam, own, kPeer).selected,
              VideoSource(own, "camera"));
    // Sources can exist while the gate shows none of them, and then no chip may look selected.
    EXPECT_FALSE(callSourceSwitch(call, VideoGateChoice::none, own, kPeer).selected.has_value());
}

// ---- the pages and pills against the call holder ----

class PhoneCallTest : public ::testing::Test {
  protected:
    // The holder already exists when this runs, as a member of the fixture, so the fakes are hung
    // onto it here, before a test sends its first signal.
    void SetUp() override {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        testing::FakeCoreApi::install<testing::MessagingCoreFake>();
        // The holder owns the media, and the fixture keeps a plain pointer to drive it. That
        // pointer is null until the holder has asked for media, and a second call replaces it.
        app.callProvider().makeMedia = [this] {
            auto m = std::make_unique<FakeMedia>();
            media = m.get();
            return std::unique_ptr<CallMedia>(std::move(m));
        };
        app.callProvider().coreLog = [](const QString&) {};
        ScreenWakeLock::instance().request = [this](bool on) { wakeRequests << on; };
        // The bounds worked out in the pill tests rest on this size.
        window.resize(420, 800);
        navigator = new MobileNavigator(&window);
        window.show();
    }
    // Pages are taken down while the holder and the window they use still exist.
    void TearDown() override { navigator->popAll(); }
    // Plays one message from the peer and waits until the holder has handled it, so the next line
    // of a test can check the new state. Invite and end carry the bare call id; the other types
    // carry JSON with the id inside.
    void signal(const QString& type, const QString& payload) {
        awaitTask(app.callProvider().handleCallSignal(kPeer, type, payload));
    }
    // Ringing in, answered, media up.
    void activeCall() {
        // The order follows a real call: the ring, the answer, the peer's offer, then the media
        // reporting its connection. The offer must name the same call id, and the media pointer is
        // not usable until the holder has asked for it.
        signal("invite", kCall);
        awaitTask(app.callProvider().acceptCall());
        signal("sdp_offer", QStringLiteral("{\"call_id\":\"%1\",\"sdp\":\"o\"}").arg(kCall));
        media->onConnected(kPeer);
        // A fatal failure here returns from this helper alone; the test that called it runs on.
        ASSERT_EQ(app.callProvider().state().status, CallStatus::active);
    }
    MobileCallScreen* pushCallPage(bool motion = false) {
        // The factory builds the page when the route is pushed, which is also why the result can
        // be cast to the page's own type.
        MobileRoute route = tarvexMobileRoute([this] { return new MobileCallScreen(app, kPeer); },
                                              kCallScreenRouteName, TarvexRouteTransition::slideUp);
        // Without the slide the page is in place at once, so tests can click and measure right
        // away. The drag test keeps the slide, since it needs a page still on its way in.
        if (!motion) route.durationMs = 0;
        return static_cast<MobileCallScreen*>(navigator->push(route));
    }

    // Declared before the window on purpose for the teardown: members are destroyed in reverse
    // order, so the window and its widgets go first while the state they refer to is still alive.
    AppState app;
    QWidget window;
    MobileNavigator* navigator = nullptr;
    FakeMedia* media = nullptr;
    QList<bool> wakeRequests;
};

TEST_F(PhoneCallTest, TheCallPageFollowsTheCallAndClosesWhenItEnds) {
    // The ring comes before the page, which therefore opens on a live call and may later close
    // with it.
    signal("invite", kCall);
    MobileCallScreen* page = pushCallPage();
    EXPECT_EQ(page->statusText(), "Incoming...");
    // While ringing only the hang-up acts.
    for (const char* role : {"mute", "deafen", "route", "camera", "share"})
        EXPECT_FALSE(page->control(role)->enabledForTap()) << role;
    EXPECT_TRUE(page->control("hangUp")->enabledForTap());
    EXPECT_EQ(page->control("flip"), nullptr) << "no flip control without the camera";

    awaitTask(app.callProvider().acceptCall());
    EXPECT_EQ(page->statusText(), "Connecting...");
    EXPECT_TRUE(page->control("mute")->enabledForTap());
    EXPECT_TRUE(page->control("route")->enabledForTap());
    EXPECT_FALSE(page->control("deafen")->enabledForTap());

    signal("sdp_offer", QStringLiteral("{\"call_id\":\"%1\",\"sdp\":\"o\"}").arg(kCall));
    media->onConnected(kPeer);
    // The prefix leaves room for a slow machine: anything from 00:00 to 00:09 passes.
    ASSERT_TRUE(waitUntil([&] { return page->statusText().startsWith("00:0"); }));
    for (const char* role : {"mute", "deafen", "route", "camera", "share", "hangUp"}) {
        ASSERT_TRUE(page->control(role)) << role;
        EXPECT_TRUE(page->control(role)->enabledForTap()) << role;
        EXPECT_TRUE(shownOnScreen(page->control(role)))
            << role << shownOnScreen(page->control(role)).message();
    }
    EXPECT_TRUE(shownOnScreen(page->minimiseButton()));
    ASSERT_TRUE(page->avatars());
    // One row of two, the user first and the peer last. The mute check further down relies on that
    // order when it takes the last avatar.
    EXPECT_EQ(page->avatars()->rowSizes(), QList<int>({2}));
    EXPECT_EQ(page->avatars()->avatars().first()->caption(), "You");

    // Mute from the page reaches the holder and the peer's mute shows on its avatar.
    QTest::mouseClick(page->control("mute"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return app.callProvider().state().isMuted; }));
    signal("audio_state",
           QStringLiteral("{\"call_id\":\"%1\",\"muted\":true,\"deafened\":false}").arg(kCall));
    // The avatars are fetched anew on each poll, with a null check, rather than held from before,
    // because the page may replace them when the state changes.
    ASSERT_TRUE(waitUntil([&] { return page->avatars() && page->avatars()->avatars().last()->muted(); }));
    EXPECT_FALSE(page->showsVideo()) << "video flags without a stream keep the audio view";
    // With no picture showing, the page has no reason to keep the screen on.
    EXPECT_FALSE(page->keepsAwake());

    // The peer hangs up: the page closes itself; the call was ended by the peer.
    QPointer<MobileCallScreen> guard(page);
    signal("end", kCall);
    EXPECT_TRUE(waitUntil([&] { return navigator->depth() == 0; }));
    // The guard clears when the object is destroyed, so this checks that the page is deleted and
    // not merely off the stack.
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

TEST_F(PhoneCallTest, APageOfAnEndedCallStaysAndTheMinimiseButtonKeepsTheCall) {
    MobileCallScreen* page = pushCallPage();
    EXPECT_EQ(page->statusText(), "Ended");
    // A close might be queued rather than immediate; the short wait gives it the chance to happen
    // before the depth is checked.
    QTest::qWait(50);
    EXPECT_EQ(navigator->depth(), 1) << "a call already over when the page came closes nothing";
    // The stack is emptied so that the depth further down counts the second page alone.
    navigator->popAll();

    activeCall();
    page = pushCallPage();
    QTest::mouseClick(page->minimiseButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return navigator->depth() == 0; }));
    EXPECT_EQ(app.callProvider().state().status, CallStatus::active);
}

TEST_F(PhoneCallTest, DraggingThePageDownMinimisesItOrSpringsBack) {
    activeCall();
    // Pushed with its slide, so the page is still moving when the first drag starts.
    MobileCallScreen* page = pushCallPage(true);
    MobileSheetDragToMinimize* drag = page->dragWrapper();
    // Still sliding in: the drag is not taken.
    drag->dragStart();
    EXPECT_FALSE(drag->dragging());
    ASSERT_TRUE(waitUntil([&] { return navigator->settled(page); }));

    // Half-way down and let go slowly: it closes. A light drag springs back.
    drag->dragStart();
    ASSERT_TRUE(drag->dragging());
    // The navigator reports a gesture from the start of the drag to its end, so it can tell a page
    // held by a finger from one moving by itself.
    EXPECT_TRUE(navigator->userGestureInProgress());
    drag->dragUpdate(100);
    // The wrapper's height is read instead of fixed; at 800 px the value is 1 - 100/800 = 0.875,
    // above the 0.7 below which a slow release closes.
    EXPECT_NEAR(navigator->progress(page), 1 - 100.0 / drag->height(), 1e-9);
    EXPECT_EQ(page->y(), 100) << "the page follows the finger";
    drag->dragEnd(0);
    EXPECT_FALSE(navigator->userGestureInProgress());
    EXPECT_TRUE(waitUntil([&] { return navigator->settled(page); })) << "0.875 springs back";
    EXPECT_EQ(page->y(), 0);

    // A fling closes it even barely moved; the call goes on.
    drag->dragStart();
    // Five pixels leave the value at about 0.99, which would spring back by position. The 900 of
    // the release, above 700, is what closes it.
    drag->dragUpdate(5);
    drag->dragEnd(900);
    EXPECT_TRUE(waitUntil([&] { return navigator->depth() == 0; }));
    EXPECT_EQ(app.callProvider().state().status, CallStatus::active);

    // Under another page nothing moves.
    page = pushCallPage();
    // A page that is not on top must refuse the drag, or a gesture would move a page nobody sees.
    navigator->push(tarvexMobileRoute([] { return new QWidget; }));
    page->dragWrapper()->dragStart();
    EXPECT_FALSE(page->dragWrapper()->dragging());
}

TEST_F(PhoneCallTest, TheActiveCallPillShowsWhileTheCallConnectsOrRuns) {
    // A child added to a window already shown stays hidden until it is shown itself, and no layout
    // sizes it. Without the resize the pill's bounds would be worked out against the wrong area.
    auto* host = new QWidget(&window);
    host->resize(window.size());
    host->show();
    auto* pill = new MobileActiveCallPill(app, host);
    signal("invite", kCall);
    EXPECT_FALSE(pill->shown()) << "a ringing call has no pill";
    awaitTask(app.callProvider().acceptCall());
    // Checked without waiting: the pill has followed the state by the time the answer has been
    // handled.
    ASSERT_TRUE(pill->shown());
    EXPECT_EQ(pill->text(), "Connecting...");
    // The camera can't be switched before the call runs, so its button is visible but inert while
    // connecting.
    EXPECT_FALSE(pill->cameraButton()->isInteractive());
    EXPECT_TRUE(shownOnScreen(pill)) << shownOnScreen(pill).message();
    signal("sdp_offer", QStringLiteral("{\"call_id\":\"%1\",\"sdp\":\"o\"}").arg(kCall));
    media->onConnected(kPeer);
    EXPECT_TRUE(waitUntil([&] { return pill->timerRunning(); }));
    EXPECT_EQ(pill->elapsedText(), "00:00");
    EXPECT_TRUE(pill->cameraButton()->isInteractive());
    // It rests centred 80 above the bottom and stays within bounds when dragged.
    EXPECT_EQ(pill->geometry().bottom() + 1, 800 - 80);
    // Wider than 160 px, it stops with its left edge on the window's, its end-call button whole.
    pill->dragBy({-1000, 300});
    // Half the free width is the limit, (420 - width) / 2, and the 300 px downward are dropped
    // because the pill already rests at its lowest.
    EXPECT_EQ(pill->dragOffset(), QPointF(-(420 - pill->width()) / 2.0, 0));
    EXPECT_EQ(pill->geometry().left(), 0);
    // The way back is longer than the whole range, so the drag ends at the right limit. In Qt a
    // rectangle's right edge is left + width - 1, hence 419 for a 420 px window.
    pill->dragBy({2000, 0});
    EXPECT_EQ(pill->geometry().right(), 419);
    pill->dragBy({0, -5000});
    // The resting bottom edge is at 720 and the pill is 48 high, so its top rests at 672; moving
    // up by 664 leaves the 8 px margin.
    EXPECT_EQ(pill->dragOffset().y(), -(800 - 80 - 48 - 8));
    EXPECT_EQ(pill->geometry().top(), 8);

    QTest::mouseClick(pill->endButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return app.callProvider().state().status == CallStatus::idle; }));
    // The pill goes with the call, and its timer must stop with it instead of ticking for a call
    // that is over.
    EXPECT_FALSE(pill->shown());
    EXPECT_FALSE(pill->timerRunning());
}

// The desktop's call bar and the phone's pill read one controller: one phase, one clock, and the
// controls of either act on the call the other shows.
TEST_F(PhoneCallTest, TheDesktopBarAndThePhonePillReadOneController) {
    auto* host = new QWidget(&window);
    host->resize(window.size());
    host->show();
    auto* pill = new MobileActiveCallPill(app, host);
    auto* bar = new ActiveCallBar(&app.profileProvider(), host);
    // The pill finds the controller through the state it is given, while the bar has to be handed
    // it. Asking again must return the same object, or the two would run separate clocks.
    ActiveCallController& controller = ActiveCallController::of(app);
    bar->setController(&controller);
    EXPECT_EQ(&ActiveCallController::of(app), &controller) << "one controller for the call holder";
    activeCall();
    ASSERT_TRUE(pill->shown());
    ASSERT_TRUE(bar->isShown());
    EXPECT_TRUE(shownOnScreen(bar)) << shownOnScreen(bar).message();
    EXPECT_TRUE(pill->text().startsWith(bar->peerName())) << pill->text().toStdString();

    const QDateTime start = *app.callProvider().state().startedAt;
    // The clock is frozen at 4503 s after the start, 75 x 60 + 3, so both texts can be compared
    // exactly without racing the real time.
    controller.setClock([start] { return start.addSecs(4503); });
    EXPECT_EQ(bar->durationText(), "75:03");
    EXPECT_TRUE(pill->text().endsWith("75:03")) << pill->text().toStdString();

    // Muted from one view and unmuted from the other: the labels name what a press will do, so
    // "Unmute" on the pill shows that it has seen the bar's click.
    QTest::mouseClick(bar->micButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return app.callProvider().state().isMuted; }));
    EXPECT_EQ(pill->muteButton()->accessibleName(), "Unmute");
    QTest::mouseClick(pill->muteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !app.callProvider().state().isMuted; }));
    EXPECT_EQ(bar->micButton()->accessibleName(), "Mute");

    QTest::mouseClick(pill->endButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return app.callProvider().state().status == CallStatus::idle; }));
    EXPECT_FALSE(bar->isShown());
    // The bar's own flag and its visibility on screen are checked apart, since one could change
    // without the other.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(controller.clockRunning());
}

// In the shown phone layout, answering a ring opens the call page; hidden, it opens nothing.
TEST_F(PhoneCallTest, AnsweringTheRingOpensTheCallPageInTheShownPhoneLayout) {
    // Opening a route through this navigator does nothing, so a call page that turns up can't have
    // come by that way.
    struct NoNavigation : ShellNavigator {
        void open(const ScreenRoute&) override {}
    } shellNavigator;
    ScreenRegistry registry;
    registerPhoneCallScreens(registry);
    ScreenContext context{app, shellNavigator};
    // It receives the window and not the phone navigator, yet the page is expected on the
    // navigator this fixture put into that window.
    hostPhoneCallPills(&window, app, registry, context);
    signal("invite", kCall);
    EXPECT_EQ(navigator->depth(), 0) << "a ring alone opens nothing";
    awaitTask(app.callProvider().acceptCall());
    ASSERT_EQ(navigator->depth(), 1);
    EXPECT_EQ(navigator->topName(), kCallScreenRouteName);
    QWidget* page = navigator->top();
    ASSERT_TRUE(qobject_cast<MobileCallScreen*>(page));
    // This page comes with its own slide, so it is looked for on screen after it has come to rest.
    ASSERT_TRUE(waitUntil([&] { return navigator->settled(page); }));
    EXPECT_TRUE(shownOnScreen(page)) << shownOnScreen(page).message();
    awaitTask(app.callProvider().endCall());
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 0; }));

    // Hiding the window stands for the phone layout not being shown. The second ring has a new id
    // because the first call is over.
    window.hide();
    signal("invite", QStringLiteral("fedcba9876543210fedcba9876543210"));
    awaitTask(app.callProvider().acceptCall());
    // This shows that the answer itself worked, so the empty stack below is not the result of a
    // call that failed.
    EXPECT_EQ(app.callProvider().state().status, CallStatus::connecting);
    EXPECT_EQ(navigator->depth(), 0) << "the desktop layout shows its own call views";
}

TEST_F(PhoneCallTest, TheShareSheetAnswersWithTheDeviceAudioChoiceOrNothing) {
    activeCall();
    MobileCallScreen* page = pushCallPage();
    // The three rows start with device audio left on, start with it turned off, and cancel without
    // touching the toggle.
    struct Case {
        bool turnOff;
        bool cancel;
    } kCases[] = {{false, false}, {true, false}, {false, true}};
    for (const Case& c : kCases) {
        // Two levels of optional keep two facts apart: the outer says whether the sheet has
        // answered at all, the inner whether the answer is a choice or a dismissal.
        std::optional<std::optional<MobileScreenShareChoice>> answer;
        MobileCallSheet* sheet =
            showMobileScreenShareSheet(page, [&](std::optional<MobileScreenShareChoice> a) { answer = a; });
        ASSERT_TRUE(shownOnScreen(sheet->findChild<QWidget*>("mobileShareStart")));
        if (c.turnOff)
            QTest::mouseClick(sheet->findChild<TarvexToggle*>("mobileShareAudioToggle"), Qt::LeftButton);
        QTest::mouseClick(sheet->findChild<QWidget*>(c.cancel ? "mobileShareCancel" : "mobileShareStart"),
                          Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        if (c.cancel) {
            EXPECT_FALSE(answer->has_value());
        } else {
            ASSERT_TRUE(answer->has_value());
            // Device audio is on from the start, so one click on the toggle turns it off: the
            // first row expects true, the second false.
            EXPECT_EQ((*answer)->shareDeviceAudio, !c.turnOff);
        }
    }
    // A tap outside dismisses with nothing.
    std::optional<std::optional<MobileScreenShareChoice>> answer;
    MobileCallSheet* sheet = showMobileScreenShareSheet(page, [&](auto a) { answer = a; });
    // The sheet widget spans more than its visible panel, so a click near its top left corner
    // lands on the sheet but outside the panel.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->has_value());

    // The route sheet says there is nothing to pick on this system.
    MobileCallSheet* routes = showMobileAudioRouteSheet(page, app, [](const AudioRoute&) { FAIL(); });
    const QList<QLabel*> labels = routes->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == "Looking for audio devices…"; }));
    // No invented entry may fill the gap: a "Speaker" row would offer a choice the system has not
    // reported.
    EXPECT_TRUE(
        std::none_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text().contains("Speaker"); }));
    // Dismissing must not count as picking a route; the callback fails the test if it is called.
    routes->dismiss();
}

// The voice page and pill against the real voice holder, its session a fake.
class PhoneVoiceTest : public PhoneCallTest {
  protected:
    const QString kServer = QStringLiteral("srv");
    const QString kRoom = QStringLiteral("room");
    const QString kMember = QStringLiteral("12D3KooWMemberOfTheRoom");

    void SetUp() override {
        // The base goes first: it installs the fake core, the window and the navigator that the
        // voice tests use too.
        PhoneCallTest::SetUp();
        VoiceChannelNotifier& vc = app.voiceChannelProvider();
        // Own id, session and channel name come from these hooks, so joining needs neither a
        // running core nor real media. The name is what later shows as "# Lounge".
        vc.ownPeerId = [] { return QStringLiteral("12D3KooWMe"); };
        vc.makeSession = [this](QVariantMap, QString self) {
            return std::unique_ptr<VoiceChannelSession>(
                std::make_unique<testing::FakeVoiceSession>(self, log));
        };
        vc.listedChannelName = [](const QString&) -> std::optional<QString> {
            return QStringLiteral("Lounge");
        };
        // Outgoing signals, toasts and sounds are swallowed, so a test sees the holder's state and
        // the widgets and nothing leaves the process.
        vc.sendSignal = [](const QString&, const QString&, const QString&, const QString&, const QString&) {};
        vc.toast = [](const QString&) {};
        vc.playSound = [](VoiceChannelNotifier::Sound) {};
    }
    // The member is reported before the local join, so the channel already has someone in it when
    // the user arrives. The own id is not reported as a member, which is the case the page's
    // avatar list has to make up for.
    void join() {
        VoiceChannelNotifier& vc = app.voiceChannelProvider();
        vc.onPeerJoined(kServer, kRoom, kMember);
        awaitTask(vc.onLocalJoined(kServer, kRoom));
    }
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
};

TEST_F(PhoneVoiceTest, ThePageWaitsForTheJoinShowsTheChannelAndClosesWhenLeft) {
    auto* page = static_cast<MobileVoiceChannelRoute*>(navigator->push(
        {[this] { return new MobileVoiceChannelRoute(app, kServer, kRoom, QStringLiteral("Lounge")); },
         {},
         TarvexRouteTransition::slideUp,
         0}));
    EXPECT_FALSE(page->connected());
    EXPECT_TRUE(shownOnScreen(page->notConnectedText()));
    // Not being joined looks the same before a join as after leaving. The wait shows that the page
    // does not take the first for the second and close.
    QTest::qWait(20);
    EXPECT_EQ(navigator->depth(), 1) << "a page opened before the join waits for it";

    join();
    ASSERT_TRUE(page->connected());
    EXPECT_FALSE(page->notConnectedText()->isVisible());
    ASSERT_TRUE(page->avatars());
    // The user is listed first when the channel does not list the own id.
    ASSERT_EQ(page->avatars()->avatars().size(), 2);
    EXPECT_EQ(page->avatars()->avatars().first()->caption(), "You");
    for (const char* role : {"mute", "deafen", "camera", "leave"})
        EXPECT_TRUE(shownOnScreen(page->control(role)))
            << role << shownOnScreen(page->control(role)).message();

    // A member's share that is not watched keeps the audio view and offers a watch button.
    const QJsonObject on{{"enabled", true}, {"quality", "1080p30"}};
    // The share is announced by the member and nobody has chosen to watch it, so it may produce an
    // offer but no picture.
    awaitTask(app.voiceChannelProvider().handleSignal(kMember, QStringLiteral("screen_state"),
                                                      QString::fromUtf8(QJsonDocument(on).toJson()), kServer,
                                                      kRoom));
    ASSERT_TRUE(waitUntil([&] { return page->watchButtons().size() == 1; }));
    EXPECT_FALSE(page->showsVideo());
    // The first 24 characters are the fixed words with their trailing space; the member's name
    // after them is left out of the check.
    EXPECT_EQ(page->watchButtons().first()->accessibleName().left(24), "Watch screen share from ");

    // Muting from the page reaches the holder; leaving closes the page.
    QTest::mouseClick(page->control("mute"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return app.voiceChannelProvider().state().isMuted; }));
    QPointer<MobileVoiceChannelRoute> guard(page);
    // This is the core's report that the user has left. Having been joined, the page now closes on
    // the same state it waited through at the start.
    app.voiceChannelProvider().onLocalLeft();
    EXPECT_TRUE(waitUntil([&] { return navigator->depth() == 0; }));
}

TEST_F(PhoneVoiceTest, TheVoicePillStandsForTheChannelWhileNoCallRuns) {
    auto* host = new QWidget(&window);
    host->resize(window.size());
    host->show();
    // The route is caught here instead of being followed, so its contents can be checked below.
    std::optional<ScreenRoute> opened;
    auto* pill = new MobileVoiceChannelPill(app, host, [&](const ScreenRoute& route) { opened = route; });
    EXPECT_FALSE(pill->shown());
    join();
    ASSERT_TRUE(pill->shown());
    EXPECT_EQ(pill->title(), "# Lounge");
    EXPECT_TRUE(shownOnScreen(pill)) << shownOnScreen(pill).message();
    // A ringing call hides it; the channel stays joined.
    signal("invite", kCall);
    // The two kinds of pill would share the same place, so the channel's gives way as soon as a
    // call rings.
    EXPECT_FALSE(pill->shown());
    awaitTask(app.callProvider().rejectCall());
    ASSERT_TRUE(pill->shown());
    pill->tapped();
    ASSERT_TRUE(opened);
    // The route has to carry enough to rebuild the page: its kind, the server and room, and the
    // plain name. The "# " belongs to the pill's own text and must not be in the title.
    EXPECT_EQ(opened->kind, RouteKind::phoneVoiceChannel);
    EXPECT_EQ(opened->conversation, ConversationKey::channel(kServer, kRoom));
    EXPECT_EQ(opened->title, "Lounge");
    // Leaving from the pill ends the session; the core's report of the leave hides the pill.
    QTest::mouseClick(pill->leaveButton(), Qt::LeftButton);
    // Leaving takes two steps. The click ends the session, and the pill stays until the core
    // reports the leave, which the next line plays.
    EXPECT_TRUE(waitUntil([&] { return app.voiceChannelProvider().session() == nullptr; }));
    app.voiceChannelProvider().onLocalLeft();
    EXPECT_FALSE(pill->shown());
    EXPECT_FALSE(pill->timerRunning());
}

// The conferences page follows the meeting holder: a request the core cannot carry ends in the
// refusal, a missing code offers to enter one, and going back brings the empty room list.
TEST_F(PhoneCallTest, TheConferencesPageShowsTheRefusalByItsReasonAndGoesBack) {
    struct NoNavigation : ShellNavigator {
        void open(const ScreenRoute&) override {}
    } shellNavigator;
    ScreenRegistry registry;
    ScreenContext context{app, shellNavigator};
    auto* page = static_cast<MobileConferencesRoute*>(
        navigator->push({[&] { return new MobileConferencesRoute(app, registry, context); },
                         {},
                         TarvexRouteTransition::slideRight,
                         0}));
    EXPECT_EQ(page->bodyKind(), "rooms");
    // Back is the phone pages' own: a chevron pointing left, the way the page leaves.
    auto* headerBack = page->findChild<TarvexButton*>("mobileConferencesBack");
    ASSERT_TRUE(headerBack);
    EXPECT_EQ(headerBack->icon(), std::optional(KitIcon::chevronLeft));
    EXPECT_EQ(headerBack->accessibleName(), "Back");
    // The labels are read from the body at each call, because the page swaps its contents when the
    // meeting's state changes.
    const auto texts = [&] {
        QStringList out;
        for (QLabel* label : page->body()->findChildren<QLabel*>()) out << label->text();
        return out;
    };
    EXPECT_TRUE(texts().contains("No conference rooms yet"));

    const QString confId = QStringLiteral("meeting-1");
    // The fake core does not carry the request, so the page goes straight to the refusal without
    // passing through the lobby.
    awaitTask(app.conferenceProvider().requestJoin(confId));
    ASSERT_EQ(page->bodyKind(), "denied");
    EXPECT_TRUE(texts().contains("Could not reach the meeting. Try again."));
    const auto buttonLabels = [&] {
        QStringList out;
        for (TarvexButton* button : page->body()->findChildren<TarvexButton*>()) out << button->label();
        return out;
    };
    // Entering a code is not offered here, as it would not help when the meeting can't be reached.
    EXPECT_EQ(buttonLabels(), QStringList({"Back"}));
    // The host's "wrong code" for a request that carried none: the meeting wants a code.
    app.conferenceProvider().onDenied(confId, QStringLiteral("wrong_code"));
    EXPECT_TRUE(texts().contains("This meeting needs an access code"));
    EXPECT_EQ(buttonLabels(), QStringList({"Enter access code", "Back"}));
    // Looked up after the second refusal, whose buttons differ from the first one's. The list
    // checked above puts "Back" last.
    TarvexButton* back = page->body()->findChildren<TarvexButton*>().last();
    EXPECT_TRUE(shownOnScreen(back)) << shownOnScreen(back).message();
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return page->bodyKind() == "rooms"; }));
}

TEST(PhoneCallViews, ASharedScreenZoomsAroundThePointAndPansWithinItself) {
    QWidget window;
    window.resize(400, 300);
    // Made without a parent and handed to the zoom view, which from then on sets its geometry.
    auto* picture = new QWidget;
    auto* zoom = new CallZoomView(picture, &window);
    zoom->resize(400, 300);
    window.show();
    EXPECT_EQ(picture->geometry(), QRect(0, 0, 400, 300));
    // The point under the finger stays put: at twice the size, 200 - 2 x 200 = -200 across and 150
    // - 2 x 150 = -150 down.
    zoom->zoomTo(2, {200, 150});
    EXPECT_EQ(picture->geometry(), QRect(-200, -150, 800, 600));
    // The scale stops at 4. Zooming around the top left corner from the position above puts the
    // picture at (-400, -300), which leaves room for the pan that follows.
    zoom->zoomTo(10, {0, 0});
    EXPECT_EQ(zoom->scale(), 4);
    // Panned by a drag, never past its own edges.
    QTest::mousePress(zoom, Qt::LeftButton, {}, QPoint(100, 100));
    // The drag of 4900 px would carry the picture far to the right and down. It stops at 0, where
    // its left and top edges meet the view's.
    QTest::mouseMove(zoom, QPoint(5000, 5000));
    EXPECT_EQ(picture->pos(), QPoint(0, 0));
    QTest::mouseRelease(zoom, Qt::LeftButton, {}, QPoint(5000, 5000));
    // Below 1 the scale is raised to 1, and the picture must fill the view exactly again whatever
    // the pan was before.
    zoom->zoomTo(0.5, {200, 150});
    EXPECT_EQ(zoom->scale(), 1);
    EXPECT_EQ(picture->geometry(), QRect(0, 0, 400, 300));
}

TEST(PhoneWakeLock, TheFirstHolderInhibitsAndTheLastReleases) {
    QList<bool> requests;
    ScreenWakeLock& lock = ScreenWakeLock::instance();
    lock.request = [&](bool on) { requests << on; };
    // Their addresses are what counts: they serve as two distinct holders, and the values are not
    // used.
    int a = 0, b = 0;
    lock.hold(&a, true);
    lock.hold(&b, true);
    // A repeated hold by the same holder is not counted twice, so the single release on the next
    // line is enough to drop it. The lock is still held afterwards because of the other holder.
    lock.hold(&a, true);
    lock.hold(&a, false);
    EXPECT_TRUE(lock.held());
    lock.hold(&b, false);
    EXPECT_FALSE(lock.held());
    // Five calls lead to two requests, one when the first holder arrives and one when the last
    // leaves.
    EXPECT_EQ(requests, QList<bool>({true, false}));
}

}  // namespace phone_calls_test
}  // namespace tarvex
