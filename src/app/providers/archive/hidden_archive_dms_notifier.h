#pragma once
// The direct conversations the user hid from the archive list, kept in the settings store as a
// JSON array of peer ids.

#include <qcoro/qcorotask.h>
#include <QStringList>

#include "app/providers/base/state_holder.h"

namespace tarvex {

class HiddenArchiveDmsNotifier : public StateNotifier<QStringList> {
    Q_OBJECT
  public:
    static constexpr const char* kSettingKey = "hidden_archive_dms";

    explicit HiddenArchiveDmsNotifier(QObject* parent = nullptr) : StateNotifier(QStringList{}, parent) {}

    // Reads the stored set once at start-up; a hide or unhide made meanwhile is kept.
    QCoro::Task<void> load();
    QCoro::Task<void> hide(QString peerId);
    QCoro::Task<void> unhide(QString peerId);
    bool isHidden(const QString& peerId) const { return state().contains(peerId); }

  private:
    QCoro::Task<void> persist();

    QStringList _addedBeforeLoad;
    QStringList _removedBeforeLoad;
    bool _loaded = false;
};

}  // namespace tarvex
