/*
 * Passes a volume on to the native audio layer and logs a failure instead of throwing it; a null
 * track is ignored.
 */
#include "app/media/calls/remote_track_volume.h"

#include <QDebug>

#include <exception>

#include "binding/native_audio_management.h"
#include "tarvex/log_area.h"

namespace tarvex {

QCoro::Task<void> setRemoteTrackVolume(media::MediaStreamTrackPtr track, double volume) {
    if (!track) co_return;
    // Read now because the track is moved into the call, and the failure line still needs its id.
    const QString id = track->id();
    try {
        co_await media::NativeAudioManagement::setVolume(std::move(track), volume);
    } catch (const std::exception& e) {
        logs::audio.debug()
            << QStringLiteral("setVolume skipped for %1: %2").arg(id, QString::fromUtf8(e.what()));
    }
}

}  // namespace tarvex
