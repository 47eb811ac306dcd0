// Meetings through the application's own screens, against the real core, with three
// installations (the host here, two guests in child processes). The host opens the Conferences
// tab, creates a room with a waiting room and an access code in the room form, starts it from
// its card and copies its invite link. One guest joins by the room's id in the join dialog, the
// other opens the host's link inside the application (the deep-link road, "Join Conference?");
// both are refused for a missing or wrong code, retry with the code and wait in the lobby until
// the host admits them from the meeting panel; the guests call the meeting by its room's name, as
// the host does. Everyone's meeting chat reaches everyone; the host
// removes one guest and ends the meeting for the other.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "binding/web_rtc.h"
#include "bridge/api/identity.h"
#include "free_udp_port.h"
#include "media/media_extension.h"
#include "note_file.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "root/deep_link_binding.h"
#include "shell/strip/server_strip.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/message_text_layout.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/chat/text/tarvex_link.h"
#include "ui/components/tarvex_toast.h"
#include "ui/conference/conference_dashboard.h"
#include "ui/conference/conference_rules.h"
#include "ui/conference/meeting_panel.h"
#include "ui/conference/vc_chat_overlay.h"
#include "ui/voice/voice_icon_button.h"

namespace tarvex {
namespace conference_app_test {

using testing::awaitTask;
using testing::buttonNamed;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_CONF_E2E_ROOT";
constexpr char kRoleVariable[] = "TARVEX_CONF_E2E_ROLE";
const QString kCode = QStringLiteral("4711");
const QString kFromB = QStringLiteral("hello from the first guest");
const QString kFromHost = QStringLiteral("welcome in");

// The media engine of this installation, held by the case so that it stops before the process
// exits (a meeting's key work must not outlive the libraries' own exit handlers).
std::unique_ptr<media::MediaEngineHost> startMedia() {
    static const bool installed = (media::installMediaExtension(), true);
    Q_UNUSED(installed);
    auto host = std::make_unique<media::MediaEngineHost>(media::EngineChannels::instance());
    awaitTask(media::WebRTC::initialize({{QStringLiteral("iceLoopbackOnly"), true},
                                         {QStringLiteral("audioSource"), QStringLiteral("test")},
                                         {QStringLiteral("videoSource"), QStringLiteral("test")},
                                         {QStringLiteral("audioSink"), QStringLiteral("fake")}}));
    return host;
}

ConferenceDashboard* findDashboard(RunningShell& shell) {
    ConferenceDashboard* dashboard = nullptr;
    EXPECT_TRUE(
        waitUntil([&] { return (dashboard = shell.window.findChild<ConferenceDashboard*>()) != nullptr; }));
    return dashboard;
}

ConferenceDashboard* openConferences(RunningShell& shell) {
    emit shell.app->shell()->serverStrip()->conferencesClicked();
    return findDashboard(shell);
}

bool chatHolds(AppState& state, const QString& confId, const QString& text) {
    for (const auto& m : state.channelChatProvider().state().messages(
             ChannelChatNotifier::key(conferenceServerId(confId), kConferenceChannelId)))
        if (m.text == text) return true;
    return false;
}

void click(QWidget* widget) {
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

bool toastSays(const QString& text) {
    return TarvexToast::current() && TarvexToast::current()->accessibleName() == text;
}

TarvexButton* buttonLabelled(QWidget* root, const QString& label) {
    for (auto* button : root->findChildren<TarvexButton*>())
        if (button->label() == label) return button;
    return nullptr;
}

// Writes `text` in the meeting chat beside the participants and sends it with Enter; the hint
// names the meeting, and the chat's header says it is not stored and shows no connection badge.
void writeInMeeting(ConferenceDashboard* dashboard, const QString& title, const QString& text) {
    ChatComposer* composer = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto* chat = dashboard->findChild<VcChatOverlay*>();
        return chat && (composer = chat->findChild<ChatComposer*>()) != nullptr;
    }));
    EXPECT_TRUE(dashboard->findChild<VcChatOverlay*>()->isPinned());
    EXPECT_EQ(composer->placeholderText(), QStringLiteral("Message..."));
    // Where the chat shows (beside a guest's call), its hint fits on one line.
    if (composer->editor()->isVisible()) {
        EXPECT_TRUE(shownOnScreen(composer->editor()));
    }
    auto* header = dashboard->findChild<ChannelPaneHeader*>();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->nameText(), title);
    EXPECT_FALSE(RunningShell::shows(header, QStringLiteral("Offline")));
    EXPECT_TRUE(RunningShell::shows(header, QStringLiteral("Ephemeral")));
    composer->editor()->setFocus();
    QTest::keyClicks(composer->editor(), text);
    QTest::keyClick(composer->editor(), Qt::Key_Return);
}

