/*
 * Mirrors an engine track's values locally and sends changes to the engine by track id. Getters
 * answer from the local copy, so they never wait for the engine.
 */
#include "binding/media_stream_track_native.h"

#include "binding/engine_error.h"
#include "binding/web_rtc.h"

namespace tarvex::media {

namespace ev = engine_value;

MediaStreamTrackNative::MediaStreamTrackNative(QString id, QString label, QString kind, bool enabled,
                                               QString peerConnectionId, QVariantMap settings)
    : _id(std::move(id)),
      _label(std::move(label)),
      _kind(std::move(kind)),
      _enabled(enabled),
      _peerConnectionId(std::move(peerConnectionId)),
      _settings(std::move(settings)) {}

MediaStreamTrackPtr MediaStreamTrackNative::fromMap(const QVariantMap& m, const QString& peerConnectionId) {
    // Only "id" and "kind" are required: a missing label reads as empty, a missing "enabled" as
    // true, and missing settings as an empty map.
    return std::make_shared<MediaStreamTrackNative>(
        ev::text(m, QStringLiteral("id")), ev::optText(m, QStringLiteral("label")).value_or(QString()),
        ev::text(m, QStringLiteral("kind")), ev::optBoolean(m, QStringLiteral("enabled")).value_or(true),
        peerConnectionId, ev::optMap(m, QStringLiteral("settings")).value_or(QVariantMap{}));
}

void MediaStreamTrackNative::setEnabled(bool enabled) {
    // The local values change before the call is sent, so enabled() and muted() already give the
    // new state while it is under way. A video track's muted value is not touched.
    _enabled = enabled;
    if (_kind == QLatin1String("audio")) _muted = !enabled;
    detachEngineCall(
        WebRTC::invokeMethod(QStringLiteral("mediaStreamTrackSetEnable"),
                             QVariantMap{{QStringLiteral("trackId"), _id},
                                         {QStringLiteral("enabled"), enabled},
                                         {QStringLiteral("peerConnectionId"), _peerConnectionId}}),
        QStringLiteral("mediaStreamTrackSetEnable"));
}

QCoro::Task<void> MediaStreamTrackNative::stop() {
    // Ends the track in the engine under its id; the local enabled and muted values stay as they
    // were.
    const QVariantMap args{{QStringLiteral("trackId"), _id}};
    co_await WebRTC::invokeMethod(QStringLiteral("trackDispose"), args);
}

QString MediaStreamTrackNative::toString() const {
    const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    // The multi-argument arg() fills all places in one pass, so a label that itself contains "%1"
    // is printed as it is.
    return QStringLiteral("Track(id: %1, kind: %2, label: %3, enabled: %4, muted: %5)")
        .arg(_id, _kind, _label, b(_enabled), b(_muted));
}

}  // namespace tarvex::media
