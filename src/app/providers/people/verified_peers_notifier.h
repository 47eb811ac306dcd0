#pragma once
// The identities the user verified by comparing safety numbers, and the key-change alerts of
// contacts the user has not acknowledged yet. Both come from the core; screens read them to show
// "Verified" marks and the alert lines.

#include <qcoro/qcorotask.h>
#include <QSet>
#include <QString>
#include <vector>

#include "app/providers/base/state_holder.h"

namespace tarvex {

struct SecurityAlert {
    QString id{};
    QString peerId{};
    // "new_device" or another kind (a re-keyed or reinstalled device).
    QString kind{};
    qint64 createdAt = 0;
    bool operator==(const SecurityAlert&) const = default;
};

struct ContactTrustState {
    QSet<QString> verified{};
    // Unacknowledged alerts, in the core's order.
    std::vector<SecurityAlert> alerts{};

    bool isVerified(const QString& identity) const { return verified.contains(identity); }
    std::vector<SecurityAlert> alertsFor(const QString& identity) const;
    bool operator==(const ContactTrustState&) const = default;
};

class VerifiedPeersNotifier : public StateNotifier<ContactTrustState> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    // Never fails: a failure is logged and keeps what was known.
    QCoro::Task<void> load();
    // Marks or unmarks the identity; the mark shows once the core has stored it. A failure is
    // logged, keeps the mark as it was and reaches the caller with the core's text.
    QCoro::Task<void> setVerified(QString identity, bool verified);
    // Acknowledges every open alert of the identity; a failure keeps them and reaches the caller.
    QCoro::Task<void> acknowledgeAlerts(QString identity);
};

}  // namespace tarvex
