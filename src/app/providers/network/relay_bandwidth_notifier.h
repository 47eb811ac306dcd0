#pragma once
// This connection's daily relay data budget ("Relay traffic for your connection today", counted
// per network address by the relay): the core fetches the figures when asked and reports them as
// events, which the event hub hands here. While a view watches, the figures are asked for every
// 30 seconds, once at the start and whenever the overall connection changes to connecting,
// reconnecting or connected (a request before the node runs gets no answer); never while the
// window is hidden.

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include "app/providers/base/state_holder.h"

class QTimer;

namespace tarvex {

class AppState;
enum class OverallConnection;

struct RelayBandwidth {
    qint64 usedBytes = 0;
    qint64 limitBytes = 0;              // 0 until the relay reports a budget
    std::optional<QDateTime> resetsAt;  // UTC
    bool limited = false;

    // 0 without a budget; else used / limit within 0..1.
    double usagePercent() const;
    // "1.5 MB of 100.0 MB".
    QString usageLabel() const;
    bool operator==(const RelayBandwidth&) const = default;
};

class RelayBandwidthNotifier : public StateNotifier<RelayBandwidth> {
    Q_OBJECT
  public:
    static constexpr int kPollMs = 30000;
    static constexpr int kRetryMs = 2000;

    // `connection` is watched for its changes; `visible` tells whether the window
    // shows (no request while it does not); `now` is the UTC clock.
    RelayBandwidthNotifier(StateNotifier<OverallConnection>& connection, std::function<bool()> visible,
                           QObject* parent = nullptr);

    // The hub's bandwidth-status event: the budget, the seconds until it resets and what is used.
    void onStatus(qint64 budgetBytes, qint64 secondsUntilReset, qint64 usedBytes);
    // The hub's bandwidth-limited event.
    void onLimited();

    // Polling runs while at least one view watches; the first watcher starts from the initial
    // value, as a new holder would.
    void watch();
    void unwatch();
    bool polling() const { return _watchers > 0; }
    // Asks the core for the figures (answered by a status event); failures are ignored.
    void requestNow();

    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

  private:
    StateNotifier<OverallConnection>& _connection;
    std::function<bool()> _visible;
    QTimer* _timer;
    int _watchers = 0;
    std::optional<OverallConnection> _lastConnection;
};

// The state container's holder (it owns it as a child for its whole life).
RelayBandwidthNotifier& relayBandwidthProvider(AppState& state);

}  // namespace tarvex
