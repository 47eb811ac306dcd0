#pragma once
// Which identity each device peer id belongs to, as the core knows it from the signed device
// lists. Every holder and screen that names a person passes peer ids through `identityOf`, so all
// devices of one identity count as one person. Nothing is persisted: the core keeps the links.

#include <qcoro/qcorotask.h>
#include <QString>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "app/providers/base/state_holder.h"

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

// The user's labels for devices, by device peer id (an empty label is a label). The core keeps
// them; this holder shows a new one at once.
class DeviceLabelNotifier : public StateNotifier<std::map<QString, QString>> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    // Reads every label from the core; a failure is logged and keeps the state.
    QCoro::Task<void> refresh();
    // Shows the label at once, then stores it; a failure is logged and the label stays shown
    // until the next refresh.
    QCoro::Task<void> setLabel(QString devicePeerId, QString label);
};

// This installation's own device peer id: none while it is read or when it cannot be.
class LocalDevicePeerIdNotifier : public StateNotifier<std::optional<QString>> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    QCoro::Task<void> refresh();
};

struct MyDevice {
    QString peerId;
    bool isThisDevice = false;
    bool online = false;
    QString label;
    bool operator==(const MyDevice&) const = default;
};

// The user's own devices: every device the links give to this installation's identity (the
// installation that made the identity speaks with its id, so that entry counts) and this one, each with its
// label and whether it is online (this one, or one the node sees that is not invisible); this device first,
// then the online ones, then by peer id. Empty while this installation's id is unknown.
std::vector<MyDevice> myDevicesOf(const DeviceLinkState& links, const std::map<QString, QString>& labels,
                                  const std::optional<QString>& localDevice,
                                  const std::set<QString>& seenPeers, const std::set<QString>& invisible);

}  // namespace tarvex
