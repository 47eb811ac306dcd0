// The camera in a voice channel between two installations (this process and a child, each with its
// own core and media engine on loopback and two test cameras: the colour bars and plain blue). The
// voice panel's camera button starts the camera, whose sender offers VP8 alone, and the other
// member's stage shows the colour bars; the settings list both test cameras, and the second one
// chosen there switches the running camera live, so the other member sees blue; the button stops it, the
// connection is renegotiated without a sending video section and the other member's tile no longer shows a
// picture. Camera operations called back to back run one after another, and a second start adds no second
// sender.

#include <gtest/gtest.h>

#include <algorithm>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/media/voice_channels/voice_channel_service.h"
#include "binding/rtc_peer_connection_native.h"
#include "binding/video/rtc_video_view.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/sidebar/user_bar.h"
#include "shell/tarvex_shell.h"
#include "ui/user_settings/settings_sections.h"
#include "ui/voice/voice_channel_pane.h"
#include "voice_steps.h"

namespace tarvex {
namespace voice_camera_end_to_end_test {

using testing::awaitTask;
using testing::loopbackHost;
using testing::noteAppears;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_VOICE_CAMERA_E2E_ROOT";

const QVariantMap kTwoTestCameras{{QStringLiteral("testCameras"), 2}};

VoiceChannelService* serviceOf(RunningShell& shell) {
    return dynamic_cast<VoiceChannelService*>(shell.state.voiceChannelProvider().session());
}

// A video section of a description: whether it sends, and the codec names of its payload types.
struct VideoSection {
    bool sends = false;
    QStringList codecs;
};

QList<VideoSection> videoSections(const QString& sdp) {
    QList<VideoSection> out;
    QStringList payloads;
    QMap<QString, QString> names;  // of the section being read
    bool inVideo = false;
    const auto close = [&] {
        if (!inVideo) return;
        for (const QString& p : payloads) out.last().codecs << names.value(p, QStringLiteral("?"));
    };
    for (const QString& raw : sdp.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("m="))) {
            close();
            inVideo = line.startsWith(QLatin1String("m=video"));
            payloads = line.split(QLatin1Char(' ')).mid(3);
            names.clear();
            if (inVideo) out << VideoSection{};
        } else if (inVideo && line.startsWith(QLatin1String("a=rtpmap:"))) {
            const QString rest = line.mid(9);
            const qsizetype space = rest.indexOf(QLatin1Char(' '));
            names.insert(rest.left(space), rest.mid(space + 1).section(QLatin1Char('/'), 0, 0).toUpper());
        } else if (inVideo && (line == QLatin1String("a=sendrecv") || line == QLatin1String("a=sendonly"))) {
            out.last().sends = true;
        }
    }
    close();
    return out;
}

// The video sections of this side's current description towards `peer`.
QList<VideoSection> localVideoTowards(RunningShell& shell, const QString& peer) {
    VoiceChannelService* service = serviceOf(shell);
    media::RTCPeerConnectionNative* pc = service ? service->pcFor(peer) : nullptr;
    if (!pc) return {};
    std::optional<media::RTCSessionDescription> local;
    try {
        local = awaitTask(pc->getLocalDescription());
    } catch (const std::exception&) {
        return {};
    }
    return local ? videoSections(local->sdp) : QList<VideoSection>{};
}

qsizetype sendingSections(const QList<VideoSection>& sections) {
    return std::count_if(sections.begin(), sections.end(), [](const VideoSection& s) { return s.sends; });
}

// What the member's camera tile on this stage paints along its middle row: which of the colour
// bars' six hues it holds, and whether its centre is blue. Black (the letterbox) and grey count
// as none.
struct Picture {
    bool shown = false;
    int hues = 0;
    bool blueCentre = false;
    QString missing;  // what stands between the stage and a picture
};

