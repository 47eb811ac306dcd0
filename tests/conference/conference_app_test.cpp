// Meetings through the application's own screens, against the real core: the host opens the
// Conferences tab, creates a room with a waiting room in the room form and starts it from its
// card; a second installation (a child process) joins by the room's id in the join dialog, waits
// in the lobby until the host admits it from the meeting panel, and both chat; the host's
// "End meeting" returns the guest to the room list.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "binding/web_rtc.h"
#include "bridge/api/identity.h"
#include "free_udp_port.h"
#include "media/media_extension.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/server_strip.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "ui/conference/conference_dashboard.h"
#include "ui/conference/meeting_panel.h"
#include "ui/voice/voice_icon_button.h"

namespace tarvex {
namespace {

using testing::awaitTask;
using testing::buttonNamed;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;

constexpr char kRootVariable[] = "TARVEX_CONF_E2E_ROOT";
const QString kHello = QStringLiteral("hello from the guest");
const QString kWelcome = QStringLiteral("welcome in");

void startMedia() {
    static const bool installed = (media::installMediaExtension(), true);
    Q_UNUSED(installed);
    static media::MediaEngineHost host(media::EngineChannels::instance());
    awaitTask(media::WebRTC::initialize({{QStringLiteral("iceLoopbackOnly"), true},
                                         {QStringLiteral("audioSource"), QStringLiteral("test")},
                                         {QStringLiteral("videoSource"), QStringLiteral("test")},
                                         {QStringLiteral("audioSink"), QStringLiteral("fake")}}));
}

ConferenceDashboard* openConferences(RunningShell& shell) {
    emit shell.app->shell()->serverStrip()->conferencesClicked();
    ConferenceDashboard* dashboard = nullptr;
    EXPECT_TRUE(
        waitUntil([&] { return (dashboard = shell.window.findChild<ConferenceDashboard*>()) != nullptr; }));
    return dashboard;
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

TEST(ConferenceEndToEnd, DISABLED_AHostCreatesAndStartsARoomAndAGuestJoinsThroughTheLobby) {
    if (qEnvironmentVariableIsSet(kRootVariable))
        GTEST_SKIP() << "the other installation runs the guest case";
    QTemporaryDir root;
    startMedia();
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
    EXPECT_TRUE(create->isInteractive());
    click(create);
    ASSERT_TRUE(waitUntil([&] { return conf.state().rooms.size() == 1; }, 30000));
    const ConferenceRoom room = conf.state().rooms.front();
    EXPECT_TRUE(room.waitingRoom);
    ASSERT_TRUE(waitUntil([&] { return dashboard->findChild<QWidget*>("roomCard") != nullptr; }));

    click(buttonNamed(dashboard->findChild<QWidget*>("roomCard"), "startMeeting"));
    ASSERT_TRUE(waitUntil([&] { return dashboard->viewKey() == "call-" + room.confId; }, 30000));
    EXPECT_TRUE(conf.state().isHost);

    writeNote(root.filePath("a.txt"), {QString::number(port), room.confId});
    QProcess guest;
    testing::startOtherInstallation(guest, kRootVariable, root.path(),
                                    "ConferenceEndToEnd.TheJoiningInstallation");
    ASSERT_TRUE(guest.waitForStarted());

    // The request opens the meeting panel by itself; the host admits from it.
    QWidget* admit = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            admit = dashboard->findChild<VoiceIconButton*>("admitButton");
            return admit != nullptr || guest.state() == QProcess::NotRunning;
        },
        120000));
    ASSERT_EQ(guest.state(), QProcess::Running) << "the other installation gave up";
    EXPECT_TRUE(dashboard->findChild<MeetingDrawer*>()->isOpen());
    click(admit);
    ASSERT_TRUE(waitUntil([&] { return conf.state().waiting.empty(); }));

    ASSERT_TRUE(waitUntil([&] { return chatHolds(shell.state, room.confId, kHello); }, 90000));
    awaitTask(shell.state.channelChatProvider().sendMessage(conferenceServerId(room.confId),
                                                            kConferenceChannelId, kWelcome));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("b-chat")); }, 90000));

    click(buttonNamed(dashboard, "endMeeting"));
    ASSERT_TRUE(waitUntil([&] { return dashboard->viewKey() == "rooms"; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return guest.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(guest.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(guest.exitCode(), 0);
}

// The guest, run by the case above in a child process.
TEST(ConferenceEndToEnd, TheJoiningInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by AHostCreatesAndStartsARoomAndAGuestJoinsThroughTheLobby";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 2);
    const QString confId = a[1];
    startMedia();
    testing::prepareLoopbackInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[0]);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    ConferenceNotifier& conf = shell.state.conferenceProvider();

    ConferenceDashboard* dashboard = openConferences(shell);
    ASSERT_TRUE(dashboard);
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
    ASSERT_TRUE(waitUntil([&] { return dashboard->viewKey() == "lobby-" + confId; }));

    // The host's lobby information names the host; its admission brings the call view.
    ASSERT_TRUE(waitUntil([&] { return dashboard->viewKey() == "call-" + confId; }, 120000));
    EXPECT_FALSE(conf.state().isHost);
    awaitTask(shell.state.channelChatProvider().sendMessage(conferenceServerId(confId), kConferenceChannelId,
                                                            kHello));
    ASSERT_TRUE(waitUntil([&] { return chatHolds(shell.state, confId, kWelcome); }, 90000));
    writeNote(root.filePath("b-chat"), {});

    // The host ends the meeting: back to the room list.
    ASSERT_TRUE(waitUntil([&] { return dashboard->viewKey() == "rooms"; }, 90000));
    EXPECT_FALSE(conf.state().activeConfId);
}

}  // namespace
}  // namespace tarvex
