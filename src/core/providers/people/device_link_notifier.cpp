/*
 * Maps device peer ids to identities and rebuilds the whole map on each refresh, so a link missing
 * from the core's answer disappears.
 */
#include "core/providers/people/device_link_notifier.h"

#include <QDebug>
#include <QPointer>

#include "bridge/api/network.h"
#include "tarvex/log_area.h"

namespace tarvex {

QString DeviceLinkState::identityOf(const QString& peerId) const {
    // One step only: the identity found is not looked up again.
    const auto it = deviceToIdentity.find(peerId);
    return it == deviceToIdentity.end() ? peerId : it->second;
}

bool DeviceLinkState::sameIdentity(const QString& a, const QString& b) const {
    // Two ids without links match only when they are equal.
    return a == b || identityOf(a) == identityOf(b);
}

QCoro::Task<void> DeviceLinkNotifier::refresh() {
    QPointer<DeviceLinkNotifier> self(this);
    try {
        auto reading = api::getDeviceLinks();
        const wire::List<wire::DeviceLink> links = co_await reading;
        // The notifier may be destroyed during the wait; nothing of it may be touched then.
        if (!self) co_return;
        DeviceLinkState next;
        // A later record for the same device replaces an earlier one.
        for (const wire::DeviceLink& link : links)
            next.deviceToIdentity[QString::fromStdString(link.devicePeerId)] =
                QString::fromStdString(link.identityPeerId);
        setState(std::move(next));
    } catch (const std::exception& e) {
        logs::app.warning() << QStringLiteral("Device link refresh failed: ") + QString::fromUtf8(e.what());
    }
}

}  // namespace tarvex
