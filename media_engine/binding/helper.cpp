/*
 * Sends track operations straight through WebRTC::invokeMethod() without invokeWrapped(), so an
 * engine failure is not rewritten as an EngineCallError.
 */
#include "binding/helper.h"

#include "binding/media_device_native.h"
#include "binding/web_rtc.h"

#include <stdexcept>

namespace tarvex::media {

QCoro::Task<void> Helper::setVideoContentHint(MediaStreamTrackPtr track, QString hint) {
    const QVariantMap args{{QStringLiteral("trackId"), track->id()}, {QStringLiteral("hint"), hint}};
    co_await WebRTC::invokeMethod(QStringLiteral("videoTrackSetContentHint"), args);
}

QCoro::Task<bool> Helper::switchCamera(MediaStreamTrackPtr track) {
    // Thrown inside a coroutine, so the caller meets it when awaiting the task, not at the call.
    if (track->kind() != QLatin1String("video"))
        throw std::runtime_error(("The is not a video track => " + track->toString()).toStdString());
    const QVariantMap args{{QStringLiteral("trackId"), track->id()}};
    const QVariant answer =
        co_await WebRTC::invokeMethod(QStringLiteral("mediaStreamTrackSwitchCamera"), args);
    // A reply that is not a boolean counts as false instead of throwing.
    co_return (answer.metaType().id() == QMetaType::Bool && answer.toBool());
}

QCoro::Task<void> Helper::selectAudioOutput(QString deviceId) {
    co_await MediaDeviceNative::instance().selectAudioOutput(std::move(deviceId));
}

}  // namespace tarvex::media
