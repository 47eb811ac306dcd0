// A voice channel through the application's own screens, against the real core and the media
// engine of this process (ICE on loopback, a test tone for the microphone, a test pattern for the
// camera): a click on the channel in the sidebar joins it and shows the voice panel, the panel's
// camera button puts the camera on the stage with its controls pill, the panel's record control
// records the channel into the videos folder, and the pill's disconnect button leaves the channel.
// Three installations (this process and two children, each with its own core on loopback) join
// one channel through the sidebar: each hears the other two, sees them speaking, goes on receiving
// their audio once the channel key seals every path, and sees a member's mute; with two cameras
// running, a tap makes one fullscreen and the other stands below it as a thumbnail that takes its
// place when tapped. A member whose program is killed leaves the others' lists within seconds.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "binding/web_rtc.h"
#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "app/media/voice_channels/voice_channel_service.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "test_engine.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/sidebar/channel_tile.h"
#include "shell/frame/main_pane.h"
#include "shell/people/member_panel.h"
#include "shell/shell_binding.h"
#include "shell/tray_binding.h"
#include "app/services/tray_service.h"
#include "ui/common/frame/shell_glyph.h"
#include "shell/sidebar/user_bar.h"
#include "shell/tarvex_shell.h"
#include "ui/chat/panes/header_button.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/components/tarvex_toast.h"
#include "ui/voice/voice_channel_pane.h"
#include "ui/voice/voice_controls_pill.h"
#include "ui/voice/voice_icon_button.h"
#include "voice_steps.h"

