#pragma once
// A known echo path for the echo canceller, on a private PulseAudio server: the far end speaks
// (speech-like sound played into the null sink its microphone records), the near end plays what it
// receives into its speaker (another null sink, PULSE_SINK) and its microphone records that
// speaker's monitor, so that all it picks up is the echo: what the far end receives back is what is
// left of its own voice. Used by the echo cancellation test and its benchmark.

#include "loopback_pair.h"
#include "private_sound_server.h"

#include <QElapsedTimer>

#include <cmath>
#include <random>
#include <vector>

namespace tarvex::media::testing {

using SoundServer = tarvex::testing::PrivateSoundServer;

inline const QString kSpeaker = QStringLiteral("tarvex_speaker");
inline const QString kFarVoice = QStringLiteral("tarvex_far_voice");

// Voiced syllables four times a second on a gliding pitch, with breath noise and pauses: a
// stationary tone would be taken for noise and removed by the suppressor alone.
inline std::vector<qint16> speechLike(double seconds) {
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
inline double receivedLevel(EngineEndpoint& side) {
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
inline void sendMicrophone(EngineEndpoint& side, const QString& device, bool echoCancellation) {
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
// microphone, the speaker's monitor, with voice enhancement (the application's 3.6 dB make-up gain
// and compressor) on or off; the far side sends the voice played into its own sink.
inline Echo echoOfOneCall(SoundServer& server, bool echoCancellation, bool enhance) {
    Echo echo;
    LoopbackPair pair({}, {{"audioSource", "auto"}, {"audioSink", "auto"}});
    EngineEndpoint& near = pair.offerer();
    EngineEndpoint& far = pair.answerer();
    far.call(QStringLiteral("initialize"), QVariantMap{{"options", QVariantMap{{"audioSource", "auto"}}}});
    near.call(QStringLiteral("setVoiceEnhance"),
              QVariantMap{{"enabled", enhance}, {"makeupDb", 3.6}, {"dynamic", true}});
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
    near.call(QStringLiteral("setVoiceEnhance"),
              QVariantMap{{"enabled", false}, {"makeupDb", 0.0}, {"dynamic", false}});
    return echo;
}

// The modules of the server the calls run over.
inline QStringList knownEchoModules() {
    return {"module-null-sink sink_name=" + kSpeaker + " rate=48000 channels=1",
            "module-null-sink sink_name=" + kFarVoice + " rate=48000 channels=1"};
}

}  // namespace tarvex::media::testing
