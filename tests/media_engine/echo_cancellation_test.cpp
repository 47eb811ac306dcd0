// Echo cancellation over the real pipeline, on a private PulseAudio server: the far end speaks, this
// side plays the far end's voice into its speaker (a null sink) and its microphone records the
// speaker's monitor, so that all it picks up is the echo. With echo cancellation on, what this side
// sends carries at least 20 dB less of the far end's energy than with it off.

#include "loopback_pair.h"
#include "media/media_extension.h"
#include "private_sound_server.h"
#include "tarvex/media/engine/echo_reference.h"

#include <QElapsedTimer>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tarvex::media {
namespace echo_cancellation_test {

using testing::EngineEndpoint;
using testing::LoopbackPair;
using testing::waitFor;
using testing::withPc;
using SoundServer = tarvex::testing::PrivateSoundServer;

const QString kSpeaker = QStringLiteral("tarvex_speaker");
const QString kFarVoice = QStringLiteral("tarvex_far_voice");

// Voiced syllables four times a second on a gliding pitch, with breath noise and pauses: a
// stationary tone would be taken for noise and removed by the suppressor alone.
std::vector<qint16> speechLike(double seconds) {
    constexpr int kRate = 48000;
    std::mt19937 random(7);
    std::normal_distribution<double> breath(0.0, 0.02);
    std::vector<qint16> out(size_t(seconds * kRate));
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const double pitch =
            130.0 + 50.0 * std::sin(2 * M_PI * 0.6 * t) + 20.0 * std::sin(2 * M_PI * 3.1 * t);
        phase += 2 * M_PI * pitch / kRate;
        double voiced = 0;
        for (int k = 1; k <= 14; ++k) voiced += std::sin(k * phase) / k;
        const double syllable = std::pow(std::max(0.0, std::sin(2 * M_PI * 2.0 * t)), 2);
        const bool pause = std::fmod(t, 3.0) > 2.4;
        out[i] = qint16(std::clamp((pause ? 0.0 : 0.25 * syllable * voiced + breath(random)) * 32767.0,
                                   -32768.0, 32767.0));
    }
    return out;
}

// The linear level of the audio one side receives, or -1 before any arrived.
double receivedLevel(EngineEndpoint& side) {
    const QVariantList stats = side.call(QStringLiteral("getStats"), withPc(side, {{"trackId", QVariant()}}))
                                   .toMap()
                                   .value(QStringLiteral("stats"))
                                   .toList();
    for (const QVariant& entry : stats) {
        const QVariantMap m = entry.toMap();
        const QVariantMap values = m.value(QStringLiteral("values")).toMap();
        if (m.value(QStringLiteral("type")) == QLatin1String("inbound-rtp") &&
            values.value(QStringLiteral("bytesReceived")).toLongLong() > 0)
            return values.value(QStringLiteral("audioLevel")).toDouble();
    }
    return -1;
}

// Captures `device` with the engine's processing and sends it on the side's connection.
void sendMicrophone(EngineEndpoint& side, const QString& device, bool echoCancellation) {
    const QVariantMap audio{{"deviceId", device}, {"echoCancellation", echoCancellation}};
    const QVariantMap media =
        side.call(QStringLiteral("getUserMedia"), QVariantMap{{"constraints", QVariantMap{{"audio", audio}}}})
            .toMap();
    const QString trackId = media.value("audioTracks").toList().value(0).toMap().value("id").toString();
    side.call(QStringLiteral("addTrack"),
              withPc(side, {{"trackId", trackId}, {"streamIds", QVariantList{media.value("streamId")}}}));
}

struct Echo {
    double farLevel = 0;     // the loudest level this side received from the far end
    double energyBack = -1;  // the mean energy of what the far end received back
};

// One call: the near side (offerer) plays what it receives on its speaker and sends its
// microphone, the speaker's monitor; the far side sends the voice played into its own sink.
Echo echoOfOneCall(SoundServer& server, bool echoCancellation) {
    Echo echo;
    LoopbackPair pair({}, {{"audioSource", "auto"}, {"audioSink", "auto"}});
    EngineEndpoint& near = pair.offerer();
    EngineEndpoint& far = pair.answerer();
    far.call(QStringLiteral("initialize"), QVariantMap{{"options", QVariantMap{{"audioSource", "auto"}}}});
    sendMicrophone(near, kSpeaker + ".monitor", echoCancellation);
    pair.negotiate({}, [&] { sendMicrophone(far, kFarVoice + ".monitor", false); });
    if (!pair.waitConnected()) return echo;
    if (!waitFor([&] { return receivedLevel(near) >= 0 && receivedLevel(far) >= 0; }, 20000)) return echo;
    if (!server.playSamples(kFarVoice, speechLike(12.0))) return echo;
    // The canceller has the first seconds to learn the echo's path; the rest is measured.
    QElapsedTimer clock;
    clock.start();
    qint64 next = 0;
    double sum = 0;
    int samples = 0;
    waitFor(
        [&] {
            if (clock.elapsed() < next) return false;
            next += 100;
            echo.farLevel = std::max(echo.farLevel, receivedLevel(near));
            if (clock.elapsed() >= 4000) {
                const double back = std::max(0.0, receivedLevel(far));
                sum += back * back;
                ++samples;
            }
            return clock.elapsed() >= 11000;
        },
        20000);
    if (samples > 0) echo.energyBack = sum / samples;
    return echo;
}

TEST(EchoCancellation, TheFarEndHearsItsOwnVoiceAtLeast20DbQuieter) {
    installMediaExtension();
    if (!gst_element_factory_find("webrtcdsp") || !gst_element_factory_find("webrtcechoprobe"))
        GTEST_SKIP() << "GStreamer's webrtcdsp plugin is not installed";
    SoundServer server({"module-null-sink sink_name=" + kSpeaker + " rate=48000 channels=1",
                        "module-null-sink sink_name=" + kFarVoice + " rate=48000 channels=1"});
    if (!server.ready()) GTEST_SKIP() << "no private PulseAudio server could start";
    qputenv("PULSE_SINK", kSpeaker.toUtf8());

    const Echo off = echoOfOneCall(server, false);
    // The ended call's voice leaves the reference, which stops until the next call plays.
    EXPECT_TRUE(waitFor([] { return EchoReference::instance().voiceCount() == 0; }, 5000));
    const Echo on = echoOfOneCall(server, true);
    qunsetenv("PULSE_SINK");
    ASSERT_GT(off.farLevel, 0.05) << "the far end's voice was not played on this side";
    ASSERT_GT(on.farLevel, 0.05) << "the far end's voice was not played on this side";
    ASSERT_GT(off.energyBack, 1e-5) << "without echo cancellation the far end should hear its echo";
    ASSERT_GE(on.energyBack, 0);
    const double dropDb = 10 * std::log10(off.energyBack / std::max(on.energyBack, 1e-12));
    std::printf("echo returned: %.2e without cancellation, %.2e with it: %.1f dB less\n", off.energyBack,
                on.energyBack, dropDb);
    EXPECT_GE(dropDb, 20.0);
}

}  // namespace echo_cancellation_test
}  // namespace tarvex::media