namespace tarvex {
namespace voice_end_to_end_test {

using testing::awaitTask;
using testing::joinFromTheSidebar;
using testing::loopbackHost;
using testing::noteAppears;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_VOICE_E2E_ROOT";

// The audio this side takes from `from`: its level as decoded (0 to 1) and the bytes received.
struct Inbound {
    bool connection = false;
    double level = 0;
    qint64 bytes = 0;
};

Inbound inboundFrom(RunningShell& shell, const QString& from) {
    Inbound out;
    auto* service = dynamic_cast<VoiceChannelService*>(shell.state.voiceChannelProvider().session());
    media::RTCPeerConnectionNative* pc = service ? service->pcFor(from) : nullptr;
    if (!pc) return out;
    out.connection = true;
    QList<media::StatsEntry> stats;
    try {
        stats = awaitTask(pc->getStats());
    } catch (const std::exception&) {
        return out;
    }
    for (const auto& entry : stats) {
        if (entry.type != QLatin1String("inbound-rtp") ||
            entry.values.value(QStringLiteral("kind")).toString() != QLatin1String("audio"))
            continue;
        out.level = std::max(out.level, entry.values.value(QStringLiteral("audioLevel")).toDouble());
        out.bytes += entry.values.value(QStringLiteral("bytesReceived")).toLongLong();
    }
    return out;
}

// This side's connection to `from` is up and carries its audio.
bool hears(RunningShell& shell, const QString& from) {
    auto* service = dynamic_cast<VoiceChannelService*>(shell.state.voiceChannelProvider().session());
    media::RTCPeerConnectionNative* pc = service ? service->pcFor(from) : nullptr;
    return pc && pc->connectionState() == media::RTCPeerConnectionState::Connected &&
           inboundFrom(shell, from).level > 0.01;
}

// Every one of `others` is heard above silence and, with its tone, shows as speaking; answers what
// is missing, empty when nothing is.
QString missingFrom(RunningShell& shell, const QStringList& others) {
    for (const QString& other : others) {
        if (!waitUntil([&] { return inboundFrom(shell, other).level > 0.01; }, 60000)) {
            const Inbound in = inboundFrom(shell, other);
            return QStringLiteral("no audio from %1 (connection: %2, bytes received: %3)")
                .arg(other, in.connection ? QStringLiteral("yes") : QStringLiteral("no"))
                .arg(in.bytes);
        }
        if (!waitUntil(
                [&] { return shell.state.voiceChannelProvider().speakingProvider().state().contains(other); },
                30000))
            return other + " does not show speaking";
    }
    return {};
}

// This side's session holds the channel key and has a sealing cryptor on each of its `paths`.
bool sealsEveryPath(RunningShell& shell, std::size_t paths) {
    auto* service = dynamic_cast<VoiceChannelService*>(shell.state.voiceChannelProvider().session());
    return service && service->hasFrameKey() && service->frameCryptorService() &&
           service->frameCryptorService()->senderCount() == paths;
}

// Audio from every one of `others` goes on arriving (its bytes received grow); answers who sends
// nothing, empty when all do.
QString stillSending(RunningShell& shell, const QStringList& others) {
    for (const QString& other : others) {
        const qint64 before = inboundFrom(shell, other).bytes;
        if (!waitUntil([&] { return inboundFrom(shell, other).bytes > before + 4000; }, 30000))
            return QStringLiteral("nothing arrives from %1 under the channel key").arg(other);
    }
    return {};
}

TEST(VoiceEndToEnd, AClickOnAVoiceChannelJoinsItAndThePillsDisconnectLeavesIt) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "a member installation runs here";
    QTemporaryDir root;
    testing::prepareVoiceInstallation(root.filePath("a"), testing::freeUdpPort(), QString());
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));

    const QString serverId = QString::fromStdString(awaitTask(api::createServer("Hangout")));
    const QString channelId = QString::fromStdString(
        awaitTask(api::createChannel(serverId.toStdString(), "Lounge", std::nullopt, "voice")));
    awaitTask(shell.app->binding()->selectServer(serverId));
    ChannelSidebar* sidebar = shell.app->shell()->channelSidebar();
    VoiceChannelTile* tile = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tile = sidebar->voiceTileFor(channelId)) != nullptr; }, 30000));

    // A click on the channel's row joins it: the core confirms, the session starts, the sidebar
    // lists the user inside and the panel shows the channel's name.
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(40, 16));
    VoiceChannelNotifier& vc = shell.state.voiceChannelProvider();
    ASSERT_TRUE(waitUntil([&] { return vc.state().currentChannelId == channelId && vc.session(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return shell.sidebar().participants.value(channelId).size() == 1; }));
    EXPECT_TRUE(shell.sidebar().participants.value(channelId).first().own);
    EXPECT_EQ(shell.sidebar().joinedVoiceChannelId, channelId);
    VoiceChannelPanel* panel = sidebar->voicePanel();
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible() && panel->channelText() == "Lounge"; }));

    // The joined channel is the selected one, and its stage fills the main pane.
    EXPECT_EQ(shell.state.selectedChannelProvider().state(), channelId);
    VoiceChannelPane* stage = nullptr;
    MainPane* main = shell.app->shell()->mainPane();
    ASSERT_TRUE(waitUntil([&] {
        stage = main->content() ? main->content()->findChild<VoiceChannelPane*>() : nullptr;
        if (!stage && main->content()) stage = qobject_cast<VoiceChannelPane*>(main->content());
        return stage != nullptr;
    }));

    // Mute from the panel reaches the holder.
    emit panel->micButton()->clicked();
    EXPECT_TRUE(vc.state().isMuted);

    // The member list stands beside the stage until a camera runs on it; then it makes room.
    MemberPanel* members = shell.app->shell()->memberPanel();
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(members)); })) << shownOnScreen(members);

    // The camera puts the camera grid and the pill on the stage.
    emit panel->cameraButton()->clicked();
    ASSERT_TRUE(waitUntil([&] { return vc.state().isCameraOn && stage->pill(); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return !members->isVisible(); }));
    // A camera chosen in the settings while inside films from then on; the camera stays on.
    awaitTask(shell.state.cameraDeviceProvider().setDevice("second-camera"));
    EXPECT_TRUE(waitUntil([&] { return vc.session()->cameraDevice() == QString("second-camera"); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return vc.state().isCameraOn; }, 10000));

    // The own camera's tile names who it shows over the picture.
    QLabel* name = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        name = stage->findChild<QLabel*>(QStringLiteral("videoTileName"));
        return name && shownOnScreen(name);
    })) << shownOnScreen(name);
    EXPECT_EQ(name->text(), "You");

    // A second after the pointer rests, the pill fades out: it passes through the values between.
    QTest::mouseMove(stage, stage->rect().center());
    const auto opacity = [&] {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(stage->pill()->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    EXPECT_TRUE(waitUntil([&] { return opacity() > 0.05 && opacity() < 0.95; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return opacity() == 0.0; }, 5000));
    QTest::mouseMove(stage, stage->rect().center() + QPoint(5, 5));
    EXPECT_TRUE(waitUntil([&] { return opacity() == 1.0; }, 5000));

    // The panel's record control records the channel into the user's videos folder, and stops.
    {
        QDir(root.path()).mkpath("config");
        QFile dirs(root.filePath("config/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write(QStringLiteral("XDG_VIDEOS_DIR=\"%1/Clips\"\n").arg(root.path()).toUtf8());
        dirs.close();
        const std::optional<QByteArray> configHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME")
                                                         ? std::optional(qgetenv("XDG_CONFIG_HOME"))
                                                         : std::nullopt;
        qputenv("XDG_CONFIG_HOME", root.filePath("config").toUtf8());
        const RecordingNotifier& recording = shell.state.recordingProvider();
        emit panel->recordButton()->clicked();
        ASSERT_TRUE(waitUntil([&] { return recording.state().isMyRecording; }, 15000));
        EXPECT_EQ(recording.state().scope, RecordingScope::voiceChannel);
        EXPECT_EQ(panel->recordButton()->tooltip(), "Stop recording");
        waitUntil([] { return false; }, 1500);
        emit panel->recordButton()->clicked();
        ASSERT_TRUE(waitUntil([&] { return !recording.state().isMyRecording; }, 15000));
        EXPECT_EQ(panel->recordButton()->tooltip(), "Record this call");
        const QFileInfoList files = QDir(root.filePath("Clips/Tarvex Recordings")).entryInfoList(QDir::Files);
        ASSERT_EQ(files.size(), 1);
        EXPECT_GE(files.first().size(), RecordingService::kMinimumBytes);
        if (configHome)
            qputenv("XDG_CONFIG_HOME", *configHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    // Another member starting and stopping a recording of the channel is announced.
    {
        const QString member = QStringLiteral("12D3KooWAnotherMemberOfTheLounge");
        const QString name = shell.state.peerDirectory().displayNameFor(member);
        const auto toastSays = [](const QString& text) {
            // The card paints its text and is sized to it.
            QWidget* card = TarvexToast::current();
            return card && card->accessibleName() == text && shownOnScreen(card);
        };
        shell.state.recordingProvider().onRemoteRecordingStart(member);
        EXPECT_TRUE(waitUntil([&] { return toastSays(name + " started recording the call"); }));
        shell.state.recordingProvider().onRemoteRecordingStop(member);
        EXPECT_TRUE(waitUntil([&] { return toastSays(name + " stopped recording"); }));
    }
    VoiceIconButton* leave = stage->pill()->disconnectButton();
    QTest::mouseClick(leave, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !vc.state().isJoined() && !vc.session(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }));
    EXPECT_TRUE(shell.sidebar().participants.value(channelId).isEmpty());
    // Out of the channel, the member list comes back.
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(members)); })) << shownOnScreen(members);
}

