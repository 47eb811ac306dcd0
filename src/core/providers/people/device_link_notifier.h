#pragma once
// Which identity each device peer id belongs to, as the core knows it from the signed device
// lists. Every holder and screen that names a person passes peer ids through `identityOf`, so all
// devices of one identity count as one person. Nothing is persisted: the core keeps the links.

#include <qcoro/qcorotask.h>
#include <QString>
#include <map>

#include "core/providers/base/state_holder.h"

namespace tarvex {

struct DeviceLinkState {
    std::map<QString, QString> deviceToIdentity;

    // The identity of a device; an id that is no key (an identity's own id, a device whose list
    // has not arrived) is returned unchanged.
    QString identityOf(const QString& peerId) const;
    bool sameIdentity(const QString& a, const QString& b) const;
    bool operator==(const DeviceLinkState&) const = default;
};

class DeviceLinkNotifier : public StateNotifier<DeviceLinkState> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    // Reads the links from the core; an unchanged map announces nothing, a failure is logged and
    // keeps the state.
    QCoro::Task<void> refresh();
};

}  // namespace tarvex
