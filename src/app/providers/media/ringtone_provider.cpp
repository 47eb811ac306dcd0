/*
 * Forwards the ringtone volume to the sink once a save or load has finished.
 */
#include "app/providers/media/ringtone_provider.h"

namespace tarvex {

QCoro::Task<void> RingtoneVolumeNotifier::setVolume(double volume) {
    // The notifier may be destroyed during the wait, so this guard is checked before _sink.
    QPointer<RingtoneVolumeNotifier> self(this);
    co_await setReal(volume);
    if (self && self->_sink) self->_sink(volume);
}

QCoro::Task<double> RingtoneVolumeNotifier::loadFromStore() {
    QPointer<RingtoneVolumeNotifier> self(this);
    const double volume = co_await RealPreferenceNotifier::loadFromStore();
    if (self && self->_sink) self->_sink(volume);
    co_return volume;
}

}  // namespace tarvex
