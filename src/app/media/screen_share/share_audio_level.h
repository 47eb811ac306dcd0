#pragma once
// How loud received screen sound plays, one set of values per process: the share volume, the
// duck switch, the deafened state and the speech activity become one gain, given to every
// attached receiver (one per watched share that carries sound); while share sound is sent or
// received the engine holds its capture level servo.

#include <functional>
#include <vector>

namespace tarvex {

class ScreenAudioReceiver;

class ShareAudioLevel {
  public:
    static constexpr double kDuckFactor = 0.316;
    static constexpr int kReleaseMs = 400;

    static void setVolumePercent(double percent);
    static void setDuckEnabled(bool enabled);
    static void setDeafened(bool deafened);
    static void setSpeaking(bool speaking);
    static void setSendingShareAudio(bool sending);
    static void attach(ScreenAudioReceiver* receiver);
    static void detach(ScreenAudioReceiver* receiver);

    // The gain every attached receiver gets now.
    static double currentGain();
    static const std::vector<ScreenAudioReceiver*>& receivers();
    static bool holdsServo();
    // Where the servo hold goes; the engine's audio controls by default.
    static void setServoHoldSink(std::function<void(bool hold)> sink);
    // Back to the defaults (tests).
    static void reset();

  private:
    static void push();
    static void pushServoHold();
};

}  // namespace tarvex