// Leaving a voice channel goes back to the text channel read before it while that channel is still
// there, and to the server's first text channel once it was deleted meanwhile; the main pane shows
// the channel it went back to.
TEST(VoiceEndToEnd, LeavingReturnsToTheTextChannelReadBeforeWhileItExists) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "a member installation runs here";
    QTemporaryDir root;
    testing::prepareVoiceInstallation(root.filePath("a"), testing::freeUdpPort(), QString());
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    const auto [serverId, lounge] = testing::createVoiceChannel();
    const std::string server = serverId.toStdString();
    const QString first = testing::firstTextChannel(serverId);
    ASSERT_FALSE(first.isEmpty());
    VoiceChannelNotifier& vc = shell.state.voiceChannelProvider();
    const auto headerReads = [&](const QString& name) {
        QWidget* content = shell.app->shell()->mainPane()->content();
        auto* header = content ? content->findChild<ChannelPaneHeader*>() : nullptr;
        return header && shownOnScreen(header) && header->nameText().endsWith(name);
    };
    struct Case {
        const char* name;
        bool deletedMeanwhile;
    };
    for (const Case c : {Case{"kept", false}, Case{"deleted", true}}) {
        const QString side = QString::fromStdString(
            awaitTask(api::createChannel(server, std::string("side-") + c.name, std::nullopt, "text")));
        awaitTask(shell.app->binding()->selectServer(serverId));
        ASSERT_TRUE(waitUntil([&] { return shell.state.channelListProvider().state().count(side) > 0; }));
        ChannelTile* tile = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (tile = shell.app->shell()->channelSidebar()->tileFor(side)); }));
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(40, tile->height() / 2));
        ASSERT_TRUE(waitUntil([&] { return headerReads(QStringLiteral("side-") + c.name); })) << c.name;
        ASSERT_TRUE(joinFromTheSidebar(shell, serverId, lounge)) << c.name;
        ASSERT_TRUE(waitUntil([&] { return shell.state.selectedChannelProvider().state() == lounge; }));
        if (c.deletedMeanwhile) {
            awaitTask(api::removeChannel(server, side.toStdString()));
            ASSERT_TRUE(
                waitUntil([&] { return shell.state.channelListProvider().state().count(side) == 0; }));
        }
        awaitTask(vc.leaveChannel());
        ASSERT_TRUE(waitUntil([&] { return !vc.state().isJoined(); }, 30000)) << c.name;
        const QString expected = c.deletedMeanwhile ? first : side;
        EXPECT_TRUE(waitUntil([&] { return shell.state.selectedChannelProvider().state() == expected; }))
            << c.name << ": " << shell.state.selectedChannelProvider().state().value_or("none").toStdString();
        const QString name = c.deletedMeanwhile ? shell.state.channelListProvider().state().at(first).name
                                                : QStringLiteral("side-") + c.name;
        EXPECT_TRUE(waitUntil([&] { return headerReads(name); })) << c.name;
    }
}

