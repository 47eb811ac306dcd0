#pragma once
// The user's favourite friends in their order, stored under "favourite_friends" as a compact JSON
// array. The ids are what the callers passed (device or identity); readers map them to identities.
// Every change is saved at once; a failed save is logged and the change stays.

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>

#include "app/providers/base/state_holder.h"

namespace tarvex {

class FavouriteFriendsNotifier : public StateNotifier<QStringList> {
    Q_OBJECT
  public:
    static constexpr const char* kSettingKey = "favourite_friends";

    using StateNotifier::StateNotifier;

    // Never fails; a broken stored value is logged and ignored.
    QCoro::Task<void> load();
    QCoro::Task<void> add(QString peerId);
    QCoro::Task<void> remove(QString peerId);
    QCoro::Task<void> toggle(QString peerId);
    // Takes the id at `from` out, then puts it at `to` of the shortened list. An index outside
    // the list changes nothing (`to` past the end appends).
    QCoro::Task<void> reorder(int from, int to);

  private:
    QCoro::Task<void> replaceAndSave(QStringList next);
};

}  // namespace tarvex
