#pragma once
// What the network last advertised about the media forwarder, the node that can relay a screen
// share to many viewers. Every advertisement replaces the value whole; an empty peer id withdraws
// the forwarder.

#include <QString>

#include "app/providers/base/state_holder.h"

namespace tarvex {

struct ForwarderInfo {
    QString peerId;
    bool online = false;

    bool usable() const { return !peerId.isEmpty() && online; }
    bool operator==(const ForwarderInfo&) const = default;
};

class ForwarderInfoNotifier : public StateNotifier<ForwarderInfo> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    // Called for every advertisement, also one that changes nothing; logs the online flag only.
    void setInfo(bool online, const QString& peerId);
};

}  // namespace tarvex
