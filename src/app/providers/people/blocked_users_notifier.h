#pragma once
// The peer ids the user blocked, as the core stores them.

#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/providers/base/state_holder.h"

namespace tarvex {

class BlockedUsersNotifier : public StateNotifier<QSet<QString>> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    QCoro::Task<void> load();
    // Change the set at once; a failed save undoes only that entry and fails with the core's text.
    QCoro::Task<void> block(QString peerId);
    QCoro::Task<void> unblock(QString peerId);
    bool contains(const QString& peerId) const { return state().contains(peerId); }
};

}  // namespace tarvex
