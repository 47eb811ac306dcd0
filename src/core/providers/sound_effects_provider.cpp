/*
 * Two sound preferences, each held as state and copied to an optional sink. The sink is handed
 * state(), so publishing has to come before copyToSink.
 */
#include "sound_effects_provider.h"

namespace tarvex {

void SoundEffectsEnabledNotifier::copyToSink() {
    if (_sink) _sink(state());
}

QCoro::Task<void> SoundEffectsEnabledNotifier::load() {
    QPointer<SoundEffectsEnabledNotifier> self(this);
    try {
        const prefs::StoredText text = co_await readStored();
        if (self) self->publish(prefs::readDefaultOnSwitch(text));
    } catch (const std::exception& e) {
        logPreferenceFailure("[TARVEX] soundEffectsEnabled.load() failed: ", e);
    }
    // Outside the try block, so the sink gets the current state even after a failed read.
    if (self) self->copyToSink();
}

QCoro::Task<void> SoundEffectsEnabledNotifier::setEnabled(bool on) {
    publish(on);
    copyToSink();
    return save(prefs::switchText(on));
}

void SoundEffectsVolumeNotifier::copyToSink() {
    if (_sink) _sink(state());
}

QCoro::Task<void> SoundEffectsVolumeNotifier::load() {
    QPointer<SoundEffectsVolumeNotifier> self(this);
    try {
        const prefs::StoredText text = co_await readStored();
        // Blank text publishes nothing and leaves the volume as it is.
        if (self && !prefs::isBlank(text)) self->publish(prefs::readReal(text, kDefault, 0.0, 1.0));
    } catch (const std::exception& e) {
        logPreferenceFailure("[TARVEX] soundEffectsVolume.load() failed: ", e);
    }
    if (self) self->copyToSink();
}

QCoro::Task<void> SoundEffectsVolumeNotifier::setVolume(double volume) {
    // Clamped first, so state, sink and saved text all start from the same value: 1.7 becomes 1.0.
    volume = std::clamp(volume, 0.0, 1.0);
    publish(volume);
    copyToSink();
    return save(prefs::fixedText(volume, 2));
}

}  // namespace tarvex