// A server's voice channels stand under their own heading after its text channels, and a voice
// channel's chat carries the voice channel's mark where a text channel's has "#".
TEST(VoiceEndToEnd, VoiceChannelsAreListedAndHeadedAsVoiceChannels) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "a member installation runs here";
    QTemporaryDir root;
    testing::prepareVoiceInstallation(root.filePath("a"), testing::freeUdpPort(), QString());
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    const auto [serverId, voiceId] = testing::createVoiceChannel();
    const QString textId = QString::fromStdString(
        awaitTask(api::createChannel(serverId.toStdString(), "chat", std::nullopt, "text")));
    awaitTask(shell.app->binding()->selectServer(serverId));
    ChannelSidebar* sidebar = shell.app->shell()->channelSidebar();
    VoiceChannelTile* voiceTile = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (voiceTile = sidebar->voiceTileFor(voiceId)) != nullptr; }, 30000));
    ChannelTile* textTile = sidebar->tileFor(textId);
    ASSERT_NE(textTile, nullptr);
    // The headings, once the sidebar has slid in.
    QLabel* textHeading = nullptr;
    QLabel* voiceHeading = nullptr;
    const bool headed = waitUntil([&] {
        textHeading = voiceHeading = nullptr;
        for (QLabel* label : sidebar->findChildren<QLabel*>()) {
            if (!label->isVisible()) continue;  // a body being replaced
            if (label->text() == "TEXT CHANNELS") textHeading = label;
            if (label->text() == "VOICE CHANNELS") voiceHeading = label;
        }
        return shownOnScreen(textHeading) && shownOnScreen(voiceHeading);
    });
    ASSERT_TRUE(headed) << shownOnScreen(textHeading) << " " << shownOnScreen(voiceHeading);
    textTile = sidebar->tileFor(textId);
    voiceTile = sidebar->voiceTileFor(voiceId);
    ASSERT_TRUE(shownOnScreen(textTile));
    ASSERT_TRUE(shownOnScreen(voiceTile));
    const auto top = [](QWidget* w) { return w->mapTo(w->window(), QPoint(0, 0)).y(); };
    EXPECT_LT(top(textHeading), top(textTile));
    EXPECT_LT(top(textTile), top(voiceHeading));
    EXPECT_LT(top(voiceHeading), top(voiceTile));

    // The header's mark of the voice channel's chat (not joined) and of the text channel's.
    MainPane* main = shell.app->shell()->mainPane();
    const auto headerMark = [&]() -> QImage {
        auto* header = main->content() ? main->content()->findChild<ChannelPaneHeader*>() : nullptr;
        if (!header || !shownOnScreen(header->channelGlyph())) return {};
        return header->channelGlyph()->grab().toImage();
    };
    const auto showsStage = [&] {
        QWidget* content = main->content();
        return content &&
               (qobject_cast<VoiceChannelPane*>(content) || content->findChild<VoiceChannelPane*>());
    };
    shell.state.selectedChannelProvider().set(voiceId);
    QImage voiceMark;
    ASSERT_TRUE(waitUntil([&] {
        voiceMark = headerMark();
        return !voiceMark.isNull() && showsStage();
    }));
    shell.state.selectedChannelProvider().set(textId);
    QImage textMark;
    ASSERT_TRUE(waitUntil([&] {
        textMark = headerMark();
        return !textMark.isNull() && !showsStage();
    }));
    EXPECT_NE(voiceMark, textMark) << "the voice channel's chat is marked like a text channel";
}

