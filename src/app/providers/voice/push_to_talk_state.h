#pragma once
// The push-to-talk record every microphone button shows: whether push-to-talk mode is on and
// whether its key is opening the microphone now. The hotkey controller writes it.

namespace tarvex {

struct PushToTalkState {
    bool enabled = false;
    bool transmitting = false;
    bool operator==(const PushToTalkState&) const = default;
};

}  // namespace tarvex
