/*
 * Holds three independent readings from the core: device to identity links, device labels and this
 * installation's own id. Each refresh builds a complete new value and publishes it in one step, so
 * entries the core no longer reports disappear. myDevicesOf is a pure function that joins these
 * values with the sets of seen and invisible peers into a sorted list.
 */
#include "app/providers/people/device_link_notifier.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>

#include "bridge/api/network.h"
#include "tarvex/log_area.h"

namespace tarvex {

// One lookup, not a chain: with d1 to d2 and d2 to A, the identity of d1 is d2.
QString DeviceLinkState::identityOf(const QString& peerId) const {
    const auto it = deviceToIdentity.find(peerId);
    return it == deviceToIdentity.end() ? peerId : it->second;
}

// With phone and laptop both linked to A, phone matches laptop, and phone also matches A itself,
// because an id without a link stands for itself.
bool DeviceLinkState::sameIdentity(const QString& a, const QString& b) const {
    return a == b || identityOf(a) == identityOf(b);
}

QCoro::Task<void> DeviceLinkNotifier::refresh() {
    QPointer<DeviceLinkNotifier> self(this);
    try {
        auto reading = api::getDeviceLinks();
        const wire::List<wire::DeviceLink> links = co_await reading;
        // Checked before any member is touched: the holder may have been destroyed during the
        // read.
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

QCoro::Task<void> DeviceLabelNotifier::refresh() {
    QPointer<DeviceLabelNotifier> self(this);
    try {
        auto reading = api::getDeviceLabels();
        const wire::List<wire::DeviceLabel> labels = co_await reading;
        if (!self) co_return;
        std::map<QString, QString> next;
        for (const wire::DeviceLabel& label : labels)
            next[QString::fromStdString(label.devicePeerId)] = QString::fromStdString(label.label);
        setState(std::move(next));
    } catch (const std::exception& e) {
        logs::app.warning() << QStringLiteral("Device label refresh failed: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> DeviceLabelNotifier::setLabel(QString devicePeerId, QString label) {
    // The state changes before the first await, and nothing of the holder is used after it, so no
    // QPointer is needed here.
    update([&](std::map<QString, QString> labels) {
        labels[devicePeerId] = label;
        return labels;
    });
    try {
        auto saving = api::setDeviceLabel(devicePeerId.toStdString(), label.toStdString());
        co_await saving;
    } catch (const std::exception& e) {
        logs::app.warning() << QStringLiteral("setDeviceLabel failed: ") + QString::fromUtf8(e.what());
    }
}

// Unlike the other refreshes, a failure here does not keep the old value: none is published
// instead.
QCoro::Task<void> LocalDevicePeerIdNotifier::refresh() {
    QPointer<LocalDevicePeerIdNotifier> self(this);
    std::optional<QString> next;
    try {
        auto reading = api::getLocalDevicePeerId();
        const std::optional<std::string> id = co_await reading;
        if (id) next = QString::fromStdString(*id);
    } catch (const std::exception&) {
        // None: the list of own devices stays empty until it can be read.
    }
    // Outside the try block, so that a successful read and a failed one both end here.
    if (self) setState(std::move(next));
}

std::vector<MyDevice> myDevicesOf(const DeviceLinkState& links, const std::map<QString, QString>& labels,
                                  const std::optional<QString>& localDevice,
                                  const std::set<QString>& seenPeers, const std::set<QString>& invisible) {
    if (!localDevice) return {};
    const QString local = *localDevice;
    // Without a link for this installation, its own id serves as the identity.
    const QString identity = links.identityOf(local);
    std::vector<QString> ids;
    // The installation that made the identity speaks with the identity's own id, so that entry
    // is a device too.
    for (const auto& [device, owner] : links.deviceToIdentity)
        if (owner == identity) ids.push_back(device);
    // This device may be missing from the links, for instance before they are read. It is added
    // once, never twice.
    if (std::find(ids.begin(), ids.end(), local) == ids.end()) ids.push_back(local);
    std::vector<MyDevice> devices;
    for (const QString& id : ids) {
        MyDevice d;
        d.peerId = id;
        d.isThisDevice = id == local;
        // This device counts as online whatever the two sets say; being invisible hides only the
        // others.
        d.online = d.isThisDevice || (seenPeers.count(id) && !invisible.count(id));
        // A device without a label keeps the empty string, just like one whose label was stored
        // empty.
        if (const auto label = labels.find(id); label != labels.end()) d.label = label->second;
        devices.push_back(std::move(d));
    }
    // Example: links d1, d2 and A to A, local d1, seen d2 and A, invisible A. The ranks are 0 for
    // d1, 1 for d2 and 2 for A, so the order is d1, d2, A. The ids are unique, so the comparison
    // by id leaves no ties.
    std::sort(devices.begin(), devices.end(), [](const MyDevice& a, const MyDevice& b) {
        const auto rank = [](const MyDevice& d) { return d.isThisDevice ? 0 : d.online ? 1 : 2; };
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return a.peerId < b.peerId;
    });
    return devices;
}

}  // namespace tarvex

#include "moc_device_link_notifier.cpp"
