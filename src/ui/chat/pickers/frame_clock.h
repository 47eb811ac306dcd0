#pragma once
// The clock of animated pictures, for the pickers and the message bodies: which frame shows at a
// moment, and a tick that keeps asking for repaints while frames are drawn.

#include <QElapsedTimer>
#include <QTimer>
#include <functional>

#include "ui/components/animated_frame_cache.h"

namespace tarvex {

// The frame shown at `clockMs` of a loop lasting `totalMs` (the frames' durations summed).
inline const QImage& frameAtClock(const QList<GifFrame>& frames, qint64 totalMs, qint64 clockMs) {
    qint64 at = totalMs > 0 ? clockMs % totalMs : 0;
    for (const GifFrame& f : frames) {
        if (at < f.durationMs) return f.image;
        at -= f.durationMs;
    }
    return frames.last().image;
}

// Runs `onTick` every 40 ms from the first `drawn` until nothing was drawn for `idleMs`.
class FrameClock {
  public:
    static constexpr int kTickMs = 40;

    FrameClock(qint64 idleMs, std::function<void()> onTick) : _idleMs(idleMs) {
        _clock.start();
        _tick.setInterval(kTickMs);
        QObject::connect(&_tick, &QTimer::timeout, &_tick, [this, onTick = std::move(onTick)] {
            if (_clock.elapsed() - _lastDrawnMs > _idleMs) {
                _tick.stop();
                return;
            }
            onTick();
        });
    }

    qint64 now() const { return _clock.elapsed(); }
    // An animated frame is drawn now; returns the time that picks it.
    qint64 drawn() {
        _lastDrawnMs = _clock.elapsed();
        if (!_tick.isActive()) _tick.start();
        return _lastDrawnMs;
    }
    bool isRunning() const { return _tick.isActive(); }

  private:
    qint64 _idleMs;
    QElapsedTimer _clock;
    QTimer _tick;
    qint64 _lastDrawnMs = 0;
};

}  // namespace tarvex
