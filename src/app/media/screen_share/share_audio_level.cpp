/*
 * Folds the share volume, duck, deafen and speech settings in one process-wide object into a
 * single gain for the attached receivers, and derives a servo hold flag from whether share sound
 * is sent or received. Volume, duck and deafen changes are stored and pushed at once. Speech ducks
 * at once, but its end takes effect only after a delay, through a timer checked by a generation
 * number. Nothing here locks, so the calls and the timer must share one thread.
 */
#include "app/media/screen_share/share_audio_level.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

#include "binding/native_audio_management.h"
#include "app/detached_task.h"
#include "app/media/screen_share/screen_audio_renderer.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

struct Values {
    std::vector<ScreenAudioReceiver*> receivers;
    double volumePercent = 100;
    bool duckEnabled = true;
    bool speaking = false;
    bool deafened = false;
    // True between the end of speech and the timer that acts on it; `speaking` stays true
    // meanwhile, so the gain stays ducked.
    bool releasePending = false;
    quint64 releaseGeneration = 0;
    bool sending = false;
    bool receiving = false;
    std::function<void(bool)> servoSink;
};

Values& values() {
    static Values v;
    return v;
}

void engineServoHold(bool hold) {
    // The flag goes in as a parameter, which is copied into the coroutine's frame; a capture would
    // sit in the temporary lambda, gone once the coroutine has suspended.
    startDetached(
        [](bool h) -> QCoro::Task<void> {
            try {
                co_await media::NativeAudioManagement::setCaptureServoHold(h);
            } catch (...) {
            }
        }(hold),
        logs::screenAudio(u"servo hold failed: "));
}

}  // namespace

double ShareAudioLevel::currentGain() {
    const Values& v = values();
    if (v.deafened) return 0;
    // Full gain is reached at 200 percent: 100 gives 0.5, and ducked 0.5 * 0.316 = 0.158.
    double gain = v.volumePercent / 200.0;
    if (v.duckEnabled && v.speaking) gain *= kDuckFactor;
    return gain;
}

void ShareAudioLevel::push() {
    const double gain = currentGain();
    for (ScreenAudioReceiver* r : values().receivers) r->setGain(gain);
}

// Sends the combined state even when it did not change: with `sending` already true, a first
// receiver sends true again.
void ShareAudioLevel::pushServoHold() {
    const Values& v = values();
    const bool hold = v.sending || v.receiving;
    if (v.servoSink)
        v.servoSink(hold);
    else
        engineServoHold(hold);
}

void ShareAudioLevel::setVolumePercent(double percent) {
    values().volumePercent = std::clamp(percent, 0.0, 200.0);
    push();
}

void ShareAudioLevel::setDuckEnabled(bool enabled) {
    values().duckEnabled = enabled;
    push();
}

void ShareAudioLevel::setDeafened(bool deafened) {
    values().deafened = deafened;
    push();
}

void ShareAudioLevel::setSpeaking(bool speaking) {
    Values& v = values();
    if (speaking) {
        // Speech came back within the delay. The new generation makes the running timer do
        // nothing, and no push is needed because the gain is still ducked.
        if (v.releasePending) {
            v.releasePending = false;
            ++v.releaseGeneration;
        }
        if (!v.speaking) {
            v.speaking = true;
            push();
        }
        return;
    }
    // A repeated false does not restart the delay; it counts from the first one.
    if (!v.speaking || v.releasePending) return;
    v.releasePending = true;
    const quint64 generation = ++v.releaseGeneration;
    QTimer::singleShot(kReleaseMs, QCoreApplication::instance(), [generation] {
        Values& now = values();
        if (!now.releasePending || now.releaseGeneration != generation) return;
        now.releasePending = false;
        now.speaking = false;
        push();
    });
}

void ShareAudioLevel::setSendingShareAudio(bool sending) {
    Values& v = values();
    if (v.sending == sending) return;
    v.sending = sending;
    pushServoHold();
}

void ShareAudioLevel::attach(ScreenAudioReceiver* receiver) {
    Values& v = values();
    if (!receiver) return;
    // A receiver attached twice is listed once, yet still gets the current gain.
    if (std::find(v.receivers.begin(), v.receivers.end(), receiver) == v.receivers.end())
        v.receivers.push_back(receiver);
    receiver->setGain(currentGain());
    if (!v.receiving) {
        v.receiving = true;
        pushServoHold();
    }
}

// The list holds plain pointers that `push` follows, so a receiver must be detached before it is
// destroyed.
void ShareAudioLevel::detach(ScreenAudioReceiver* receiver) {
    Values& v = values();
    const auto it = std::find(v.receivers.begin(), v.receivers.end(), receiver);
    if (!receiver || it == v.receivers.end()) return;
    v.receivers.erase(it);
    if (v.receivers.empty() && v.receiving) {
        v.receiving = false;
        pushServoHold();
    }
}

const std::vector<ScreenAudioReceiver*>& ShareAudioLevel::receivers() {
    return values().receivers;
}

bool ShareAudioLevel::holdsServo() {
    return values().sending || values().receiving;
}

void ShareAudioLevel::setServoHoldSink(std::function<void(bool hold)> sink) {
    values().servoSink = std::move(sink);
}

void ShareAudioLevel::reset() {
    Values& v = values();
    // The sink outlives the reset; neither a gain nor a hold is sent.
    auto sink = std::move(v.servoSink);
    v = Values{};
    v.servoSink = std::move(sink);
}

}  // namespace tarvex
