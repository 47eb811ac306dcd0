/*
 * Creates the one shared ChatMediaFrames on the first call to instance().
 */
#include "chat_media_frames.h"

namespace tarvex {

ChatMediaFrames& ChatMediaFrames::instance() {
    static ChatMediaFrames frames;
    return frames;
}

}  // namespace tarvex

#include "moc_chat_media_frames.cpp"
