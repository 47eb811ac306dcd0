#pragma once
// Track operations that are no member of a proxy: content hint, camera switch, playback device.

#include "binding/media_stream_track_native.h"

#include <qcoro/qcorotask.h>
#include <QString>

namespace tarvex::media {

class Helper {
  public:
    // "detail" for text-like screen content, "" for none.
    static QCoro::Task<void> setVideoContentHint(MediaStreamTrackPtr track, QString hint);
    // Whether the front camera is in use afterwards; a track that is not video fails before any call.
    static QCoro::Task<bool> switchCamera(MediaStreamTrackPtr track);
    static QCoro::Task<void> selectAudioOutput(QString deviceId);
};

}  // namespace tarvex::media
