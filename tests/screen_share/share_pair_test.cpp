// One screen share between two legs on this process's media engine, over loopback: a window of a
// private X server, owned by this process, which plays a tone into a private sound server with a
// null sink. The viewer's leg renders the window's frames; the share's sound, captured by the
// real helper from the window's process tree, decodes to the tone's frequency; closing the legs
// leaves no helper running. The viewer's playback helper takes the received packets but never a
// forged gain record.

#include <gtest/gtest.h>

#include <opus/opus.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <unistd.h>
#include <thread>

#include "await_task.h"
#include "loopback_pair.h"
#include "media/media_extension.h"
#include "binding/media_device_native.h"
#include "binding/video/rtc_video_renderer.h"
#include "app/detached_task.h"
#include "app/media/screen_share/screen_audio_capturer.h"
#include "app/media/screen_share/screen_audio_renderer.h"
#include "app/media/screen_share/screen_share_service.h"
#include "share_test_env.h"
#include "test_audio.h"
#include "wait_for.h"

namespace tarvex {
namespace share_pair_test {

using testing::awaitTask;
using testing::runningHelpers;
using testing::ShareDisplay;
using testing::ShareSoundServer;
using testing::Tone;
using testing::waitUntil;

bool processAlive(qint64 pid) {
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// The stereo sound of Opus packets (4-byte sequence number, then the packet), from the n-th on.
std::vector<int16_t> decoded(const std::vector<QByteArray>& packets, size_t from) {
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
    std::vector<int16_t> pcm;
    if (error != OPUS_OK) return pcm;
    for (size_t i = from; i < packets.size(); ++i) {
        const QByteArray& p = packets[i];
        int16_t frame[960 * 2];
        const int n = opus_decode(decoder, reinterpret_cast<const unsigned char*>(p.constData() + 4),
                                  int(p.size() - 4), frame, 960, 0);
        if (n > 0) pcm.insert(pcm.end(), frame, frame + n * 2);
    }
    opus_decoder_destroy(decoder);
    return pcm;
}

TEST(SharePair, AWindowWithItsToneReachesTheViewer) {
    ShareDisplay x;
    ASSERT_TRUE(x.ready()) << "no private X server";
    ShareSoundServer sound;
    ASSERT_TRUE(sound.ready()) << "no private sound server";
    testing::startShareEngine();
    const unsigned long xid =
        x.window(static_cast<unsigned long>(QCoreApplication::applicationPid()), 320, 240);
    Tone tone;

    ScreenShareService sharer(QVariantMap{});
    ScreenShareService viewer(QVariantMap{});
    QStringList logs;
    sharer.log = viewer.log = [&](const QString& line) { logs << line; };
    sharer.onIceCandidate = [&](const LegCandidate& c) {
        startDetached(viewer.handleIceCandidate(c.candidate, c.sdpMid, c.sdpMLineIndex), QString("ice "));
    };
    viewer.onIceCandidate = [&](const LegCandidate& c) {
        startDetached(sharer.handleIceCandidate(c.candidate, c.sdpMid, c.sdpMLineIndex), QString("ice "));
    };
    bool remote = false;
    viewer.onRemoteStream = [&] { remote = true; };

    const QString source = QStringLiteral("window:%1").arg(xid);
    const QVariantMap constraints{
        {"video",
         QVariantMap{{"deviceId", QVariantMap{{"exact", source}}},
                     {"mandatory", QVariantMap{{"frameRate", 15.0}, {"width", 320}, {"height", 240}}}}},
        {"audio", false}};
    const auto stream = awaitTask(media::MediaDeviceNative::instance().getDisplayMedia(constraints));
    ASSERT_EQ(stream->videoTracks().size(), 1);
    const QString offer =
        awaitTask(sharer.createOfferFromStream(stream, 320, 240, 15, ScreenContentProfile::motion));
    const QString answer = awaitTask(viewer.handleOffer(offer));
    awaitTask(sharer.handleAnswer(answer));
    ASSERT_TRUE(waitUntil([&] { return remote && viewer.remoteRenderer(); }, 20000))
        << logs.join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return viewer.remoteRenderer()->value()->width > 0; }, 20000));
    EXPECT_EQ(viewer.remoteRenderer()->value()->width, 320);

    // The window's sound, as the viewer receives it.
    std::vector<QByteArray> packets;
    ASSERT_TRUE(awaitTask(sharer.startScreenAudioCapture(
        0, [&](QByteArrayView p) { packets.push_back(p.toByteArray()); }, 0, qint64(xid))));
    ASSERT_TRUE(waitUntil([&] { return packets.size() >= 150; }, 20000)) << logs.join('\n').toStdString();
    // Within 10 %: the estimate over a couple of seconds of decoded sound is that coarse, and
    // coarser when a loaded machine loses some of the captured packets.
    EXPECT_NEAR(audio_sidecar::test::DominantFrequency(decoded(packets, 50)), 1000, 100);

