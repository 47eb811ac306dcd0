// "getUserMedia": the microphone's track (Opus on the wire) and, through the video capture hook,
// the camera's.

#include "tarvex/media/engine/audio_capture_track.h"
#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/media/engine/method_table.h"
#include "tarvex/log_area.h"

#include <QDebug>

namespace tarvex::media {

namespace {

// The device of the audio constraints: "deviceId" (text or {"exact"} / {"ideal"}) or the legacy
// "optional": [{"sourceId"}]; empty for the default device.
QString audioDeviceOf(const QVariantMap& audio) {
    const QVariant deviceId = audio.value(QStringLiteral("deviceId"));
    if (deviceId.typeId() == QMetaType::QString) return deviceId.toString();
    if (deviceId.typeId() == QMetaType::QVariantMap) {
        const QVariantMap m = deviceId.toMap();
        return m.value(QStringLiteral("exact"), m.value(QStringLiteral("ideal"))).toString();
    }
    for (const QVariant& entry : audio.value(QStringLiteral("optional")).toList()) {
        const QString source = entry.toMap().value(QStringLiteral("sourceId")).toString();
        if (!source.isEmpty()) return source;
    }
    return {};
}

bool requested(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return false;
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    return value.typeId() == QMetaType::QVariantMap;
}

}  // namespace

void registerUserMediaMethods(MethodTable& table) {
    table.add(QStringLiteral("getUserMedia"), [](EngineCall& call) -> QVariant {
        const QVariantMap constraints = call.requireMap(QStringLiteral("constraints"));
        const QVariant audio = constraints.value(QStringLiteral("audio"));
        const QVariant video = constraints.value(QStringLiteral("video"));
        if (!requested(audio) && !requested(video)) {
            failBadArguments(call.method(), QStringLiteral("neither audio nor video is requested"));
        }
        QVariantList audioTracks;
        QVariantList videoTracks;
        std::vector<std::shared_ptr<LocalTrack>> tracks;
        if (requested(audio)) {
            const QString device = audioDeviceOf(audio.toMap());
            AudioCaptureSource source = call.host().options().audioSource == QLatin1String("test")
                                            ? AudioCaptureSource::testTone
                                            : AudioCaptureSource::device;
            if (source == AudioCaptureSource::device && !AudioCaptureTrack::captureAvailable(device)) {
                // The others hear nothing rather than a tone the user did not make; the track's
                // settings say "capture": "none", so the application can tell the user.
                logs::media.info() << "no audio capture device is available; sending silence";
                source = AudioCaptureSource::silence;
            }
            // As in a browser, echo cancellation is on unless the constraints turn it off.
            const bool echoCancellation =
                audio.toMap().value(QStringLiteral("echoCancellation"), true).toBool();
            tracks.push_back(
                std::make_shared<AudioCaptureTrack>(newEngineId(), device, source, echoCancellation));
            audioTracks.append(tracks.back()->toMap());
        }
        if (requested(video)) {
            const auto& capture = call.host().hooks().videoCapture;
            if (!capture) failNotSupported(QStringLiteral("video capture is not supported by this engine"));
            QVariantMap constraints = video.toMap();
            constraints.insert(QStringLiteral("testPattern"),
                               call.host().options().videoSource == QLatin1String("test"));
            constraints.insert(QStringLiteral("testCameras"), call.host().options().testCameras);
            auto track = capture(constraints);
            if (!track) failEngine(QStringLiteral("no camera is available"));
            tracks.push_back(track);
            videoTracks.append(track->toMap());
        }
        LocalStream stream{newEngineId(), {}};
        for (const auto& track : tracks) {
            call.objects().addLocalTrack(track);
            stream.trackIds.append(track->id());
        }
        const QString streamId = stream.id;
        call.objects().addStream(std::move(stream));
        return QVariantMap{{QStringLiteral("streamId"), streamId},
                           {QStringLiteral("audioTracks"), audioTracks},
                           {QStringLiteral("videoTracks"), videoTracks}};
    });
    // {"trackId", "deviceId"}: the live microphone track captures from another device at once,
    // without a new sender (so without a renegotiation). "" and "default" mean the server's default.
    table.add(QStringLiteral("mediaStreamTrackSwitchAudioDevice"), [](EngineCall& call) -> QVariant {
        const QString trackId = call.requireString(QStringLiteral("trackId"));
        QString deviceId = call.requireString(QStringLiteral("deviceId"));
        if (deviceId == QLatin1String("default")) deviceId.clear();
        auto* track = dynamic_cast<AudioCaptureTrack*>(call.objects().localTrack(trackId).get());
        if (!track) failUnknownObject(QStringLiteral("microphone track"), trackId);
        if (track->ended()) failEngine(QStringLiteral("the track has ended"));
        QString error;
        if (!track->switchDevice(deviceId, &error)) failEngine(error);
        return QVariantMap{{QStringLiteral("result"), true}, {QStringLiteral("settings"), track->settings()}};
    });
}

}  // namespace tarvex::media
