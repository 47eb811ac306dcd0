#pragma once
// The playback volume of one received audio track; never fails its caller.

#include <qcoro/qcorotask.h>

#include "binding/media_stream_track_native.h"

namespace tarvex {

QCoro::Task<void> setRemoteTrackVolume(media::MediaStreamTrackPtr track, double volume);

}  // namespace tarvex
