#pragma once
// Gives the call's screen share what it needs from the rest of the application: legs on the
// media engine with the main ICE configuration, desktop capture, the data channel for the share's
// sound, the call media's frame encryption and voice redirect, the share sound level fed by the
// call and the user's preferences, and the stream sounds.

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>

#include "binding/media_stream_native.h"

namespace tarvex::media {
class RTCVideoRenderer;
}

namespace tarvex {

class AppState;

void wireCallScreenShare(AppState& app);

// The desktop capture of a picked source, a preview bound to a stream, and a stream's end; the
// voice channel's share uses them too.
QCoro::Task<media::MediaStreamPtr> captureDesktop(QString sourceId, int width, int height, int fps);
QCoro::Task<std::unique_ptr<media::RTCVideoRenderer>> previewOf(media::MediaStreamPtr stream);
QCoro::Task<void> stopAndDispose(media::MediaStreamPtr stream);

}  // namespace tarvex