// In push-to-talk mode the microphone buttons of the voice panel and the stage's pill say how to
// talk, and light up while the key is held.
TEST(VoiceEndToEnd, TheMicrophoneButtonsShowPushToTalk) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "a member installation runs here";
    QTemporaryDir root;
    testing::prepareVoiceInstallation(root.filePath("a"), testing::freeUdpPort(), QString());
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    const auto [serverId, channelId] = testing::createVoiceChannel();
    ASSERT_TRUE(joinFromTheSidebar(shell, serverId, channelId));
    VoiceChannelNotifier& vc = shell.state.voiceChannelProvider();
    awaitTask(vc.toggleCamera());
    VoiceChannelPanel* panel = shell.app->shell()->channelSidebar()->voicePanel();
    VoiceChannelPane* stage = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            QWidget* content = shell.app->shell()->mainPane()->content();
            stage = content ? qobject_cast<VoiceChannelPane*>(content) : nullptr;
            if (!stage && content) stage = content->findChild<VoiceChannelPane*>();
            return stage && stage->pill() && panel->isVisible();
        },
        30000));
    EXPECT_EQ(panel->micButton()->tooltip(), "Mute");

    awaitTask(shell.state.voiceInputModeProvider().setMode("ptt"));
    const QString hint = QStringLiteral("Push to talk: hold Ctrl + Space");
    ASSERT_TRUE(waitUntil([&] {
        return panel->micButton()->tooltip() == hint && stage->pill()->micButton()->tooltip() == hint;
    })) << panel->micButton()->tooltip().toStdString()
        << " / " << stage->pill()->micButton()->tooltip().toStdString();
    const QImage idle = panel->micButton()->grab().toImage();

    QWindow* window = shell.window.windowHandle();
    QTest::keyPress(window, Qt::Key_Space, Qt::ControlModifier);
    const QString talking = QStringLiteral("Transmitting (push to talk)");
    EXPECT_TRUE(waitUntil([&] {
        return panel->micButton()->tooltip() == talking && stage->pill()->micButton()->tooltip() == talking;
    })) << panel->micButton()->tooltip().toStdString()
        << " / " << stage->pill()->micButton()->tooltip().toStdString();
    EXPECT_NE(panel->micButton()->grab().toImage(), idle) << "the button looks the same while talking";
    QTest::keyRelease(window, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return panel->micButton()->tooltip() == hint; }));
    awaitTask(shell.state.voiceInputModeProvider().setMode("activity"));
}

// The tray's menu is a remote control for the voice channel: its entries follow the channel's
// mute and deafen state, and Leave takes the user out.
TEST(VoiceEndToEnd, TheTrayMenuMutesDeafensAndLeavesTheVoiceChannel) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "a member installation runs here";
    QTemporaryDir root;
    testing::prepareVoiceInstallation(root.filePath("a"), testing::freeUdpPort(), QString());
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    TrayHooks hooks;
    bindTrayVoice(hooks, shell.state);
    TrayService tray;
    tray.init(hooks);
    const auto entry = [&](const QString& key) -> std::optional<TrayMenuEntry> {
        for (const TrayMenuEntry& e : buildTrayMenu(hooks.voiceState()))
            if (e.key == key) return e;
        return std::nullopt;
    };
    EXPECT_FALSE(entry("mute"));

    const auto [serverId, channelId] = testing::createVoiceChannel();
    ASSERT_TRUE(joinFromTheSidebar(shell, serverId, channelId));
    VoiceChannelNotifier& vc = shell.state.voiceChannelProvider();
    ASSERT_TRUE(entry("leave"));
    EXPECT_EQ(entry("leave")->label, "Leave Voice Channel");
    EXPECT_EQ(entry("mute")->label, "Mute Microphone");
    EXPECT_FALSE(entry("mute")->checked);

    tray.onTrayMenuItemClick("mute");
    EXPECT_TRUE(vc.state().isMuted);
    EXPECT_TRUE(entry("mute")->checked);
    tray.onTrayMenuItemClick("deafen");
    EXPECT_TRUE(vc.state().isDeafened);
    EXPECT_TRUE(entry("deafen")->checked);
    // The panel's microphone button shows what the tray did.
    VoiceChannelPanel* panel = shell.app->shell()->channelSidebar()->voicePanel();
    EXPECT_TRUE(waitUntil([&] { return panel->micButton()->tooltip() != "Mute"; }))
        << panel->micButton()->tooltip().toStdString();

    tray.onTrayMenuItemClick("leave");
    ASSERT_TRUE(waitUntil([&] { return !vc.state().isJoined() && !vc.session(); }, 30000));
    EXPECT_FALSE(entry("leave"));
    EXPECT_TRUE(waitUntil([&] { return !panel->isVisible(); }));
}

