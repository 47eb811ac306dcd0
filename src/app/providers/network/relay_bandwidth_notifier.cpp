#include "relay_bandwidth_notifier.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "bridge/api/network.h"
#include "app/models/byte_size.h"
#include "app/detached_task.h"
#include "app/providers/network/connection_status_notifier.h"
#include "tarvex/log_area.h"

namespace tarvex {

double RelayBandwidth::usagePercent() const {
    if (limitBytes < 1) return 0;
    return std::clamp(double(usedBytes) / double(limitBytes), 0.0, 1.0);
}

QString RelayBandwidth::usageLabel() const {
    return formatBytes(usedBytes) + QStringLiteral(" of ") + formatBytes(limitBytes);
}

RelayBandwidthNotifier::RelayBandwidthNotifier(StateNotifier<OverallConnection>& connection,
                                               std::function<bool()> visible, QObject* parent)
    : StateNotifier(RelayBandwidth{}, parent),
      _connection(connection),
      _visible(std::move(visible)),
      _timer(new QTimer(this)) {
    _timer->setInterval(kPollMs);
    connect(_timer, &QTimer::timeout, this, &RelayBandwidthNotifier::requestNow);
    connect(&_connection, &StateHolder::changed, this, [this] {
        // Asked again whenever the node comes up or the link changes: a request made before the
        // node ran got no answer.
        const OverallConnection now = _connection.state();
        const bool changed = _lastConnection != now;
        _lastConnection = now;
        const bool live = now == OverallConnection::connecting || now == OverallConnection::reconnecting ||
                          now == OverallConnection::connected;
        if (changed && live && polling()) requestNow();
    });
}

void RelayBandwidthNotifier::onStatus(qint64 budgetBytes, qint64 secondsUntilReset, qint64 usedBytes) {
    update([&](const RelayBandwidth& was) {
        RelayBandwidth next;
        next.usedBytes = usedBytes;
        next.limitBytes = budgetBytes;
        next.resetsAt = now().addSecs(secondsUntilReset);
        // A status never raises the flag by itself; it keeps it or clears it.
        next.limited = was.limited && budgetBytes > 0 && usedBytes >= budgetBytes;
        return next;
    });
}

void RelayBandwidthNotifier::onLimited() {
    update([](const RelayBandwidth& was) {
        RelayBandwidth next = was;
        next.limited = true;
        if (was.limitBytes > 0) next.usedBytes = was.limitBytes;
        return next;
    });
}

void RelayBandwidthNotifier::watch() {
    if (_watchers++ > 0) return;
    setState(RelayBandwidth{});
    _lastConnection = _connection.state();
    _timer->start();
    QTimer::singleShot(0, this, [this] {
        if (polling()) requestNow();
    });
}

void RelayBandwidthNotifier::unwatch() {
    if (_watchers > 0 && --_watchers == 0) _timer->stop();
}

void RelayBandwidthNotifier::requestNow() {
    if (_visible && !_visible()) return;
    // The answer comes as an event. A request the core refuses (its node not yet running) is
    // tried once more a little later while someone still watches.
    [](QPointer<RelayBandwidthNotifier> self) -> QCoro::Task<void> {
        try {
            auto asking = api::requestRelayBandwidth();
            co_await asking;
        } catch (const std::exception&) {
            QTimer::singleShot(kRetryMs, self, [self] {
                if (self && self->polling() && (!self->_visible || self->_visible())) {
                    startDetached(api::requestRelayBandwidth(), logs::app(u"relay figures: "));
                }
            });
        }
    }(QPointer(this));
}

}  // namespace tarvex

#include "moc_relay_bandwidth_notifier.cpp"
