// Calls, a voice channel and a meeting in the phone layout, at 420 x 800, between two installations
// with media engines on loopback (this process runs A in the phone layout; B, on the desktop, is a
// child process: one bridge and one engine per process). A rings B from the conversation page's
// header and the call page slides up; B answers from its incoming-call card; A hears B's test tone,
// turns its camera on (the own picture fills the page, which keeps the screen awake), sees B's
// camera take the page with its own in the corner and picks its own again in the source switcher;
// it minimises the page to the pill, where the conversation's call strip says the call runs and
// opens the page again, as the header's voice button does (the video one is inert meanwhile); a
// finger pulls the page down 1:1, a short pull springs back and a long one minimises it, and A
// hangs up from the pill. B rings back: A answers from its incoming-call card, the call page opens
// by itself, and A hangs up there. A rings B with the header's video button: a video call, whose
// camera comes on once it runs. Then A
// joins B's voice channel from the channel tree, where B sits: the voice page shows both, it goes
// to the pill when minimised and the pill opens it again, and A leaves from the page. Last, A asks
// to join B's meeting, waits in the lobby, is admitted by B and lands on the meeting's voice page.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "binding/rtc_peer_connection_native.h"
#include "bridge/api/crdt.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/calls/call_binding.h"
#include "shell/calls/incoming_call_overlay.h"
#include "shell/shell_binding.h"
#include "test_engine.h"
#include "app/services/screen_wake_lock.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/chat/panes/inline_call_panel.h"
#include "ui/phone/calls/mobile_call_pills.h"
#include "ui/phone/calls/mobile_call_screen.h"
#include "ui/phone/calls/mobile_call_visuals.h"
#include "ui/phone/calls/mobile_conferences_route.h"
#include "ui/phone/calls/mobile_sheet_drag_to_minimize.h"
#include "ui/phone/calls/mobile_voice_channel_route.h"
#include "ui/phone/mobile_chats_tab.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/mobile_shell.h"
#include "ui/chat/panes/header_button.h"
#include "ui/chat/panes/pane_headers.h"
#include "voice_steps.h"

namespace tarvex {
namespace phone_calls_end_to_end_test {

using testing::awaitTask;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_PHONE_CALLS_E2E_ROOT";

MobileShell* phoneOf(RunningShell& shell) {
    return qobject_cast<MobileShell*>(shell.app->shell()->phoneShell());
}

// The classes of the pages on the stack, bottom first, for a failure's message.
std::string pageNames(MobileShell* phone) {
    QStringList names;
    for (QWidget* page : phone->navigator()->pages())
        names << (page ? QString::fromLatin1(page->metaObject()->className()) : QStringLiteral("gone"));
    return names.join(QStringLiteral(", ")).toStdString();
}

template <typename T>
T* topPage(MobileShell* phone) {
    return qobject_cast<T*>(phone->navigator()->top());
}

// The loudest audio this side's call connection has decoded so far.
double callAudioLevel(RunningShell& shell) {
    CallMedia* callMedia = shell.state.callProvider().voiceService();
    media::RTCPeerConnectionNative* pc = callMedia ? callMedia->connection() : nullptr;
    if (!pc) return 0;
    double level = 0;
    try {
        for (const auto& entry : awaitTask(pc->getStats()))
            if (entry.type == QLatin1String("inbound-rtp") &&
                entry.values.value(QStringLiteral("kind")).toString() == QLatin1String("audio"))
                level = std::max(level, entry.values.value(QStringLiteral("audioLevel")).toDouble());
    } catch (const std::exception&) {
    }
    return level;
}

bool waitForFile(const QDir& root, const char* name, QProcess& other, int ms = 90000) {
    return waitUntil(
               [&] { return QFile::exists(root.filePath(name)) || other.state() == QProcess::NotRunning; },
               ms) &&
           QFile::exists(root.filePath(name));
}

TEST(PhoneCallsEndToEnd, ACallAVoiceChannelAndAMeetingRunOnThePhonePages) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    QTemporaryDir rootDir;
    const QDir root(rootDir.path());
    const quint16 port = testing::freeUdpPort();
    const QString ownId = testing::prepareVoiceInstallation(root.filePath("a"), port, {});
    RunningShell shell(testing::loopbackHost());
    const testing::LinksClosedAtEnd links{shell};
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    writeNote(root.filePath("a.txt"), {ownId, QString::number(port)});
    QProcess other;
    testing::startOtherInstallation(other, kRootVariable, root.path(),
                                    "PhoneCallsEndToEnd.TheOtherInstallation");
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_TRUE(waitForFile(root, "b.txt", other)) << "the other installation gave up";
    const QStringList b = readNote(root.filePath("b.txt"));
    ASSERT_EQ(b.size(), 3);
    const QString bId = b[0], serverId = b[1], channelId = b[2];
    ASSERT_TRUE(testing::befriend(shell, bId));

