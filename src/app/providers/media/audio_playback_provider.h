#pragma once
// Which audio or video attachment is playing (by file id). Starting an audio attachment stops any
// video; the audio and video bubbles watch both values.

#include <optional>
#include <string>

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

using PlayingFile = SettableValue<std::optional<std::string>>;

inline void startAudioPlayback(PlayingFile& audio, PlayingFile& video, std::string fileId) {
    audio.set(std::move(fileId));
    video.set(std::nullopt);
}

inline void startVideoPlayback(PlayingFile& video, std::string fileId) {
    video.set(std::move(fileId));
}

}  // namespace tarvex
