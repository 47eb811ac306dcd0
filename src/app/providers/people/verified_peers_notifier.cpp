/*
 * Mirrors the core's verification marks and open alerts in one state value. `load` rebuilds that
 * value from two reads, while the two changing calls write to the core first and then patch a copy
 * of the current state. Errors in those calls are logged and rethrown before the patch, so the
 * screen does not run ahead of what the core accepted.
 */
#include "app/providers/people/verified_peers_notifier.h"

#include <QDebug>
#include <QPointer>
#include <exception>

#include "bridge/api/verification.h"
#include "tarvex/log_area.h"

namespace tarvex {

std::vector<SecurityAlert> ContactTrustState::alertsFor(const QString& identity) const {
    std::vector<SecurityAlert> out;
    for (const SecurityAlert& alert : alerts) {
        if (alert.peerId == identity) out.push_back(alert);
    }
    return out;
}

QCoro::Task<void> VerifiedPeersNotifier::load() {
    QPointer<VerifiedPeersNotifier> self(this);
    try {
        auto reading = api::getVerifiedPeers();
        const auto verified = co_await reading;
        auto readingAlerts = api::getSecurityAlerts();
        // Both lists are read before anything is built: if the second read fails, the marks just
        // fetched are dropped too and the old state stays whole.
        const auto alerts = co_await readingAlerts;
        if (!self) co_return;
        ContactTrustState next;
        for (const auto& entry : verified) next.verified.insert(QString::fromStdString(entry.first));
        for (const auto& alert : alerts) {
            // An alert with an acknowledgement time is already dealt with, so only open ones enter
            // the state.
            if (alert.acknowledgedAt) continue;
            next.alerts.push_back({QString::fromStdString(alert.id), QString::fromStdString(alert.peerId),
                                   QString::fromStdString(alert.kind), alert.createdAt});
        }
        setState(std::move(next));
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to load verified contacts: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> VerifiedPeersNotifier::setVerified(QString identity, bool verified) {
    QPointer<VerifiedPeersNotifier> self(this);
    try {
        if (verified) {
            auto saving = api::setPeerVerified(identity.toStdString());
            co_await saving;
        } else {
            auto removing = api::removePeerVerified(identity.toStdString());
            co_await removing;
        }
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to change a verification: " + QString::fromUtf8(e.what());
        throw;
    }
    if (!self) co_return;
    // Copied after the wait, not before it, so a change made to the state in the meantime is not
    // overwritten. Marking an identity twice has no further effect, because the marks form a set.
    ContactTrustState next = state();
    if (verified) {
        next.verified.insert(identity);
    } else {
        next.verified.remove(identity);
    }
    setState(std::move(next));
}

QCoro::Task<void> VerifiedPeersNotifier::acknowledgeAlerts(QString identity) {
    QPointer<VerifiedPeersNotifier> self(this);
    try {
        auto saving = api::acknowledgeSecurityAlertsForPeer(identity.toStdString());
        co_await saving;
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to acknowledge security alerts: " + QString::fromUtf8(e.what());
        throw;
    }
    if (!self) co_return;
    ContactTrustState next = state();
    // Works on the alerts held after the wait and matches by peer, not by alert id. Alerts of
    // other contacts keep their order.
    std::erase_if(next.alerts, [&](const SecurityAlert& a) { return a.peerId == identity; });
    setState(std::move(next));
}

}  // namespace tarvex

#include "moc_verified_peers_notifier.cpp"
