// The engine's audio controls: "setCaptureMuted", "setCaptureGain", "setVoiceEnhance",
// "setNoiseSuppressAi", "getNoiseSuppressAiActive", "getCaptureLevel", "selectAudioInput",
// "setVolume", "tarvexRenderVoiceWav"; and, answered as not supported, "setCaptureServoHold",
// "voiceRedirectStart" and "voiceRedirectStop".

#include "audio_controls.h"
#include "media_host_state.h"
#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/media/engine/peer_connection.h"

#include <gst/gst.h>

#include <cmath>

namespace tarvex::media {
namespace {

bool boolArg(EngineCall& call, const QString& key) {
    const QVariant v = call.args().value(key);
    if (v.typeId() != QMetaType::Bool) failBadArguments(call.method(), key);
    return v.toBool();
}

double realArg(EngineCall& call, const QString& key) {
    const QVariant v = call.args().value(key);
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || v.typeId() == QMetaType::QString || v.typeId() == QMetaType::Bool || !std::isfinite(d))
        failBadArguments(call.method(), key);
    return d;
}

}  // namespace

void registerAudioControlMethods(MediaEngineHost& host, const MediaState& state) {
    auto& m = host.methods();
    AudioControls& controls = AudioControls::instance();
    m.add(QStringLiteral("setCaptureMuted"), [&controls](EngineCall& call) -> QVariant {
        controls.setCaptureMuted(boolArg(call, QStringLiteral("muted")));
        return {};
    });
    m.add(QStringLiteral("setCaptureGain"), [&controls](EngineCall& call) -> QVariant {
        const double gain = realArg(call, QStringLiteral("gain"));
        if (gain < 0) failBadArguments(call.method(), QStringLiteral("gain"));
        controls.setCaptureGain(gain);
        return {};
    });
    m.add(QStringLiteral("setVoiceEnhance"), [&controls](EngineCall& call) -> QVariant {
        controls.setVoiceEnhance(boolArg(call, QStringLiteral("enabled")),
                                 realArg(call, QStringLiteral("makeupDb")),
                                 boolArg(call, QStringLiteral("dynamic")));
        return {};
    });
    m.add(QStringLiteral("setNoiseSuppressAi"), [&controls](EngineCall& call) -> QVariant {
        controls.setNoiseSuppressAi(boolArg(call, QStringLiteral("enabled")),
                                    int(realArg(call, QStringLiteral("engine"))));
        return {};
    });
    m.add(QStringLiteral("getNoiseSuppressAiActive"),
          [&controls](EngineCall&) -> QVariant { return controls.noiseSuppressAiActive(); });
    m.add(QStringLiteral("getCaptureLevel"),
          [&controls](EngineCall&) -> QVariant { return controls.captureLevel(); });
    m.add(QStringLiteral("selectAudioInput"), [state](EngineCall& call) -> QVariant {
        const QString deviceId = call.requireString(QStringLiteral("deviceId"));
        if (deviceId.isEmpty() || deviceId == QLatin1String("default")) return {};
        for (const QVariant& d : state->devices->sources()) {
            const QVariantMap map = d.toMap();
            if (map.value(QStringLiteral("kind")) == QLatin1String("audioinput") &&
                map.value(QStringLiteral("deviceId")) == deviceId)
                return {};
        }
        // Live microphone tracks keep the device they were opened on; a new capture names its own.
        failUnknownObject(QStringLiteral("audio input"), deviceId);
    });
    m.add(QStringLiteral("setVolume"), [](EngineCall& call) -> QVariant {
        const QString trackId = call.requireString(QStringLiteral("trackId"));
        const QString pcId = call.requireString(QStringLiteral("peerConnectionId"));
        const double volume = std::clamp(realArg(call, QStringLiteral("volume")), 0.0, 10.0);
        auto pc = call.objects().peerConnection(pcId);
        auto track = pc ? pc->remoteTrack(trackId) : nullptr;
        if (!track || track->kind() != QLatin1String("audio"))
            failUnknownObject(QStringLiteral("remote audio track"), trackId);
        // A track whose media has not arrived yet starts playing at this volume.
        track->playbackVolume = volume;
        auto* element = track->volume
                            ? static_cast<GstElement*>(g_weak_ref_get(static_cast<GWeakRef*>(track->volume)))
                            : nullptr;
        if (!element) return {};
        g_object_set(element, "volume", volume, nullptr);
        gst_object_unref(element);
        return {};
    });
    m.add(QStringLiteral("tarvexRenderVoiceWav"), [](EngineCall& call) -> QVariant {
        VoiceProcessing p = AudioControls::instance().processing();
        p.gain = std::clamp(realArg(call, QStringLiteral("gain")), 0.0, 10.0);
        p.enhance = boolArg(call, QStringLiteral("enhance"));
        p.makeupDb = realArg(call, QStringLiteral("makeupDb"));
        p.dynamic = boolArg(call, QStringLiteral("dynamic"));
        QString error;
        if (!AudioControls::renderVoiceWav(call.requireString(QStringLiteral("inPath")),
                                           call.requireString(QStringLiteral("outPath")), p, &error))
            failEngine(error);
        return true;
    });
    // No automatic level servo runs on the capture (the application sends "autoGainControl" off),
    // and playback cannot be moved into a process of its own on this platform.
    for (const char* name : {"setCaptureServoHold", "voiceRedirectStart", "voiceRedirectStop"}) {
        const QString method = QString::fromLatin1(name);
        m.add(method, [method](EngineCall&) -> QVariant { failNotSupported(method); });
    }
}

}  // namespace tarvex::media