TEST(VoiceEndToEnd, ThreeInstallationsInOneChannelHearEachOtherAndSeeAMute) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "a member installation runs here";
    QTemporaryDir root;
    const quint16 port = testing::freeUdpPort();
    const QString aId = testing::prepareVoiceInstallation(root.filePath("a"), port, QString());
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    const auto [serverId, channelId] = testing::createVoiceChannel();
    writeNote(root.filePath("a.txt"), {serverId, channelId, QString::number(port), aId});
    const QDir folder(root.path());

    QProcess b, c;
    testing::startOtherInstallation(b, kRootVariable, root.path(), "VoiceEndToEnd.TheMemberB");
    testing::startOtherInstallation(c, kRootVariable, root.path(), "VoiceEndToEnd.TheMemberC");
    ASSERT_TRUE(b.waitForStarted());
    ASSERT_TRUE(c.waitForStarted());
    const QList<QProcess*> children{&b, &c};
    ASSERT_TRUE(joinFromTheSidebar(shell, serverId, channelId));
    ASSERT_TRUE(noteAppears(folder, "b.txt", children)) << "B did not join the channel";
    ASSERT_TRUE(noteAppears(folder, "c.txt", children)) << "C did not join the channel";
    const QString bId = readNote(root.filePath("b.txt")).value(0);
    const QString cId = readNote(root.filePath("c.txt")).value(0);

    // All three sit in the channel, as the sidebar lists them, and A hears both.
    ASSERT_TRUE(waitUntil([&] { return shell.sidebar().participants.value(channelId).size() == 3; }, 60000));
    EXPECT_EQ(missingFrom(shell, {bId, cId}), QString());
    ASSERT_TRUE(noteAppears(folder, "b-heard", children)) << "B does not hear A and C";
    ASSERT_TRUE(noteAppears(folder, "c-heard", children)) << "C does not hear A and B";

    // Once all three seal their paths with the channel key, audio goes on arriving everywhere.
    ASSERT_TRUE(waitUntil([&] { return sealsEveryPath(shell, 2); }, 90000)) << "A never sealed its paths";
    writeNote(root.filePath("a-sealed"), {});
    ASSERT_TRUE(noteAppears(folder, "b-sealed", children)) << "B never sealed its paths";
    ASSERT_TRUE(noteAppears(folder, "c-sealed", children)) << "C never sealed its paths";
    EXPECT_EQ(stillSending(shell, {bId, cId}), QString());
    ASSERT_TRUE(noteAppears(folder, "b-heard-sealed", children)) << "B does not hear A and C sealed";
    ASSERT_TRUE(noteAppears(folder, "c-heard-sealed", children)) << "C does not hear A and B sealed";

    // Away from the server, at home and in a conversation with B, in both layouts, the voice
    // panel stays on screen with the channel's controls ("Voice": no server's list names it);
    // A mutes from it there, and B and C see A muted.
    TarvexShell* desktop = shell.app->shell();
    for (const LayoutMode mode : {LayoutMode::classic, LayoutMode::dock}) {
        awaitTask(shell.state.layoutModeProvider().setMode(mode));
        for (const bool conversation : {false, true}) {
            if (conversation)
                shell.app->binding()->openDmConversation(bId);
            else
                shell.app->binding()->selectHome();
            VoiceChannelPanel* shown = mode == LayoutMode::dock ? desktop->dockVoicePanel()
                                                                : desktop->channelSidebar()->voicePanel();
            VoiceChannelPanel* other = mode == LayoutMode::dock ? desktop->channelSidebar()->voicePanel()
                                                                : desktop->dockVoicePanel();
            EXPECT_TRUE(waitUntil([&] {
                return shownOnScreen(shown) && shownOnScreen(shown->micButton()) &&
                       shownOnScreen(shown->deafenButton()) && shown->channelText() == "Voice" &&
                       (!conversation || testing::shownConversation(shell));
            })) << "layout "
                << int(mode) << (conversation ? " conversation: " : " home: ") << shownOnScreen(shown) << " "
                << shown->channelText().toStdString();
            // The layout left is hidden on a later turn of the event loop than the new one shows.
            EXPECT_TRUE(waitUntil([&] { return !shownOnScreen(other); }))
                << "a second voice panel, layout " << int(mode);
        }
    }
    QTest::mouseClick(desktop->dockVoicePanel()->micButton(), Qt::LeftButton);
    EXPECT_TRUE(shell.state.voiceChannelProvider().state().isMuted);
    writeNote(root.filePath("a-muted"), {});
    EXPECT_TRUE(noteAppears(folder, "b-saw-mute", children)) << "B did not see A's mute";
    EXPECT_TRUE(noteAppears(folder, "c-saw-mute", children)) << "C did not see A's mute";
    // Back to the channel's stage.
    awaitTask(shell.app->binding()->selectServer(serverId));
    shell.state.selectedChannelProvider().set(channelId);

    // B's camera and A's: a tap on B's tile makes it fullscreen, with A's camera as a thumbnail
    // below it; a tap on that thumbnail puts A's camera in its place.
    writeNote(root.filePath("a-camera"), {});
    ASSERT_TRUE(noteAppears(folder, "b-camera", children)) << "B's camera did not start";
    VoiceChannelNotifier& vc = shell.state.voiceChannelProvider();
    emit shell.app->shell()->channelSidebar()->voicePanel()->cameraButton()->clicked();
    ASSERT_TRUE(waitUntil(
        [&] {
            const bool* b = vc.state().peerCameraOn.find(bId);
            return vc.state().isCameraOn && b && *b;
        },
        60000));
    VoiceChannelPane* stage = shell.app->shell()->findChild<VoiceChannelPane*>();
    ASSERT_NE(stage, nullptr);
    QWidget* bTile = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (bTile = stage->findChild<QWidget*>("videoTile:" + bId)) != nullptr; }));
    QTest::mouseClick(bTile, Qt::LeftButton);
    EXPECT_EQ(stage->fullscreenPeerId(), bId);
    QWidget* thumbnail = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (thumbnail = stage->findChild<QWidget*>("cameraThumbnail:" + aId)) != nullptr; }));
    EXPECT_EQ(stage->findChild<QWidget*>("cameraThumbnail:" + bId), nullptr);
    QTest::mouseClick(thumbnail, Qt::LeftButton);
    EXPECT_EQ(stage->fullscreenPeerId(), aId);
    EXPECT_TRUE(waitUntil([&] { return stage->findChild<QWidget*>("cameraThumbnail:" + bId) != nullptr; }));

    writeNote(root.filePath("a-done"), {});
    for (QProcess* child : children) {
        ASSERT_TRUE(waitUntil([&] { return child->state() == QProcess::NotRunning; }, 90000));
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0) << "a member failed a step";
    }
}

