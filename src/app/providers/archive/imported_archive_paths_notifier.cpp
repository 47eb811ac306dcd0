/*
 * Holds a list of file paths as a loading, failed or ready value, backed by one setting. The first
 * ensureLoaded() reads the setting and filters out paths that no longer exist, and calls arriving
 * meanwhile wait for the state to change. Adding and removing await that load, save the new list
 * and only then publish it, so a failed save leaves the old list in place.
 */
#include "imported_archive_paths_notifier.h"

#include <QFileInfo>
#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

#include "bridge/api/storage.h"
#include "json_text_array.h"

namespace tarvex {

QCoro::Task<void> ImportedArchivePathsNotifier::ensureLoaded() {
    QPointer<ImportedArchivePathsNotifier> self(this);
    if (!_started) {
        // Set before the first wait, so a second caller takes the waiting branch instead of
        // reading again. It is not reset, so a failed read remains the final state.
        _started = true;
        auto reading = readStored();
        co_await reading;
        co_return;
    }
    // Checks again after each signal, since a change need not mean that loading has ended.
    while (self && state().isLoading())
        co_await qCoro(static_cast<StateHolder*>(this), &StateHolder::changed);
}

QCoro::Task<void> ImportedArchivePathsNotifier::readStored() {
    QPointer<ImportedArchivePathsNotifier> self(this);
    std::optional<std::string> stored;
    try {
        auto reading = api::loadSetting(std::string(kSettingKey));
        stored = co_await reading;
    } catch (const std::exception& e) {
        if (self) setState(AsyncValue<QStringList>::failure(QString::fromUtf8(e.what())));
        co_return;
    }
    if (!self) co_return;
    QStringList kept;
    // Text that does not decode ends as an empty ready list, not as an error, so paths can still
    // be added.
    try {
        if (stored && !stored->empty()) {
            const QStringList paths = decodeTextArray(QString::fromStdString(*stored));
            for (const auto& path : paths)
                if (QFileInfo::exists(path)) kept << path;
            // Writes back only when a path was dropped. Decoding has already removed duplicates,
            // so those alone do not cause a save.
            if (kept.size() != paths.size()) {
                auto saving = api::saveSetting(std::string(kSettingKey), encodeTextArray(kept).toStdString());
                co_await saving;
            }
        }
    } catch (const std::exception&) {
        kept.clear();
    }
    if (self) setState(AsyncValue<QStringList>::data(kept));
}

QCoro::Task<void> ImportedArchivePathsNotifier::save(const QStringList& paths) {
    auto saving = api::saveSetting(std::string(kSettingKey), encodeTextArray(paths).toStdString());
    co_await saving;
}

QCoro::Task<void> ImportedArchivePathsNotifier::addPath(QString path) {
    QPointer<ImportedArchivePathsNotifier> self(this);
    auto loading = ensureLoaded();
    co_await loading;
    if (!self) co_return;
    // Passing on the read error here keeps a list that could not be read from being overwritten
    // with just the new path.
    if (state().hasError()) throw std::runtime_error(state().error.toStdString());
    const QStringList current = state().valueOr({});
    if (current.contains(path)) co_return;
    const QStringList next = current + QStringList{path};
    auto saving = save(next);
    co_await saving;
    if (self) setState(AsyncValue<QStringList>::data(next));
}

QCoro::Task<void> ImportedArchivePathsNotifier::removePath(QString path) {
    QPointer<ImportedArchivePathsNotifier> self(this);
    auto loading = ensureLoaded();
    co_await loading;
    if (!self) co_return;
    if (state().hasError()) throw std::runtime_error(state().error.toStdString());
    QStringList next = state().valueOr({});
    next.removeAll(path);
    auto saving = save(next);
    co_await saving;
    if (!self) co_return;
    // The state changes before the callback runs, so the callback already sees the list without
    // the path.
    setState(AsyncValue<QStringList>::data(next));
    onRemoved(path);
}

}  // namespace tarvex

#include "moc_imported_archive_paths_notifier.cpp"
