/*
 * Holds the relay usage figures and asks for new ones while somebody watches. A request brings
 * back no figures itself: they arrive through onStatus, which replaces the state, while onLimited
 * marks the limit as reached. Requests come from the timer, from the start of watching and from a
 * connection that has just come up.
 */
#include "relay_bandwidth_notifier.h"

#include <QTimer>
#include <algorithm>

#include "bridge/api/network.h"
#include "core/providers/archive/storage_usage.h"
#include "core/providers/network/connection_status_notifier.h"

namespace tarvex {

double RelayBandwidth::usagePercent() const {
    // Also keeps the division away from a zero limit.
    if (limitBytes < 1) return 0;
    // A fraction, not a number up to 100: 50 of 200 gives 0.25, and 300 of 200 is held at 1.0.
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
        const OverallConnection now = _connection.state();
        // Only the change into connected counts; a repeated connected signal asks for nothing.
        const bool became = now == OverallConnection::connected && _lastConnection != now;
        _lastConnection = now;
        if (became && polling()) requestNow();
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
        // With no limit known yet, the used figure stays as it was.
        if (was.limitBytes > 0) next.usedBytes = was.limitBytes;
        return next;
    });
}

void RelayBandwidthNotifier::watch() {
    // Only the first watcher starts the timer; later ones just raise the count, and each needs its
    // own unwatch.
    if (_watchers++ > 0) return;
    setState(RelayBandwidth{});
    _lastConnection = _connection.state();
    _timer->start();
    // The timer's first tick comes a whole interval later, so the first request is queued for the
    // event loop's next turn.
    QTimer::singleShot(0, this, [this] {
        if (polling()) requestNow();
    });
}

void RelayBandwidthNotifier::unwatch() {
    if (_watchers > 0 && --_watchers == 0) _timer->stop();
}

void RelayBandwidthNotifier::requestNow() {
    if (_visible && !_visible()) return;
    // The answer comes as an event; a failed request is only missed figures.
    []() -> QCoro::Task<void> {
        try {
            auto asking = api::requestRelayBandwidth();
            co_await asking;
        } catch (const std::exception&) {
        }
    }();
}

}  // namespace tarvex
