#include "chat_media_frames.h"

namespace tarvex {

ChatMediaFrames& ChatMediaFrames::instance() {
    static ChatMediaFrames frames;
    return frames;
}

}  // namespace tarvex
