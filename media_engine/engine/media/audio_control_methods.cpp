// The engine's audio controls: "setCaptureMuted", "setCaptureGain", "setVoiceEnhance",
// "setNoiseSuppressAi", "getNoiseSuppressAiActive", "getCaptureLevel", "selectAudioInput",
// "setVolume", "tarvexRenderVoiceWav", "voiceRedirectStart", "voiceRedirectStop"; and, answered
// as not supported, "setCaptureServoHold".

#include "audio_controls.h"
#include "media_host_state.h"
#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/media/engine/peer_connection.h"
#include "voice_redirect.h"

#include <gst/gst.h>

#include <cmath>

namespace tarvex::media {
namespace {

// Nothing is converted: a missing key gives an invalid variant, and 1 or "true" has another type,
// so each of them fails as a bad argument.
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

// The handlers capture the AudioControls singleton by reference, which is sound because it is
// never destroyed. Those that need the engine state or the redirect hold their own copy of the
// handle.
void registerAudioControlMethods(MediaEngineHost& host, const MediaState& state) {
    auto& m = host.methods();
    AudioControls& controls = AudioControls::instance();
    m.add(QStringLiteral("setCaptureMuted"), [&controls](EngineCall& call) -> QVariant {
        controls.setCaptureMuted(boolArg(call, QStringLiteral("muted")));
        return {};
    });
    m.add(QStringLiteral("setCaptureGain"), [&controls](EngineCall& call) -> QVariant {
        const double gain = realArg(call, QStringLiteral("gain"));
        // Only a negative gain is an error here; one above the range is limited by setCaptureGain,
        // so 25 is accepted and becomes 10.
        if (gain < 0) failBadArguments(call.method(), QStringLiteral("gain"));
        controls.setCaptureGain(gain);
        return {};
    });
    m.add(QStringLiteral("setVoiceEnhance"), [&controls](EngineCall& call) -> QVariant {
        // All three arguments are checked before the call is made, so one bad value leaves the
        // earlier settings untouched.
        controls.setVoiceEnhance(boolArg(call, QStringLiteral("enabled")),
                                 realArg(call, QStringLiteral("makeupDb")),
                                 boolArg(call, QStringLiteral("dynamic")));
        return {};
    });
    m.add(QStringLiteral("setNoiseSuppressAi"), [&controls](EngineCall& call) -> QVariant {
        // The engine number arrives as a real and loses any fraction, so 1.9 is stored as 1.
        controls.setNoiseSuppressAi(boolArg(call, QStringLiteral("enabled")),
                                    int(realArg(call, QStringLiteral("engine"))));
        return {};
    });
    m.add(QStringLiteral("getNoiseSuppressAiActive"),
          [&controls](EngineCall&) -> QVariant { return controls.noiseSuppressAiActive(); });
    m.add(QStringLiteral("getCaptureLevel"),
          [&controls](EngineCall&) -> QVariant { return controls.captureLevel(); });
    // This only confirms that the device exists; it stores nothing and switches no capture.
    m.add(QStringLiteral("selectAudioInput"), [state](EngineCall& call) -> QVariant {
        const QString deviceId = call.requireString(QStringLiteral("deviceId"));
        // An empty id and "default" name the system's choice, so they succeed even when the device
        // list is empty.
        if (deviceId.isEmpty() || deviceId == QLatin1String("default")) return {};
        for (const QVariant& d : state->devices->sources()) {
            const QVariantMap map = d.toMap();
            // The kind must match as well, so the id of a camera or a speaker is not accepted as a
            // microphone.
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
        // An unknown connection and an unknown track end in the same error, which names the track
        // id.
        auto track = pc ? pc->remoteTrack(trackId) : nullptr;
        if (!track || track->kind() != QLatin1String("audio"))
            failUnknownObject(QStringLiteral("remote audio track"), trackId);
        // A track whose media has not arrived yet starts playing at this volume.
        track->playbackVolume = volume;
        // The playback element belongs to its pipeline, so it is reached through a weak reference.
        // With no element yet, or one already gone, storing playbackVolume above is all that
        // happens, and the call still succeeds.
        auto* element = track->volume
                            ? static_cast<GstElement*>(g_weak_ref_get(static_cast<GWeakRef*>(track->volume)))
                            : nullptr;
        if (!element) return {};
        g_object_set(element, "volume", volume, nullptr);
        gst_object_unref(element);
        return {};
    });
    m.add(QStringLiteral("tarvexRenderVoiceWav"), [](EngineCall& call) -> QVariant {
        // The render works on a copy of the live settings with the call's values laid over it, so
        // the running capture does not change. The makeup gain is passed on as given and limited
        // later, in linearGain.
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
    // The voice redirect lives as long as the method table: an engine that ends stops it.
    auto redirect = std::make_shared<VoiceRedirect>();
    m.add(QStringLiteral("voiceRedirectStart"), [redirect](EngineCall& call) -> QVariant {
        const QVariant ids = call.args().value(QStringLiteral("trackIds"));
        // A list built in C++ may come as a QStringList and one from a message as a QVariantList,
        // so both are taken; a lone string is refused.
        if (ids.typeId() != QMetaType::QVariantList && ids.typeId() != QMetaType::QStringList)
            failBadArguments(call.method(), QStringLiteral("trackIds"));
        std::vector<std::shared_ptr<RemoteTrack>> tracks;
        for (const QVariant& id : ids.toList()) {
            // The ids are checked one by one before the redirect is touched, so a bad entry leaves
            // a running redirect as it was.
            if (id.typeId() != QMetaType::QString)
                failBadArguments(call.method(), QStringLiteral("trackIds"));
            // Every connection is searched. An id that no connection knows is skipped without an
            // error, and an id found on two connections adds both tracks.
            for (const auto& pc : call.objects().peerConnections())
                if (auto track = pc->remoteTrack(id.toString())) tracks.push_back(track);
        }
        return QVariantMap{{QStringLiteral("pid"), redirect->start(tracks)}};
    });
    m.add(QStringLiteral("voiceRedirectStop"), [redirect](EngineCall&) -> QVariant {
        redirect->stop();
        return {};
    });
    // No automatic level servo runs on the capture (the application sends "autoGainControl" off).
    m.add(QStringLiteral("setCaptureServoHold"),
          [](EngineCall& call) -> QVariant { failNotSupported(call.method()); });
}

}  // namespace tarvex::media