    shell.window.setMinimumSize(360, 500);
    shell.window.resize(420, 800);
    MobileShell* phone = phoneOf(shell);
    ASSERT_TRUE(waitUntil([&] { return shell.app->shell()->showsPhoneShell(); }));

    // ---- the call, rung from the conversation page's header ----
    shell.app->binding()->openDmConversation(bId);
    DmPaneHeader* header = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        header = phone->conversationPage() ? phone->conversationPage()->findChild<DmPaneHeader*>() : nullptr;
        return header && shownOnScreen(header->voiceButton()) && shownOnScreen(header->videoButton()) &&
               header->videoButton()->isActive();
    }));
    HeaderButton* callButton = header->voiceButton();
    EXPECT_EQ(callButton->accessibleName(), "Start voice call");
    EXPECT_EQ(header->videoButton()->accessibleName(), "Start video call");
    QTest::mouseClick(callButton, Qt::LeftButton);
    MobileCallScreen* callPage = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (callPage = topPage<MobileCallScreen>(phone)) != nullptr; }));
    EXPECT_EQ(phone->navigator()->topName(), "call-screen");
    ASSERT_TRUE(waitUntil([&] { return shell.state.callProvider().state().status != CallStatus::idle; }));
    EXPECT_EQ(callPage->titleText(), shell.state.peerDirectory().displayNameFor(bId));
    // Under the page, the conversation's call strip follows the call as it rings out.
    const QString bName = shell.state.peerDirectory().displayNameFor(bId);
    QWidget* callStrip = phone->conversationPage()->findChild<QWidget*>("callStatusStrip");
    ASSERT_TRUE(callStrip);
    if (shell.state.callProvider().state().status == CallStatus::ringing) {
        EXPECT_EQ(callStrip->accessibleName(), "Calling " + bName + "...");
    }
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.callProvider().state().status == CallStatus::active; }, 90000))
        << "B did not answer";
    ASSERT_TRUE(waitUntil([&] { return callPage->statusText().contains(':'); }));
    EXPECT_TRUE(waitUntil([&] { return callAudioLevel(shell) > 0.01; }, 30000)) << "no audio from B";
    ASSERT_TRUE(waitUntil([&] { return callPage->geometry() == phone->rect(); }));
    for (const char* role : {"mute", "deafen", "route", "camera", "share", "hangUp"})
        EXPECT_TRUE(shownOnScreen(callPage->control(role)))
            << role << shownOnScreen(callPage->control(role)).message();
    EXPECT_TRUE(shownOnScreen(callPage->avatars()));
    callPage->grab().save(root.filePath("phone-call.png"));
    if (const QByteArray shots = qgetenv("TARVEX_SCREENSHOT_DIR"); !shots.isEmpty())
        callPage->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath("phone-call.png"));

    // The own camera from the page: it fills the area once its picture runs, and the screen stays on.
    EXPECT_FALSE(shell.state.callProvider().state().isVideoCall);
    QTest::mouseClick(callPage->control("camera"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return callPage->gateChoice() == VideoGateChoice::localCam; }, 30000));
    EXPECT_TRUE(callPage->keepsAwake());
    EXPECT_TRUE(ScreenWakeLock::instance().held());
    EXPECT_EQ(callPage->ownPicture(), nullptr);
    EXPECT_EQ(callPage->sourceSwitcher(), nullptr);
    ASSERT_TRUE(callPage->control("flip"));
    EXPECT_TRUE(shownOnScreen(callPage->control("flip")));
    // B's camera takes the area with the own camera in the corner, and the switcher lists both.
    writeNote(root.filePath("a-camera-on"), {});
    ASSERT_TRUE(waitUntil([&] { return callPage->gateChoice() == VideoGateChoice::remoteCam; }, 60000))
        << "B's camera did not arrive";
    EXPECT_TRUE(callPage->lastGateLine().contains("remoteFull=true"));
    ASSERT_TRUE(callPage->ownPicture() && callPage->sourceSwitcher());
    EXPECT_TRUE(shownOnScreen(callPage->ownPicture())) << shownOnScreen(callPage->ownPicture()).message();
    const QList<QWidget*> chips = static_cast<MobileSourceSwitchPill*>(callPage->sourceSwitcher())->chips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0]->accessibleName(), "Camera: You");
    QTest::mouseClick(chips[0], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return callPage->gateChoice() == VideoGateChoice::localCam; }));
    EXPECT_EQ(callPage->ownPicture(), nullptr) << "the own camera fills the area, no corner picture";
    shell.state.focusedDmSourceProvider().set(kNoFocusedSource);
    QTest::mouseClick(callPage->control("camera"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !shell.state.callProvider().state().isVideoEnabled; }, 30000));

    // Minimised, the conversation page's pill stands for the call; the header opens the page again.
    QTest::mouseClick(callPage->minimiseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->top() == phone->conversationPage(); }));
    auto* pill = phone->conversationPage()->findChild<MobileActiveCallPill*>();
    ASSERT_TRUE(pill);
    ASSERT_TRUE(waitUntil([&] { return pill->shown() && shownOnScreen(pill); }))
        << shownOnScreen(pill).message();
    EXPECT_TRUE(pill->text().contains(':'));
    // The conversation's call strip says the call runs, and a tap on it opens the page again.
    EXPECT_EQ(callStrip->accessibleName(), "In call with " + bName);
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(callStrip)); }))
        << shownOnScreen(callStrip).message();
    QTest::mouseClick(callStrip, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return (callPage = topPage<MobileCallScreen>(phone)) != nullptr; }));
    EXPECT_EQ(phone->navigator()->topName(), "call-screen");
    EXPECT_EQ(shell.state.callProvider().state().status, CallStatus::active);
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->settled(callPage); }));
    QTest::mouseClick(callPage->minimiseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->top() == phone->conversationPage(); }));
    // The pill alone stands for the call: the desktop's call panel does not show on the page.
    for (auto* panel : phone->conversationPage()->findChildren<InlineCallPanelSlider*>())
        EXPECT_FALSE(panel->isVisible());
    // The header's voice button, in the success colour while the call runs, opens the page again;
    // the video button is inert meanwhile.
    EXPECT_FALSE(header->videoButton()->isActive());
    EXPECT_EQ(callButton->accessibleName(), "In call");
    QTest::mouseClick(callButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return (callPage = topPage<MobileCallScreen>(phone)) != nullptr; }));
    EXPECT_EQ(shell.state.callProvider().state().status, CallStatus::active) << "reopening rings nothing new";
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->settled(callPage); }));
    // A finger pulls the page down 1:1; let go at three quarters it springs back, lower it closes.
    MobileSheetDragToMinimize* drag = callPage->dragWrapper();
    const auto pull = [&](int by) {
        const QPoint start = drag->mapToGlobal(QPoint(drag->width() / 2, drag->height() / 3));
        QTest::mousePress(drag, Qt::LeftButton, {}, drag->mapFromGlobal(start));
        QTest::mouseMove(drag, drag->mapFromGlobal(start + QPoint(0, by)));
        const int moved = callPage->mapTo(phone, QPoint(0, 0)).y();
        // Held still before the release: no fling.
        QTest::qWait(120);
        QTest::mouseMove(drag, drag->mapFromGlobal(start + QPoint(0, by)));
        QTest::mouseRelease(drag, Qt::LeftButton, {}, drag->mapFromGlobal(start + QPoint(0, by)));
        return moved;
    };
    EXPECT_EQ(pull(200), 200);
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->settled(callPage); })) << "0.75 springs back";
    EXPECT_EQ(callPage->geometry(), phone->rect());
    EXPECT_EQ(pull(300), 300);
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->top() == phone->conversationPage(); }));
    // Hung up from the pill: both calls end.
    ASSERT_TRUE(waitUntil([&] { return pill->shown(); }));
    QTest::mouseClick(pill->endButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.state.callProvider().state().status == CallStatus::idle; }));
    EXPECT_TRUE(waitUntil([&] { return !pill->shown(); }));
    EXPECT_TRUE(waitUntil([&] { return !callStrip->isVisible(); })) << "the ended call's strip stayed";
    ASSERT_TRUE(waitForFile(root, "b-call-ended", other, 60000)) << "B's call did not end";

    // ---- B rings back: answered from the incoming-call card, the call page opens by itself ----
    shell.app->binding()->clearToHome();
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->depth() == 0; })) << pageNames(phone);
    writeNote(root.filePath("a-ring-me"), {});
    IncomingCallOverlay* card = shell.app->calls()->overlay();
    ASSERT_TRUE(waitUntil([&] { return card->isShowing(); }, 90000)) << "B's ring did not arrive";
    EXPECT_EQ(phone->navigator()->depth(), 0) << "a ring alone opens no page";
    ASSERT_TRUE(waitUntil([&] { return shownOnScreen(card->acceptButton()); }))
        << shownOnScreen(card->acceptButton()).message();
    QTest::mouseClick(card->acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return (callPage = topPage<MobileCallScreen>(phone)) != nullptr; }))
        << pageNames(phone);
    EXPECT_EQ(phone->navigator()->topName(), "call-screen");
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->settled(callPage); }));
    EXPECT_TRUE(shownOnScreen(callPage->control("hangUp")))
        << shownOnScreen(callPage->control("hangUp")).message();
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.callProvider().state().status == CallStatus::active; }, 60000));
    EXPECT_EQ(callPage->titleText(), shell.state.peerDirectory().displayNameFor(bId));
    // Answered away from the conversation, the desktop's floating call bar stays down: the page
    // and its pill stand for the call on the phone.
    auto* desktopBar = shell.window.findChild<QWidget*>("activeCallBar");
    ASSERT_TRUE(desktopBar);
    EXPECT_FALSE(desktopBar->isVisible());
    QTest::mouseClick(callPage->control("hangUp"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.state.callProvider().state().status == CallStatus::idle; }));
    EXPECT_TRUE(waitUntil([&] { return topPage<MobileCallScreen>(phone) == nullptr; }))
        << "the ended call's page stayed";
    ASSERT_TRUE(waitForFile(root, "b-ring-ended", other, 60000)) << "B's second call did not end";

    // ---- a video call, rung from the header's video button: the camera comes on once it runs ----
    shell.app->binding()->openDmConversation(bId);
    ASSERT_TRUE(waitUntil([&] {
        header = phone->conversationPage() ? phone->conversationPage()->findChild<DmPaneHeader*>() : nullptr;
        return header && shownOnScreen(header->videoButton()) && header->videoButton()->isActive();
    }));
    writeNote(root.filePath("a-video"), {});
    QTest::mouseClick(header->videoButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return (callPage = topPage<MobileCallScreen>(phone)) != nullptr; }));
    EXPECT_TRUE(shell.state.callProvider().state().isVideoCall);
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.callProvider().state().status == CallStatus::active; }, 90000))
        << "B did not answer the video call";
    EXPECT_TRUE(waitUntil([&] { return shell.state.callProvider().state().isVideoEnabled; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->settled(callPage); }));
    QTest::mouseClick(callPage->control("hangUp"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.state.callProvider().state().status == CallStatus::idle; }));
    ASSERT_TRUE(waitForFile(root, "b-video-ended", other, 60000)) << "B's video call did not end";

    // ---- the voice channel, joined from the channel tree ----
    awaitTask(api::joinServer(serverId.toStdString(), std::nullopt, false));
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.serverListProvider().state().find(serverId) != nullptr; }, 90000));
    ASSERT_TRUE(waitForFile(root, "b-in-voice", other));
    shell.app->binding()->clearToHome();
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->depth() == 0; }));
    MobileChatsTab* chats = phone->chatsTab();
    ASSERT_TRUE(waitUntil([&] { return chats->rowFor("srv-" + serverId) != nullptr; }));
    if (!chats->isExpanded(serverId)) chats->toggleServer(serverId);
    QWidget* channelRow = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            channelRow = chats->rowFor("srv-" + serverId)->findChild<QWidget*>("channel:" + channelId);
            return channelRow && shownOnScreen(channelRow);
        },
        30000));
    QTest::mouseClick(channelRow, Qt::LeftButton);
    MobileVoiceChannelRoute* voicePage = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (voicePage = topPage<MobileVoiceChannelRoute>(phone)) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return voicePage->connected(); }, 30000)) << "the join was not reported";
    EXPECT_EQ(voicePage->titleText(), "# Lounge");
    ASSERT_TRUE(
        waitUntil([&] { return voicePage->avatars() && voicePage->avatars()->avatars().size() == 2; }, 30000))
        << "B is not seen in the channel";
    ASSERT_TRUE(waitUntil([&] { return voicePage->geometry() == phone->rect(); }));
    for (const char* role : {"mute", "deafen", "camera", "leave"})
        EXPECT_TRUE(shownOnScreen(voicePage->control(role))) << role;
    voicePage->grab().save(root.filePath("phone-voice.png"));
    if (const QByteArray shots = qgetenv("TARVEX_SCREENSHOT_DIR"); !shots.isEmpty())
        voicePage->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath("phone-voice.png"));
    QTest::mouseClick(voicePage->minimiseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return topPage<MobileVoiceChannelRoute>(phone) == nullptr; }));
    QWidget* host = phone->navigator()->top() ? phone->navigator()->top() : phone;
    auto* voicePill = host->findChild<MobileVoiceChannelPill*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(voicePill);
    ASSERT_TRUE(waitUntil([&] { return voicePill->shown() && shownOnScreen(voicePill); }))
        << shownOnScreen(voicePill).message();
    EXPECT_EQ(voicePill->title(), "# Lounge");
    voicePill->tapped();
    ASSERT_TRUE(waitUntil([&] { return (voicePage = topPage<MobileVoiceChannelRoute>(phone)) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return voicePage->connected() && voicePage->control("leave"); }));
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->settled(voicePage); }));
    QTest::mouseClick(voicePage->control("leave"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !shell.state.voiceChannelProvider().state().isJoined(); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return topPage<MobileVoiceChannelRoute>(phone) == nullptr; }))
        << "leaving did not close the page";
    writeNote(root.filePath("a-left-voice"), {});

    // ---- the meeting, through the lobby ----
    ASSERT_TRUE(waitForFile(root, "b-meeting.txt", other));
    const QString confId = readNote(root.filePath("b-meeting.txt")).value(0);
    shell.app->binding()->clearToHome();
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->depth() == 0; })) << pageNames(phone);
    ASSERT_TRUE(chats->onConferences);
    chats->onConferences();
    MobileConferencesRoute* conferences = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (conferences = topPage<MobileConferencesRoute>(phone)) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->settled(conferences); }));
    awaitTask(shell.state.conferenceProvider().requestJoin(confId));
    ASSERT_TRUE(waitUntil([&] { return conferences->bodyKind() == "lobby"; }, 30000))
        << conferences->bodyKind().toStdString();
    auto* heading = conferences->body()->findChild<QLabel*>("mobileLobbyHeading");
    ASSERT_TRUE(heading);
    EXPECT_TRUE(shownOnScreen(heading)) << shownOnScreen(heading).message();
    writeNote(root.filePath("a-in-lobby"), {});
    // B admits: the meeting's voice page opens over the conferences page.
    ASSERT_TRUE(
        waitUntil([&] { return (voicePage = topPage<MobileVoiceChannelRoute>(phone)) != nullptr; }, 90000))
        << "not admitted";
    EXPECT_EQ(voicePage->serverId(), conferenceServerId(confId));
    EXPECT_EQ(voicePage->channelId(), "main");
    ASSERT_TRUE(waitUntil([&] { return voicePage->connected(); }, 30000));
    EXPECT_EQ(conferences->bodyKind(), "call");
    QTest::mouseClick(voicePage->control("leave"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return topPage<MobileVoiceChannelRoute>(phone) == nullptr; }, 30000));

    writeNote(root.filePath("a-done"), {});
    ASSERT_TRUE(waitUntil([&] { return other.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(other.exitCode(), 0) << "the other installation failed a step";
}

TEST(PhoneCallsEndToEnd, TheOtherInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by ACallAVoiceChannelAndAMeetingRunOnThePhonePages";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 2);
    const QString phoneId = a[0];
    const QString ownId =
        testing::prepareVoiceInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell(testing::loopbackHost());
    const testing::LinksClosedAtEnd links{shell};
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    const auto [serverId, channelId] = testing::createVoiceChannel();
    writeNote(root.filePath("b.txt"), {ownId, serverId, channelId});
    ASSERT_TRUE(testing::acceptRequestFrom(shell, phoneId));

    // The call: answered from the card, ended by the phone.
    IncomingCallOverlay* overlay = shell.app->calls()->overlay();
    ASSERT_TRUE(waitUntil([&] { return overlay->isShowing(); }, 90000));
    int clicks = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (shell.state.callProvider().state().status != CallStatus::ringing) return true;
            if (overlay->isShowing() && clicks++ % 100 == 0)
                QTest::mouseClick(overlay->acceptButton(), Qt::LeftButton);
            return false;
        },
        30000));
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.callProvider().state().status == CallStatus::active; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-camera-on")); }, 90000));
    awaitTask(shell.state.callProvider().toggleVideo());
    EXPECT_TRUE(shell.state.callProvider().state().isVideoEnabled);
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.callProvider().state().status == CallStatus::idle; }, 120000));
    writeNote(root.filePath("b-call-ended"), {});

    // B rings the phone, which answers from its card and hangs up from the call page.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-ring-me")); }, 90000));
    awaitTask(shell.state.callProvider().startCall(phoneId));
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.callProvider().state().status == CallStatus::active; }, 60000));
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.callProvider().state().status == CallStatus::idle; }, 120000));
    writeNote(root.filePath("b-ring-ended"), {});

    // The phone's video call: answered from the card, ended by the phone.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-video")); }, 90000));
    ASSERT_TRUE(waitUntil([&] { return overlay->isShowing(); }, 90000));
    clicks = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (shell.state.callProvider().state().status != CallStatus::ringing) return true;
            if (overlay->isShowing() && clicks++ % 100 == 0)
                QTest::mouseClick(overlay->acceptButton(), Qt::LeftButton);
            return false;
        },
        30000));
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.callProvider().state().status == CallStatus::idle; }, 120000));
    writeNote(root.filePath("b-video-ended"), {});

    // The voice channel: this side sits in it for the phone to find.
    ASSERT_TRUE(testing::joinFromTheSidebar(shell, serverId, channelId));
    writeNote(root.filePath("b-in-voice"), {});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-left-voice")); }, 180000));
    awaitTask(shell.state.voiceChannelProvider().leaveChannel());

    // The meeting: a room with a waiting room, hosted here; the phone is admitted.
    ConferenceNotifier& conferences = shell.state.conferenceProvider();
    const std::optional<ConferenceRoom> room =
        awaitTask(conferences.createRoom(QString(), QStringLiteral("Standup"), true));
    ASSERT_TRUE(room);
    awaitTask(conferences.startMeeting(*room));
    ASSERT_EQ(conferences.state().lobbyStatus, ConferenceLobbyStatus::inCall);
    writeNote(root.filePath("b-meeting.txt"), {room->confId});
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto& waiting = conferences.state().waiting;
            return std::any_of(waiting.begin(), waiting.end(),
                               [&](const WaitingEntry& e) { return e.peerId == phoneId; });
        },
        90000))
        << "the phone's request did not arrive";
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-in-lobby")); }, 60000));
    awaitTask(conferences.admit(phoneId));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-done")); }, 180000));
    awaitTask(conferences.endMeeting());
}

}  // namespace phone_calls_end_to_end_test
}  // namespace tarvex
