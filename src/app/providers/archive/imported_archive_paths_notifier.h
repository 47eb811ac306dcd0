#pragma once
// The archive files the user opened, in order and without duplicates, kept in the settings store
// as a JSON array of paths. Paths whose file is gone are dropped when the list is first read.

#include <qcoro/qcorotask.h>
#include <QStringList>
#include <functional>

#include "app/providers/base/async_value.h"
#include "app/providers/base/state_holder.h"

namespace tarvex {

class ImportedArchivePathsNotifier : public StateNotifier<AsyncValue<QStringList>> {
    Q_OBJECT
  public:
    static constexpr const char* kSettingKey = "imported_archive_paths";

    explicit ImportedArchivePathsNotifier(QObject* parent = nullptr)
        : StateNotifier(AsyncValue<QStringList>::loading(), parent) {}

    // Reads the stored list once per process; later calls wait for that read.
    QCoro::Task<void> ensureLoaded();
    // Both fail with the settings store's error, leaving the list as it was.
    QCoro::Task<void> addPath(QString path);
    QCoro::Task<void> removePath(QString path);

    // Called after a path left the list (the selection holder clears itself).
    std::function<void(const QString&)> onRemoved = [](const QString&) {};

  private:
    QCoro::Task<void> readStored();
    QCoro::Task<void> save(const QStringList& paths);

    bool _started = false;
};

}  // namespace tarvex