// Three members; C's program is killed. A and B see C gone from the channel's list in the sidebar
// within 5 s: their connections to C hear nothing more and no link reaches C, so their cores take
// C out at once instead of when its announcements lapse a minute later.
TEST(VoiceEndToEnd, AMemberWhoseProgramIsKilledLeavesTheOthersListsWithinSeconds) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "a member installation runs here";
    QTemporaryDir root;
    const quint16 port = testing::freeUdpPort();
    testing::prepareVoiceInstallation(root.filePath("a"), port, QString());
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    const auto [serverId, channelId] = testing::createVoiceChannel();
    writeNote(root.filePath("a.txt"), {serverId, channelId, QString::number(port)});
    const QDir folder(root.path());

    QProcess b, c;
    testing::startOtherInstallation(b, kRootVariable, root.path(), "VoiceEndToEnd.TheWatchingMemberB");
    testing::startOtherInstallation(c, kRootVariable, root.path(), "VoiceEndToEnd.TheCrashingMemberC");
    ASSERT_TRUE(b.waitForStarted());
    ASSERT_TRUE(c.waitForStarted());
    ASSERT_TRUE(joinFromTheSidebar(shell, serverId, channelId));
    ASSERT_TRUE(noteAppears(folder, "c.txt", {&b, &c})) << "C did not join the channel";
    const QString cId = readNote(root.filePath("c.txt")).value(0);
    ASSERT_TRUE(noteAppears(folder, "b-reached-c", {&b, &c})) << "B's connection to C never came up";
    VoiceChannelNotifier& vc = shell.state.voiceChannelProvider();
    ASSERT_TRUE(waitUntil([&] { return hears(shell, cId); }, 60000)) << "A does not hear C";
    ASSERT_TRUE(waitUntil([&] { return testing::voiceRowOf(shell, channelId, cId) != nullptr; }, 30000));

    QElapsedTimer sinceKill;
    c.kill();
    sinceKill.start();
    const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(c.waitForFinished(10000));
    ASSERT_TRUE(
        waitUntil([&] { return !vc.state().getParticipants(serverId, channelId).contains(cId); }, 20000))
        << "C stayed in A's channel";
    ASSERT_TRUE(waitUntil([&] { return testing::voiceRowOf(shell, channelId, cId) == nullptr; }, 20000))
        << "C stayed listed in A's sidebar";
    EXPECT_LT(sinceKill.elapsed(), 5000) << "C stayed listed at A";
    ASSERT_TRUE(noteAppears(folder, "b-saw-c-gone", {&b})) << "C stayed listed at B";
    EXPECT_LT(readNote(root.filePath("b-saw-c-gone")).value(0).toLongLong() - killedAt, 5000)
        << "C stayed listed at B";
    writeNote(root.filePath("a-done"), {});
    ASSERT_TRUE(b.waitForFinished(60000));
    EXPECT_EQ(b.exitCode(), 0) << "B failed a step";
}