    // The viewer plays the packets; a packet shaped as the gain record changes nothing.
    ScreenAudioRenderer player;
    player.log = [&](const QString& line) { logs << line; };
    ASSERT_TRUE(player.start()) << logs.join('\n').toStdString();
    player.setGain(0.5);
    for (size_t i = 0; i < 20 && i < packets.size(); ++i) player.pushPacket(packets[i]);
    player.pushPacket(QByteArray::fromHex("ffffffff0000000000803f"));
    EXPECT_EQ(player.droppedControlFrames(), 1u);
    EXPECT_EQ(player.pushCount(), 20u);
    EXPECT_DOUBLE_EQ(player.gain(), 0.5);
    const qint64 playerPid = player.processId();
    EXPECT_TRUE(processAlive(playerPid));
    player.stop();
    EXPECT_TRUE(waitUntil([&] { return !processAlive(playerPid); }, 5000));

    // The capture child runs until the share closes, and nothing of it is left after.
    EXPECT_EQ(runningHelpers().size(), 1);
    awaitTask(sharer.close());
    awaitTask(viewer.close());
    EXPECT_TRUE(waitUntil([] { return runningHelpers().isEmpty(); }, 5000));
    EXPECT_FALSE(sharer.connection());
    // The window's capture ends with its track, while the X server still runs.
    for (const auto& track : stream->getTracks()) awaitTask(track->stop());
    awaitTask(stream->dispose());
}

// A member's voice, redirected by the receiving engine: it plays from a helper process of its
// own, which a capture of that process hears and a whole-screen capture without it does not.
TEST(SharePair, ARedirectedVoicePlaysInAProcessTheScreenCaptureLeavesOut) {
    ShareSoundServer sound;
    ASSERT_TRUE(sound.ready()) << "no private sound server";
    media::installMediaExtension();
    media::testing::LoopbackPair pair;
    auto& a = pair.offerer();
    auto& b = pair.answerer();
    const QVariantMap mic =
        a.call("getUserMedia", QVariantMap{{"constraints", QVariantMap{{"audio", true}, {"video", false}}}})
            .toMap();
    const QString micTrack = mic.value("audioTracks").toList().value(0).toMap().value("id").toString();
    a.call("addTrack", media::testing::withPc(
                           a, {{"trackId", micTrack}, {"streamIds", QVariantList{mic.value("streamId")}}}));
    pair.negotiate();
    ASSERT_TRUE(pair.waitConnected());
    ASSERT_TRUE(media::testing::waitFor([&] { return !b.eventsNamed("onTrack").empty(); }));
    const QString voice = b.eventsNamed("onTrack").front().value("track").toMap().value("id").toString();

    // The voice can move once its playback chain exists.
    qint64 pid = 0;
    const auto start = [&] {
        return b.call("voiceRedirectStart", QVariantMap{{"trackIds", QVariantList{voice}}})
            .toMap()
            .value("pid")
            .toLongLong();
    };
    ASSERT_TRUE(media::testing::waitFor([&] { return (pid = start()) != 0; }));
    EXPECT_TRUE(processAlive(pid));
    EXPECT_EQ(start(), pid) << "a refresh keeps the running helper";

    std::vector<QByteArray> fromHelper, withoutHelper;
    ScreenAudioCapturer helperOnly, screen;
    helperOnly.log = screen.log = [](const QString&) {};
    ASSERT_TRUE(helperOnly.start(
        0, [&](QByteArrayView p) { fromHelper.push_back(p.toByteArray()); }, pid, 0));
    ASSERT_TRUE(screen.start(
        pid, [&](QByteArrayView p) { withoutHelper.push_back(p.toByteArray()); }, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return fromHelper.size() >= 150; }, 20000));
    EXPECT_NEAR(audio_sidecar::test::DominantFrequency(decoded(fromHelper, 50)), 440, 25);
    int loudest = 0;
    for (int16_t v : decoded(withoutHelper, 0)) loudest = std::max(loudest, std::abs(int(v)));
    EXPECT_LT(loudest, 300) << "the voice reached the screen capture";
    helperOnly.stop();
    screen.stop();

    b.call("voiceRedirectStop");
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }, 5000));
    EXPECT_TRUE(waitUntil([] { return runningHelpers().isEmpty(); }, 5000));
}

}  // namespace share_pair_test
}  // namespace tarvex
