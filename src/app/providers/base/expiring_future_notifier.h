#pragma once
// An asynchronous value that goes stale at a time its own data names (a temporary grant or mute
// ending): once loaded, it asks `refreshInMs` how long the data holds and runs `onExpired` that
// long after. The timer is the member's own, so dropping the member cancels it.

#include <QTimer>
#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

#include "app/providers/base/future_notifier.h"

namespace tarvex {

template <typename T>
class ExpiringFutureNotifier : public FutureNotifier<T> {
  public:
    using RefreshIn = std::function<std::optional<qint64>(const T&)>;

    // Without an `onExpired` the value loads again.
    ExpiringFutureNotifier(typename FutureNotifier<T>::Loader loader, RefreshIn refreshInMs,
                           std::function<void()> onExpired = {}, QObject* parent = nullptr)
        : FutureNotifier<T>(std::move(loader), parent),
          _refreshInMs(std::move(refreshInMs)),
          _onExpired(std::move(onExpired)) {
        _timer.setSingleShot(true);
        // End times are exact; a coarse timer may fire up to 5% early.
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            if (_onExpired) {
                _onExpired();
            } else {
                this->reload();
            }
        });
        QObject::connect(this, &StateHolder::changed, this, [this] { arm(); });
        arm();  // the first load may have finished inside the base's constructor
    }

    void setExpired(std::function<void()> onExpired) { _onExpired = std::move(onExpired); }

    // Milliseconds until the pending re-evaluation, or -1 without one.
    int refreshPendingMs() const { return _timer.isActive() ? _timer.remainingTime() : -1; }

  private:
    void arm() {
        if (!this->state().hasData()) return;
        _timer.stop();
        const std::optional<qint64> in = _refreshInMs(*this->state().value);
        if (in) _timer.start(int(std::clamp<qint64>(*in, 0, std::numeric_limits<int>::max())));
    }

    RefreshIn _refreshInMs;
    std::function<void()> _onExpired;
    QTimer _timer;
};

}  // namespace tarvex