// From the join request on: refused without the code (or with a wrong one), let into the lobby
// with the right one, then the host's admission brings the call view.
void getInWithTheCode(RunningShell& shell, ConferenceDashboard* dashboard, const QString& confId) {
    ConferenceNotifier& conf = shell.state.conferenceProvider();
    const auto deniedForTheCode = [&](const char* reason) {
        return waitUntil([&] { return dashboard->viewKey() == "denied-" + confId; }, 60000) &&
               conf.state().denyReason == QLatin1String(reason);
    };
    // A guest who typed no code is asked for one; only a typed one can be wrong.
    const auto retryWith = [&](const QString& code, const char* heard) {
        // The denial view shown now (the one before may not be deleted yet).
        QLabel* heading = nullptr;
        waitUntil([&] {
            for (auto* label : dashboard->findChildren<QLabel*>("deniedHeading"))
                if (label->isVisible() && label->text() == QLatin1String(heard)) heading = label;
            return heading != nullptr;
        });
        ASSERT_TRUE(heading) << heard;
        EXPECT_TRUE(shownOnScreen(heading));
        EXPECT_EQ(heading->text(), QLatin1String(heard));
        click(buttonNamed(dashboard, "enterAccessCode"));
        TarvexDialogRoute* prompt = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (prompt = shell.openRoute("Access Code")) != nullptr; }));
        // "Join" with an empty field keeps the prompt open.
        click(buttonNamed(prompt, "accessCodeSubmit"));
        EXPECT_FALSE(prompt->isClosing());
        prompt->findChild<TarvexTextField*>("accessCodeInput")->setText(code);
        click(buttonNamed(prompt, "accessCodeSubmit"));
        EXPECT_EQ(conf.state().lobbyStatus, ConferenceLobbyStatus::waiting);
    };
    ASSERT_TRUE(deniedForTheCode("code_required"));
    retryWith(QStringLiteral("0000"), "This meeting needs an access code");
    ASSERT_TRUE(deniedForTheCode("wrong_code"));
    retryWith(kCode, "Wrong access code");
    ASSERT_TRUE(waitUntil([&] { return dashboard->viewKey() == "lobby-" + confId; }));
    // The lobby names the meeting as its host does.
    ASSERT_TRUE(waitUntil([&] { return conf.state().title == QStringLiteral("Standup"); }, 60000));
    EXPECT_EQ(lobbyHeading(conf.state()), QStringLiteral("You're in the waiting room for Standup"));
    ASSERT_TRUE(waitUntil([&] { return dashboard->viewKey() == "call-" + confId; }, 120000));
    EXPECT_FALSE(conf.state().isHost);
    // So does the call view's title, on screen.
    QLabel* title = nullptr;
    waitUntil([&] {
        for (auto* label : dashboard->findChildren<QLabel*>("meetingTitle"))
            if (label->isVisible() && shownOnScreen(label)) title = label;
        return title != nullptr;
    });
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Standup"));
}