// The members of the case above, each in a child process: C joins and runs until it is killed,
// B joins and notes when C is gone from its list.
void runCrashCaseMember(const QString& name) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty())
        GTEST_SKIP() << "run by AMemberWhoseProgramIsKilledLeavesTheOthersListsWithinSeconds";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 3);
    const QString serverId = a[0], channelId = a[1];
    const QString own =
        testing::prepareVoiceInstallation(root.filePath(name), testing::freeUdpPort(), "127.0.0.1:" + a[2]);
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    ASSERT_TRUE(testing::joinServerAndVoiceChannel(shell, serverId, channelId));
    writeNote(root.filePath(name + ".txt"), {own});
    if (name == "c") {
        waitUntil([] { return false; }, 240000);  // until killed
        return;
    }
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("c.txt")); }, 120000));
    const QString cId = readNote(root.filePath("c.txt")).value(0);
    VoiceChannelNotifier& vc = shell.state.voiceChannelProvider();
    ASSERT_TRUE(waitUntil([&] { return hears(shell, cId); }, 60000));
    writeNote(root.filePath("b-reached-c"), {});
    ASSERT_TRUE(waitUntil(
        [&] {
            return vc.state().getParticipants(serverId, channelId).contains(cId) &&
                   testing::voiceRowOf(shell, channelId, cId) != nullptr;
        },
        30000));
    ASSERT_TRUE(waitUntil(
        [&] {
            return testing::voiceRowOf(shell, channelId, cId) == nullptr &&
                   !vc.state().getParticipants(serverId, channelId).contains(cId);
        },
        120000));
    writeNote(root.filePath("b-saw-c-gone"), {QString::number(QDateTime::currentMSecsSinceEpoch())});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-done")); }, 60000));
}

TEST(VoiceEndToEnd, TheWatchingMemberB) {
    runCrashCaseMember(QStringLiteral("b"));
}
TEST(VoiceEndToEnd, TheCrashingMemberC) {
    runCrashCaseMember(QStringLiteral("c"));
}

// A member of the three-member case, run in a child process: joins A's server and its voice channel,
// checks it hears the two others and sees A's mute.
void runMember(const QString& name) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by ThreeInstallationsInOneChannelHearEachOtherAndSeeAMute";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 4);
    const QString serverId = a[0], channelId = a[1], aId = a[3];
    const QString own =
        testing::prepareVoiceInstallation(root.filePath(name), testing::freeUdpPort(), "127.0.0.1:" + a[2]);
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    ASSERT_TRUE(testing::joinServerAndVoiceChannel(shell, serverId, channelId));
    writeNote(root.filePath(name + ".txt"), {own});

    const QString otherName = name == "b" ? QStringLiteral("c") : QStringLiteral("b");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath(otherName + ".txt")); }, 120000));
    const QString otherId = readNote(root.filePath(otherName + ".txt")).value(0);
    ASSERT_EQ(missingFrom(shell, {aId, otherId}), QString())
        << name.toStdString() << " of " << aId.toStdString();
    writeNote(root.filePath(name + "-heard"), {});

    ASSERT_TRUE(waitUntil([&] { return sealsEveryPath(shell, 2); }, 90000));
    writeNote(root.filePath(name + "-sealed"), {});
    ASSERT_TRUE(waitUntil(
        [&] {
            return QFile::exists(root.filePath("a-sealed")) &&
                   QFile::exists(root.filePath(otherName + "-sealed"));
        },
        120000));
    ASSERT_EQ(stillSending(shell, {aId, otherId}), QString()) << name.toStdString();
    writeNote(root.filePath(name + "-heard-sealed"), {});

    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-muted")); }, 120000));
    ASSERT_TRUE(waitUntil(
        [&] {
            const PeerAudioState* audio =
                shell.state.voiceChannelProvider().state().peerAudioStates.find(aId);
            return audio && audio->muted;
        },
        30000));
    writeNote(root.filePath(name + "-saw-mute"), {});
    if (name == "b") {
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-camera")); }, 120000));
        emit shell.app->shell()->channelSidebar()->voicePanel()->cameraButton()->clicked();
        ASSERT_TRUE(waitUntil([&] { return shell.state.voiceChannelProvider().state().isCameraOn; }, 30000));
        writeNote(root.filePath("b-camera"), {});
    }
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-done")); }, 120000));
}

TEST(VoiceEndToEnd, TheMemberB) {
    runMember(QStringLiteral("b"));
}
TEST(VoiceEndToEnd, TheMemberC) {
    runMember(QStringLiteral("c"));
}

}  // namespace voice_end_to_end_test
}  // namespace tarvex
