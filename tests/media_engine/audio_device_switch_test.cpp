// The microphone on a private PulseAudio server with two null sinks: a tone plays into the first,
// the second stays silent, and the sender captures from their monitors. Switching the live track
// between them changes what the other side hears at once, with the same sender and no new
// negotiation. Without any sound server the "auto" source sends silence, not a tone.

#include "loopback_pair.h"
#include "tarvex/media/engine/audio_capture_track.h"
#include "tarvex/media/engine/engine_call.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>

namespace tarvex::media {
namespace audio_device_switch_test {

using testing::EngineEndpoint;
using testing::LoopbackPair;
using testing::waitFor;
using testing::withPc;

// PulseAudio offers what is played into a sink as a source with the sink's name plus ".monitor",
// so the tests capture from "tarvex_tone.monitor".
const QString kToneSink = QStringLiteral("tarvex_tone");
const QString kQuietSink = QStringLiteral("tarvex_quiet");

// A sound server of this test only, reached through its own socket.
class PulseServer {
  public:
    PulseServer() {
        gst_init(nullptr, nullptr);
        _socket = _dir.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Home, runtime and configuration directories all point into the temporary directory,
        // which keeps the user's own PulseAudio settings and running server out of the test.
        env.insert(QStringLiteral("HOME"), _dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), _dir.path());
        _process.setProcessEnvironment(env);
        // With -n no default script is loaded, so the server has just the modules named here. The
        // idle time of -1 keeps it running while no client is connected, and anonymous access
        // spares clients the cookie.
        _process.start(QStringLiteral("pulseaudio"),
                       {"-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                        "--disable-shm=yes", "--log-target=stderr", "--log-level=error",
                        "--load=module-native-protocol-unix socket=" + _socket + " auth-anonymous=1",
                        "--load=module-null-sink sink_name=" + kToneSink + " rate=48000 channels=1",
                        "--load=module-null-sink sink_name=" + kQuietSink + " rate=48000 channels=1"});
        // PulseAudio clients in this process find their server through this variable, so it has to
        // be set before captureAvailable() looks for a device.
        qputenv("PULSE_SERVER", ("unix:" + _socket).toUtf8());
        // A started process does not yet have its devices. The quiet sink is loaded last, so once
        // its monitor can be captured, the tone sink exists too.
        _ready = _process.waitForStarted() &&
                 waitFor([] { return AudioCaptureTrack::captureAvailable(kQuietSink + ".monitor"); }, 15000);
    }
    ~PulseServer() {
        qunsetenv("PULSE_SERVER");
        _process.terminate();
        _process.waitForFinished(5000);
    }
    bool ready() const { return _ready; }

  private:
    // Members are destroyed in reverse order, so the process goes before the directory that holds
    // its socket.
    QTemporaryDir _dir;
    QString _socket;
    QProcess _process;
    bool _ready = false;
};

// A tone played into one sink for as long as it lives.
class TonePlayer {
  public:
    explicit TonePlayer(const QString& sink) {
        _pipeline = gst_pipeline_new(nullptr);
        GstElement* tone = gst_element_factory_make("audiotestsrc", nullptr);
        GstElement* out = gst_element_factory_make("pulsesink", nullptr);
        // A live source produces sound at the pace of the clock, as a microphone would.
        g_object_set(tone, "is-live", TRUE, "freq", 440.0, "volume", 0.5, nullptr);
        g_object_set(out, "device", sink.toUtf8().constData(), nullptr);
        // The bin takes ownership of both elements, so the destructor releases only the pipeline.
        gst_bin_add_many(GST_BIN(_pipeline), tone, out, nullptr);
        gst_element_link(tone, out);
        gst_element_set_state(_pipeline, GST_STATE_PLAYING);
    }
    ~TonePlayer() {
        // GStreamer requires an element to be in the NULL state before its last reference is
        // dropped.
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        gst_object_unref(_pipeline);
    }

