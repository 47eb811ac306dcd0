/*
 * Stores one number, signals its changes to registered listeners and calls the gate when their
 * count leaves or reaches zero.
 */
#include "gated_notifier.h"

namespace tarvex {

GatedNotifier::GatedNotifier(std::function<void()> gate, QObject* parent)
    : QObject(parent), _gate(std::move(gate)) {}

void GatedNotifier::setValue(double value) {
    // Setting the same value again emits nothing.
    if (value == _value) return;
    _value = value;
    emit valueChanged(value);
}

int GatedNotifier::listen(QObject* context, std::function<void(double)> listener) {
    const int id = _nextId++;
    Listener entry;
    entry.onChange = connect(this, &GatedNotifier::valueChanged, context, std::move(listener));
    entry.onContextGone = connect(context, &QObject::destroyed, this, [this, id] { unlisten(id); });
    _listeners.emplace(id, entry);
    // The entry is already stored, so a gate that asks `listenerCount()` sees 1 here and 0 after
    // the last `unlisten`.
    if (_listeners.size() == 1 && _gate) _gate();
    return id;
}

void GatedNotifier::unlisten(int id) {
    const auto it = _listeners.find(id);
    // An unknown or already removed id must not call the gate again.
    if (it == _listeners.end()) return;
    disconnect(it->second.onChange);
    disconnect(it->second.onContextGone);
    _listeners.erase(it);
    if (_listeners.empty() && _gate) _gate();
}

}  // namespace tarvex

#include "moc_gated_notifier.cpp"