Picture pictureOf(RunningShell& shell, const QString& peer) {
    Picture out;
    VoiceChannelPane* stage = shell.app->shell()->findChild<VoiceChannelPane*>();
    QWidget* tile = stage ? stage->findChild<QWidget*>("videoTile:" + peer) : nullptr;
    auto* view = tile ? tile->findChild<media::RTCVideoView*>() : nullptr;
    const bool* on = shell.state.voiceChannelProvider().state().peerCameraOn.find(peer);
    out.missing = !stage                  ? QStringLiteral("no stage")
                  : !shownOnScreen(stage) ? QStringLiteral("stage not shown")
                  : !(on && *on)          ? QStringLiteral("camera not announced")
                  : !tile                 ? QStringLiteral("no tile")
                  : !view                 ? QStringLiteral("no video view")
                  : !view->showsTexture() ? QStringLiteral("no texture")
                                          : QString();
    if (!view || !view->showsTexture() || !shownOnScreen(view)) return out;
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return out;
    out.shown = true;
    const int y = image.height() / 2 - 2;
    QSet<int> hues;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        const bool r = c.red() > 140, g = c.green() > 140, b = c.blue() > 140;
        const bool lowR = c.red() < 100, lowG = c.green() < 100, lowB = c.blue() < 100;
        if (r && g && lowB) hues << 1;     // yellow
        if (lowR && g && b) hues << 2;     // cyan
        if (lowR && g && lowB) hues << 3;  // green
        if (r && lowG && b) hues << 4;     // magenta
        if (r && lowG && lowB) hues << 5;  // red
        if (lowR && lowG && b) hues << 6;  // blue
    }
    out.hues = int(hues.size());
    const QColor centre = image.pixelColor(image.width() / 2, y);
    out.blueCentre = centre.blue() > 180 && centre.red() < 80 && centre.green() < 80;
    return out;
}

bool hasLine(const QStringList& lines, const QString& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
}

