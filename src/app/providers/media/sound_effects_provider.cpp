/*
 * Pairs each sound-effect preference with a sink callback that receives the current value after a
 * load or set. A setter publishes the new value and calls the sink before it returns the save
 * task, so listeners needn't wait for storage.
 */
#include "app/providers/media/sound_effects_provider.h"

namespace tarvex {

void SoundEffectsEnabledNotifier::copyToSink() {
    if (_sink) _sink(state());
}

// The notifier may be destroyed while the load is suspended, so the sink is reached only through
// the QPointer. It is called even when nothing was stored.
QCoro::Task<void> SoundEffectsEnabledNotifier::load() {
    QPointer<SoundEffectsEnabledNotifier> self(this);
    auto loading = loadStored(
        [](const prefs::StoredText& text) { return std::optional(prefs::readDefaultOnSwitch(text)); },
        "soundEffectsEnabled.load() failed: ");
    co_await loading;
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
    auto loading = loadStored(
        [](const prefs::StoredText& text) {
            return prefs::isBlank(text) ? std::nullopt
                                        : std::optional<double>(prefs::readReal(text, kDefault, 0.0, 1.0));
        },
        "soundEffectsVolume.load() failed: ");
    co_await loading;
    if (self) self->copyToSink();
}

QCoro::Task<void> SoundEffectsVolumeNotifier::setVolume(double volume) {
    // Clamping first keeps the state, the sink and the saved text in one range: 1.7 becomes 1.0
    // for all three.
    volume = std::clamp(volume, 0.0, 1.0);
    publish(volume);
    copyToSink();
    return save(prefs::fixedText(volume, 2));
}

}  // namespace tarvex