  private:
    GstElement* _pipeline;
};

struct Inbound {
    qint64 bytes = 0;
    qint64 packets = 0;
    double level = -1;  // -1 before any audio arrived
};

// Reads the first inbound-rtp entry that has received bytes. Until there is one, the default is
// returned, and its level of -1 keeps "nothing arrived" apart from a silent 0.
Inbound inbound(EngineEndpoint& side) {
    const QVariantList stats = side.call(QStringLiteral("getStats"), withPc(side, {{"trackId", QVariant()}}))
                                   .toMap()
                                   .value(QStringLiteral("stats"))
                                   .toList();
    for (const QVariant& entry : stats) {
        const QVariantMap m = entry.toMap();
        if (m.value(QStringLiteral("type")) != QLatin1String("inbound-rtp")) continue;
        const QVariantMap values = m.value(QStringLiteral("values")).toMap();
        const qint64 bytes = values.value(QStringLiteral("bytesReceived")).toLongLong();
        if (bytes > 0)
            return {bytes, values.value(QStringLiteral("packetsReceived")).toLongLong(),
                    values.value(QStringLiteral("audioLevel")).toDouble()};
    }
    return {};
}

double inboundLevel(EngineEndpoint& side) {
    return inbound(side).level;
}

struct Microphone {
    QString trackId;
    QVariantMap settings;
};

// The offerer captures from `device` in "auto" mode and sends it to the answerer.
Microphone connectMicrophone(LoopbackPair& pair, const QString& device) {
    EngineEndpoint& a = pair.offerer();
    // The audio source mode is set before getUserMedia opens the microphone.
    a.call(QStringLiteral("initialize"), QVariantMap{{"options", QVariantMap{{"audioSource", "auto"}}}});
    QVariantMap audio;
    // With an empty name no deviceId is sent, which leaves the choice to the engine.
    if (!device.isEmpty()) audio.insert(QStringLiteral("deviceId"), device);
    const QVariantMap media =
        a.call(QStringLiteral("getUserMedia"), QVariantMap{{"constraints", QVariantMap{{"audio", audio}}}})
            .toMap();
    const QVariantMap track = media.value(QStringLiteral("audioTracks")).toList().value(0).toMap();
    const QString trackId = track.value(QStringLiteral("id")).toString();
    // The track is added before negotiate(), so that the offer already contains it.
    a.call(QStringLiteral("addTrack"),
           withPc(a, {{"trackId", trackId}, {"streamIds", QVariantList{media.value("streamId")}}}));
    pair.negotiate();
    return {trackId, track.value(QStringLiteral("settings")).toMap()};
}

QStringList senderIds(EngineEndpoint& side) {
    QStringList ids;
    for (const QVariant& s :
         side.call(QStringLiteral("getSenders"), withPc(side, {})).toMap().value("senders").toList())
        ids << s.toMap().value(QStringLiteral("senderId")).toString();
    return ids;
}

TEST(AudioDeviceSwitch, LiveTrackMovesBetweenDevicesWithTheSameSender) {
    PulseServer server;
    ASSERT_TRUE(server.ready()) << "the private sound server did not start";
    TonePlayer tone(kToneSink);
    LoopbackPair pair;
    EngineEndpoint& a = pair.offerer();
    EngineEndpoint& b = pair.answerer();
    const Microphone mic = connectMicrophone(pair, kToneSink + ".monitor");
    EXPECT_EQ(mic.settings.value("capture").toString(), "device");
    ASSERT_TRUE(pair.waitConnected());
    // Above 0.01 counts as the tone and below 0.001 as silence. The gap between them keeps a faint
    // level from passing as either.
    ASSERT_TRUE(waitFor([&] { return inboundLevel(b) > 0.01; }, 30000)) << "the tone never arrived";
    // The senders and the number of onTrack events are noted before the first switch, to be
    // compared after the last one.
    const QStringList senders = senderIds(a);
    // The track's notice can come after its first sound: count the tracks once it is there.
    ASSERT_TRUE(waitFor([&] { return !b.eventsNamed(QStringLiteral("onTrack")).empty(); }, 10000));
    const std::size_t tracksSeen = b.eventsNamed(QStringLiteral("onTrack")).size();

    const auto switchTo = [&](const QString& device) {
        return a
            .call(QStringLiteral("mediaStreamTrackSwitchAudioDevice"),
                  QVariantMap{{"trackId", mic.trackId}, {"deviceId", device}})
            .toMap();
    };
    const QVariantMap answer = switchTo(kQuietSink + ".monitor");
    EXPECT_EQ(answer.value("settings").toMap().value("deviceId").toString(), kQuietSink + ".monitor");
    // The lower bound matters: a level of -1, meaning that no audio was received, would otherwise
    // pass as silence.
    EXPECT_TRUE(waitFor([&] { return inboundLevel(b) >= 0 && inboundLevel(b) < 0.001; }, 30000))
        << "the quiet device was not captured";
    switchTo(kToneSink + ".monitor");
    EXPECT_TRUE(waitFor([&] { return inboundLevel(b) > 0.01; }, 30000)) << "the tone did not come back";

    // An unchanged sender list, no further onTrack event and a connection still up together show
    // that the switches needed no new negotiation.
    EXPECT_EQ(senderIds(a), senders);
    EXPECT_EQ(b.eventsNamed(QStringLiteral("onTrack")).size(), tracksSeen);
    EXPECT_EQ(a.lastState(QStringLiteral("peerConnectionState")), QStringLiteral("connected"));

    // A device the server does not have leaves the track where it was.
    try {
        switchTo(QStringLiteral("no_such_source"));
        // Reached only if the switch did not throw, since a missing device has to be answered with
        // an EngineFailure.
        ADD_FAILURE() << "switching to a missing device succeeded";
    } catch (const EngineFailure& failure) {
        EXPECT_EQ(failure.code(), kEngineErrorCode);
    }
    EXPECT_TRUE(waitFor([&] { return inboundLevel(b) > 0.01; }, 10000));
}

TEST(AudioDeviceSwitch, WithoutASoundServerTheMicrophoneSendsSilence) {
    QTemporaryDir nowhere;
    // The socket path lies in a new, empty directory, so no server can answer there. Setting the
    // variable also keeps a sound server already running on the machine from being used.
    qputenv("PULSE_SERVER", ("unix:" + nowhere.filePath("none")).toUtf8());
    LoopbackPair pair;
    EngineEndpoint& b = pair.answerer();
    const Microphone mic = connectMicrophone(pair, QString());
    // Here "none" is expected where a captured device reports "device": getUserMedia still
    // succeeds and still gives a track.
    EXPECT_EQ(mic.settings.value("capture").toString(), "none");
    ASSERT_TRUE(pair.waitConnected());
    // Packets flow (so the call stays alive) but they carry silence, over a good second of audio.
    ASSERT_TRUE(waitFor([&] { return inbound(b).bytes > 0; }, 30000));
    // Packets are counted from this point: with 10 received so far, the wait below ends at 61 or
    // more.
    const qint64 start = inbound(b).packets;
    double loudest = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const Inbound now = inbound(b);
            // The highest level of all polls is kept, so a short sound between silent readings is
            // not lost. A level of -1 cannot lower it.
            loudest = std::max(loudest, now.level);
            // At the usual 20 ms a packet, 50 packets make one second of audio.
            return now.packets > start + 50;
        },
        30000));
    EXPECT_LT(loudest, 0.001);
    qunsetenv("PULSE_SERVER");
}

}  // namespace audio_device_switch_test
}  // namespace tarvex::media
