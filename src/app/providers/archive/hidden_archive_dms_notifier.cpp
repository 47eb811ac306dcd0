/*
 * Keeps the list of hidden conversations in memory and writes it back whole after each change.
 * Changes made before the stored list is read show at once and are also noted in two side lists;
 * load() replays those onto the stored list and saves the outcome.
 */
#include "hidden_archive_dms_notifier.h"

#include <QDebug>
#include <QPointer>
#include <stdexcept>

#include "bridge/api/storage.h"
#include "json_text_array.h"
#include "tarvex/log_area.h"

namespace tarvex {

QCoro::Task<void> HiddenArchiveDmsNotifier::load() {
    // The notifier may be destroyed during a wait, so members are touched afterwards only once
    // this pointer has been checked.
    QPointer<HiddenArchiveDmsNotifier> self(this);
    try {
        auto reading = api::loadSetting(std::string(kSettingKey));
        const auto stored = co_await reading;
        if (!self) co_return;
        if (stored && !stored->empty()) {
            QStringList merged = decodeTextArray(QString::fromStdString(*stored));
            // With "a" and "b" stored, hiding and then unhiding "a" before the load leaves it in
            // the removed list, so the merge gives just "b".
            for (const auto& id : _removedBeforeLoad) merged.removeAll(id);
            for (const auto& id : _addedBeforeLoad)
                if (!merged.contains(id)) merged << id;
            setState(merged);
        }
        // Reached only when reading and decoding succeeded; malformed text throws before this and
        // keeps saving switched off.
        _loaded = true;
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to load hidden archive DMs: " + QString::fromUtf8(e.what());
    }
    if (!self || !_loaded) co_return;
    // Must be taken before the lists are cleared, as it decides whether the merged list needs
    // saving.
    const bool changedMeanwhile = !_addedBeforeLoad.isEmpty() || !_removedBeforeLoad.isEmpty();
    _addedBeforeLoad.clear();
    _removedBeforeLoad.clear();
    if (changedMeanwhile) {
        auto saving = persist();
        co_await saving;
    }
}

QCoro::Task<void> HiddenArchiveDmsNotifier::hide(QString peerId) {
    if (state().contains(peerId)) co_return;
    if (!_loaded) {
        // An id sits in at most one of the two side lists, so the latest action wins in the merge.
        _addedBeforeLoad << peerId;
        _removedBeforeLoad.removeAll(peerId);
    }
    setState(state() + QStringList{peerId});
    auto saving = persist();
    co_await saving;
}

QCoro::Task<void> HiddenArchiveDmsNotifier::unhide(QString peerId) {
    if (!state().contains(peerId)) co_return;
    if (!_loaded) {
        _removedBeforeLoad << peerId;
        _addedBeforeLoad.removeAll(peerId);
    }
    QStringList next = state();
    next.removeAll(peerId);
    setState(next);
    auto saving = persist();
    co_await saving;
}

QCoro::Task<void> HiddenArchiveDmsNotifier::persist() {
    // Before the stored set is read (or when it could not be read), a save would drop its
    // entries; the load merges instead.
    if (!_loaded) co_return;
    try {
        auto saving = api::saveSetting(std::string(kSettingKey), encodeTextArray(state()).toStdString());
        // A failed save is only logged; the change stays visible in memory.
        co_await saving;
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to save hidden archive DMs: " + QString::fromUtf8(e.what());
    }
}

}  // namespace tarvex

#include "moc_hidden_archive_dms_notifier.cpp"