TEST(ConferenceEndToEnd, AHostCreatesAndStartsARoomAndGuestsJoinThroughTheLobby) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installations run the guests";
    QTemporaryDir root;
    const auto engine = startMedia();
    const quint16 port = testing::freeUdpPort();
    testing::prepareLoopbackInstallation(root.filePath("a"), port, QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    ConferenceNotifier& conf = shell.state.conferenceProvider();

    ConferenceDashboard* dashboard = openConferences(shell);
    ASSERT_TRUE(dashboard);
    ASSERT_TRUE(waitUntil([&] { return conf.state().roomsLoaded; }));
    EXPECT_TRUE(dashboard->findChild<QWidget*>("conferenceEmpty"));
    click(buttonNamed(dashboard, "createRoom"));
    TarvexDialogRoute* form = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (form = shell.openRoute("Room name")) != nullptr; }));
    // An empty name keeps "Create" disabled.
    TarvexButton* create = buttonNamed(form, "roomFormSubmit");
    ASSERT_TRUE(create);
    EXPECT_FALSE(create->isInteractive());
    form->findChild<TarvexTextField*>("roomName")->setText("Standup");
    form->findChild<TarvexTextField*>("accessCode")->setText(kCode);
    EXPECT_TRUE(create->isInteractive());
    click(create);
    ASSERT_TRUE(waitUntil([&] { return conf.state().rooms.size() == 1; }, 30000));
    const ConferenceRoom room = conf.state().rooms.front();
    EXPECT_TRUE(room.waitingRoom);
    EXPECT_TRUE(room.hasAccessCode);
    ASSERT_TRUE(waitUntil([&] { return dashboard->findChild<QWidget*>("roomCard") != nullptr; }));

    click(buttonNamed(dashboard->findChild<QWidget*>("roomCard"), "startMeeting"));
    ASSERT_TRUE(waitUntil([&] { return dashboard->viewKey() == "call-" + room.confId; }, 30000));
    EXPECT_TRUE(conf.state().isHost);
    // The host hands out the meeting's web invite link.
    QApplication::clipboard()->clear();
    click(buttonNamed(dashboard, "callCopyLink"));
    const QString link = QApplication::clipboard()->text();
    EXPECT_EQ(link, webConferenceInviteLink(room.confId));
    EXPECT_TRUE(toastSays(QStringLiteral("Invite link copied")));

    writeNote(root.filePath("a.txt"), {QString::number(port), room.confId, link});
    QProcess b, c;
    const QString guest = QStringLiteral("ConferenceEndToEnd.AGuestInstallation");
    // Each guest takes its role from this process's environment when it starts.
    qputenv(kRoleVariable, "b");
    testing::startOtherInstallation(b, kRootVariable, root.path(), guest);
    qputenv(kRoleVariable, "c");
    testing::startOtherInstallation(c, kRootVariable, root.path(), guest);
    qunsetenv(kRoleVariable);
    ASSERT_TRUE(b.waitForStarted());
    ASSERT_TRUE(c.waitForStarted());
    const auto guestsRun = [&] { return b.state() == QProcess::Running && c.state() == QProcess::Running; };
    const auto howTheyEnded = [&] {
        const auto one = [](QProcess& p) {
            if (p.state() == QProcess::Running) return QStringLiteral("running");
            return p.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                         : QStringLiteral("exited with %1").arg(p.exitCode());
        };
        return QStringLiteral("first guest %1, second guest %2").arg(one(b), one(c)).toStdString();
    };

    // Each request opens the meeting panel by itself; the host admits from it.
    for (int admitted = 0; admitted < 2; ++admitted) {
        QWidget* admit = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                admit = dashboard->findChild<VoiceIconButton*>("admitButton");
                return admit != nullptr || !guestsRun();
            },
            180000));
        ASSERT_TRUE(guestsRun()) << howTheyEnded();
        EXPECT_TRUE(dashboard->findChild<MeetingDrawer*>()->isOpen());
        click(admit);
        ASSERT_TRUE(waitUntil([&] { return conf.state().waiting.empty(); }));
    }

    ASSERT_TRUE(
        waitUntil([&] { return chatHolds(shell.state, room.confId, kFromB) || !guestsRun(); }, 120000));
    ASSERT_TRUE(guestsRun()) << howTheyEnded();
    writeInMeeting(dashboard, QStringLiteral("Standup"), kFromHost);
    ASSERT_TRUE(waitUntil([&] { return chatHolds(shell.state, room.confId, kFromHost); }));
    ASSERT_TRUE(waitUntil(
        [&] {
            return (QFile::exists(root.filePath("b-chat")) && QFile::exists(root.filePath("c-chat"))) ||
                   !guestsRun();
        },
        120000));
    ASSERT_TRUE(guestsRun()) << howTheyEnded();

    // The host removes the second guest from the panel, after the confirmation.
    const QString cId = readNote(root.filePath("c-id")).value(0);
    ASSERT_FALSE(cId.isEmpty());
    QWidget* row = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto* r : dashboard->findChildren<QWidget*>("participantRow"))
                if (shell.state.peerDirectory().identityOf(r->property("peerId").toString()) == cId) row = r;
            return row != nullptr;
        },
        60000));
    click(row->findChild<VoiceIconButton*>("removeButton"));
    TarvexDialogRoute* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = shell.openRoute("Remove from meeting?")) != nullptr; }));
    click(buttonNamed(confirm, "confirmRemove"));
    ASSERT_TRUE(waitUntil([&] { return c.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(c.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(c.exitCode(), 0);

    click(buttonNamed(dashboard, "endMeeting"));
    ASSERT_TRUE(waitUntil([&] { return dashboard->viewKey() == "rooms"; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return b.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(b.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(b.exitCode(), 0);
}

// A guest, run by the case above in a child process: "b" joins by the id in the join dialog, "c"
// opens the host's link inside the application.
TEST(ConferenceEndToEnd, AGuestInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by AHostCreatesAndStartsARoomAndGuestsJoinThroughTheLobby";
    const bool byLink = qEnvironmentVariable(kRoleVariable) == QLatin1String("c");
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 3);
    const QString confId = a[1];
    const auto engine = startMedia();
    testing::prepareLoopbackInstallation(root.filePath(byLink ? "c" : "b"), testing::freeUdpPort(),
                                         "127.0.0.1:" + a[0]);
    DeepLinkService links;
    bool ready = false;
    RunningShell shell(testing::loopbackHost(), [&](RunningShell& s) {
        bindDeepLinks(links, *s.app, s.state, []() -> QCoro::Task<void> { co_return; }, {});
        QObject::connect(s.app, &TarvexApp::startupFinished, [&] { ready = true; });
    });
    ASSERT_TRUE(waitUntil([&] { return shell.settled() && ready; }, 60000));
    ConferenceNotifier& conf = shell.state.conferenceProvider();

    ConferenceDashboard* dashboard = nullptr;
    if (byLink) {
        writeNote(root.filePath("c-id"), {shell.state.identityProvider().state().ownId()});
        // A click on the link in a message: the application's own deep-link road.
        ASSERT_TRUE(openMessageLink(a[2]));
        TarvexDialogRoute* ask = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (ask = shell.openRoute("Join Conference?")) != nullptr; }));
        // The room's id in one line (elided when long, whole in its tooltip).
        const auto lines = ask->findChildren<QLabel*>();
        EXPECT_TRUE(
            std::any_of(lines.begin(), lines.end(), [&](QLabel* l) { return l->toolTip() == confId; }));
        click(buttonLabelled(ask, QStringLiteral("Join")));
        dashboard = findDashboard(shell);
        ASSERT_TRUE(dashboard);
    } else {
        dashboard = openConferences(shell);
        ASSERT_TRUE(dashboard);
        ASSERT_TRUE(waitUntil([&] { return conf.state().roomsLoaded; }));
        click(buttonNamed(dashboard, "joinMeeting"));
        TarvexDialogRoute* join = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (join = shell.openRoute("Join a Meeting")) != nullptr; }));
        auto* input = join->findChild<TarvexTextField*>("joinInput");
        // A link of another kind is refused in the dialog.
        input->setText("tarvex://join?server=abc");
        click(buttonNamed(join, "joinSubmit"));
        EXPECT_EQ(input->errorText(), QStringLiteral("That's a server invite, not a meeting link"));
        input->setText(confId);
        click(buttonNamed(join, "joinSubmit"));
    }
    getInWithTheCode(shell, dashboard, confId);
    // One name for the meeting: the guest calls it what its host does.
    const QString title = QStringLiteral("Standup");

    // The chat is not stored: the first line goes out once all three are in the meeting.
    const auto inMeeting = [&] {
        const auto* channels =
            shell.state.voiceChannelProvider().state().participants.find(conferenceServerId(confId));
        const PeerSet* members = channels ? channels->find(kConferenceChannelId) : nullptr;
        return members ? members->size() : 0;
    };
    if (!byLink) {
        ASSERT_TRUE(waitUntil([&] { return inMeeting() == 3; }, 120000));
        writeInMeeting(dashboard, title, kFromB);
    }
    ASSERT_TRUE(waitUntil(
        [&] { return chatHolds(shell.state, confId, kFromB) && chatHolds(shell.state, confId, kFromHost); },
        120000));
    if (byLink) {
        writeNote(root.filePath("c-chat"), {});
        // The host removes this guest.
        ASSERT_TRUE(waitUntil([&] { return dashboard->viewKey() == "rooms"; }, 120000));
        EXPECT_TRUE(toastSays(QStringLiteral("You were removed from the meeting")));
    } else {
        writeNote(root.filePath("b-chat"), {});
        // The host ends the meeting: back to the room list.
        ASSERT_TRUE(waitUntil([&] { return dashboard->viewKey() == "rooms"; }, 180000));
        EXPECT_TRUE(toastSays(QStringLiteral("Meeting ended")));
    }
    EXPECT_FALSE(conf.state().activeConfId);
    EXPECT_FALSE(chatHolds(shell.state, confId, kFromHost));
}

}  // namespace conference_app_test
}  // namespace tarvex