TEST(VoiceCameraEndToEnd, TheCameraStartsSwitchesAndStopsOnTheOtherMembersStage) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "a member installation runs here";
    QTemporaryDir root;
    const quint16 port = testing::freeUdpPort();
    const QString aId =
        testing::prepareVoiceInstallation(root.filePath("a"), port, QString(), kTwoTestCameras);
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    const auto [serverId, channelId] = testing::createVoiceChannel();
    writeNote(root.filePath("a.txt"), {serverId, channelId, QString::number(port), aId});
    const QDir folder(root.path());
    QProcess b;
    testing::startOtherInstallation(b, kRootVariable, root.path(), "VoiceCameraEndToEnd.TheOtherMember");
    ASSERT_TRUE(b.waitForStarted());
    const QList<QProcess*> children{&b};
    ASSERT_TRUE(testing::joinFromTheSidebar(shell, serverId, channelId));
    ASSERT_TRUE(noteAppears(folder, "b.txt", children)) << "B did not join the channel";
    const QString bId = readNote(root.filePath("b.txt")).value(0);
    VoiceChannelService* service = serviceOf(shell);
    ASSERT_TRUE(service);
    QStringList lines;
    service->log = [&lines](const QString& line) { lines << line; };
    ASSERT_TRUE(waitUntil(
        [&] {
            media::RTCPeerConnectionNative* pc = service->pcFor(bId);
            return pc && pc->connectionState() == media::RTCPeerConnectionState::Connected;
        },
        90000))
        << "A never connected to B";

    // The first test camera, chosen in the settings, starts from the voice panel's button.
    awaitTask(shell.state.cameraDeviceProvider().setDevice("test-camera-1"));
    QWidget* camera = shell.app->shell()->channelSidebar()->voicePanel()->cameraButton();
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(camera)); }));
    QTest::mouseClick(camera, Qt::LeftButton);
    VoiceChannelNotifier& vc = shell.state.voiceChannelProvider();
    ASSERT_TRUE(waitUntil([&] { return vc.state().isCameraOn; }, 30000));
    EXPECT_TRUE(hasLine(lines, "[TARVEX-VC] Camera started, tracks=1")) << lines.join('\n').toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return hasLine(lines, "[TARVEX-VC] Constrained camera codecs for track"); }, 30000))
        << lines.join('\n').toStdString();
    // The sending video section offers VP8, with nothing but its companions beside it.
    QList<VideoSection> sections;
    ASSERT_TRUE(
        waitUntil([&] { return sendingSections(sections = localVideoTowards(shell, bId)) == 1; }, 60000))
        << lines.join('\n').toStdString();
    for (const VideoSection& s : sections) {
        if (!s.sends) continue;
        EXPECT_EQ(s.codecs.value(0), "VP8") << s.codecs.join(',').toStdString();
        for (const QString& codec : s.codecs)
            EXPECT_TRUE(QStringList({"VP8", "RTX", "RED", "ULPFEC"}).contains(codec))
                << s.codecs.join(',').toStdString();
    }
    writeNote(root.filePath("a-camera-on"), {});
    ASSERT_TRUE(noteAppears(folder, "b-saw-bars", children)) << "B never saw the colour bars";

    // The second test camera, chosen in the settings' camera row while the camera runs, replaces
    // the picture live.
    std::unique_ptr<QWidget> settings(buildAudioVideoSection(shell.state));
    settings->resize(800, 1400);
    settings->show();
    QComboBox* cameras = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        cameras = settings->findChild<QComboBox*>("device:camera");
        return cameras && shownOnScreen(cameras) && cameras->findText("Test camera 1") >= 0 &&
               cameras->findText("Test camera 2") >= 0;
    })) << "the settings list no test cameras";
    EXPECT_EQ(cameras->currentText(), "Test camera 1");
    const int secondCamera = cameras->findText("Test camera 2");
    ASSERT_GE(secondCamera, 0);
    cameras->setCurrentIndex(secondCamera);
    emit cameras->activated(secondCamera);
    ASSERT_TRUE(
        waitUntil([&] { return hasLine(lines, "[TARVEX-VC] Camera switched live to test-camera-2"); }, 30000))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(vc.state().isCameraOn);
    EXPECT_FALSE(hasLine(lines, "[TARVEX-VC] Camera stopped")) << "a switch is no stop and start";
    settings.reset();
    writeNote(root.filePath("a-switched"), {});
    ASSERT_TRUE(noteAppears(folder, "b-saw-blue", children)) << "B never saw the second camera";

    // The button stops it: the connection is renegotiated without a sending video section.
    QTest::mouseClick(camera, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return !vc.state().isCameraOn && hasLine(lines, "[TARVEX-VC] Camera stopped"); }, 30000))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return sendingSections(localVideoTowards(shell, bId)) == 0; }, 60000))
        << "the stop was never negotiated";
    writeNote(root.filePath("a-camera-off"), {});
    ASSERT_TRUE(noteAppears(folder, "b-saw-off", children)) << "B goes on showing the camera";

    // Two starts and a stop called back to back run in order: one capture, one sender at most,
    // and nothing sending once the stop has run.
    lines.clear();
    auto first = service->startCamera();
    auto second = service->startCamera();
    auto stop = service->stopCamera();
    EXPECT_TRUE(awaitTask(std::move(first), 30000));
    EXPECT_TRUE(awaitTask(std::move(second), 30000));
    awaitTask(std::move(stop), 30000);
    EXPECT_EQ(lines.filter("Camera started").size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("Camera stopped").size(), 1) << lines.join('\n').toStdString();
    EXPECT_LT(lines.indexOf(QRegularExpression("^\\[TARVEX-VC\\] Camera started")),
              lines.indexOf(QRegularExpression("^\\[TARVEX-VC\\] Camera stopped")));
    EXPECT_EQ(service->localCameraRenderer(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return sendingSections(localVideoTowards(shell, bId)) == 0; }, 60000));

    writeNote(root.filePath("a-done"), {});
    ASSERT_TRUE(waitUntil([&] { return b.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(b.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(b.exitCode(), 0) << "B failed a step";
}

// The other member, in a child process: joins A's channel and watches A's camera on its stage.
TEST(VoiceCameraEndToEnd, TheOtherMember) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by TheCameraStartsSwitchesAndStopsOnTheOtherMembersStage";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 4);
    const QString serverId = a[0], channelId = a[1], aId = a[3];
    const QString own = testing::prepareVoiceInstallation(root.filePath("b"), testing::freeUdpPort(),
                                                          "127.0.0.1:" + a[2], kTwoTestCameras);
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    ASSERT_TRUE(testing::joinServerAndVoiceChannel(shell, serverId, channelId));
    // The channel's stage, where the members' cameras show.
    shell.state.selectedChannelProvider().set(channelId);
    writeNote(root.filePath("b.txt"), {own});
    const auto waitNote = [&](const char* name) {
        return waitUntil([&] { return QFile::exists(root.filePath(name)); }, 180000);
    };

    ASSERT_TRUE(waitNote("a-camera-on"));
    Picture seen;
    ASSERT_TRUE(waitUntil([&] { return (seen = pictureOf(shell, aId)).hues >= 5; }, 60000))
        << "shown " << seen.shown << ", hues " << seen.hues << ", " << seen.missing.toStdString();
    writeNote(root.filePath("b-saw-bars"), {});

    ASSERT_TRUE(waitNote("a-switched"));
    ASSERT_TRUE(waitUntil(
        [&] {
            seen = pictureOf(shell, aId);
            return seen.blueCentre && seen.hues == 1;
        },
        60000))
        << "shown " << seen.shown << ", hues " << seen.hues << ", " << seen.missing.toStdString();
    writeNote(root.filePath("b-saw-blue"), {});

    ASSERT_TRUE(waitNote("a-camera-off"));
    ASSERT_TRUE(waitUntil([&] { return !pictureOf(shell, aId).shown; }, 60000));
    writeNote(root.filePath("b-saw-off"), {});
    ASSERT_TRUE(waitNote("a-done"));
}

}  // namespace voice_camera_end_to_end_test
}  // namespace tarvex
