/*
 * Publishes looping animation phases through gated notifiers, driven by a fast timer for shimmer
 * and typing dots and a slow one for the ambient drift. syncFast and syncSlow alone create and
 * destroy these timers, so a change of state is written to its flag first and followed by a sync.
 * The phases come from stopwatches rather than from counted ticks, so a late tick skips ahead
 * instead of slowing the motion. An event filter on the application notes input, and a single-shot
 * check turns a long silence into the idle state.
 */
#include "shared_tickers.h"

#include <QEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QStyleHints>
#include <utility>

namespace tarvex {

void Stopwatch::start() {
    if (_running) return;
    _clock.start();
    _running = true;
}

// Banks the finished stretch: two seconds running, ten stopped and one running read as 3,000,000
// microseconds.
void Stopwatch::stop() {
    if (!_running) return;
    _banked += _clock.nsecsElapsed() / 1000;
    _running = false;
}

qint64 Stopwatch::elapsedMicroseconds() const {
    return _banked + (_running ? _clock.nsecsElapsed() / 1000 : 0);
}

// Allocated once and never deleted, so the destructor does not run for this instance at exit.
SharedTickers& SharedTickers::instance() {
    static SharedTickers* tickers = new SharedTickers();
    return *tickers;
}

SharedTickers::SharedTickers()
    : _shimmer(std::make_unique<GatedNotifier>([this] { syncFast(); })),
      _typingDots(std::make_unique<GatedNotifier>([this] { syncFast(); })),
      _ambient(std::make_unique<GatedNotifier>([this] { syncSlow(); })) {
    _idleCheck.setSingleShot(true);
    connect(&_idleCheck, &QTimer::timeout, this, &SharedTickers::onIdleCheck);
}

SharedTickers::~SharedTickers() {
    restCaret(false);
}

// Re-arms a started check for what is left of the new time, counted from the last input; when that
// has already passed, the check fires at the next turn of the event loop.
void SharedTickers::setAmbientIdleMs(int ms) {
    _ambientIdleMs = ms;
    if (_started) _idleCheck.start(std::max(0, ms - int(_lastInput.elapsed())));
}

// Sees the events of the application's objects and passes them on unconsumed. A pending check is
// not restarted for each pointer move: with 30000 ms, input at 0 and at 20000, the check fires at
// 30000, finds 10000 ms of quiet and waits 20000 more.
bool SharedTickers::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            _lastInput.start();
            if (!_idleCheck.isActive()) _idleCheck.start(_ambientIdleMs);
            if (_ambientIdle) {
                _ambientIdle = false;
                syncSlow();
                restCaret(false);
                emit inputIdleChanged(false);
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

// Armed at the start and by the first input after each check: stops the drift once the last
// input lies `ambientIdleMs` back, else waits for the rest of that time.
void SharedTickers::onIdleCheck() {
    const qint64 quiet = _lastInput.elapsed();
    if (quiet < _ambientIdleMs) {
        _idleCheck.start(int(_ambientIdleMs - quiet));
        return;
    }
    // Set before syncSlow, which reads it. The check is not armed again here; the next input does
    // that.
    _ambientIdle = true;
    _slowWatch.stop();
    syncSlow();
    restCaret(true);
    emit inputIdleChanged(true);
}

// A text caret stops blinking with the drift and stays drawn (as desktops stop theirs after a
// while without input), and blinks again at the next input.
void SharedTickers::restCaret(bool rest) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QStyleHints* hints = QGuiApplication::styleHints();
    if (rest) {
        // A non-zero _caretFlashMs means the caret already rests; saving again would overwrite the
        // real blink time with 0. Where blinking is off already, nothing is changed.
        if (_caretFlashMs || hints->cursorFlashTime() <= 0) return;
        _caretFlashMs = hints->cursorFlashTime();
        hints->setCursorFlashTime(0);
    } else if (_caretFlashMs) {
        hints->setCursorFlashTime(std::exchange(_caretFlashMs, 0));
    }
}

void SharedTickers::syncFast() {
    const bool shouldRun = _started && !_paused && !_reduced &&
                           (_shimmer->listenerCount() > 0 || _typingDots->listenerCount() > 0);
    // The timer's existence is the running state, so repeated calls change nothing.
    if (shouldRun == (_fastTimer != nullptr)) return;
    if (!shouldRun) {
        _fastTimer.reset();
        return;
    }
    _fastWatch.start();
    _fastTimer = std::make_unique<QTimer>();
    _fastTimer->setInterval(kFastTickMs);
    connect(_fastTimer.get(), &QTimer::timeout, this, [this] {
        // At 5,000,000 microseconds the shimmer is at 0.25 and the typing dots, 200,000 into their
        // fifth round, at about 0.17.
        const qint64 t = _fastWatch.elapsedMicroseconds();
        _shimmer->setValue(static_cast<double>(t % 4'000'000) / 4'000'000.0);
        _typingDots->setValue(static_cast<double>(t % 1'200'000) / 1'200'000.0);
    });
    _fastTimer->start();
}

void SharedTickers::syncSlow() {
    const bool shouldRun =
        _started && !_paused && !_reduced && !_ambientIdle && _ambient->listenerCount() > 0;
    if (shouldRun == (_slowTimer != nullptr)) return;
    if (!shouldRun) {
        _slowTimer.reset();
        return;
    }
    _slowTimer = std::make_unique<QTimer>();
    _slowTimer->setInterval(kSlowTickMs);
    connect(_slowTimer.get(), &QTimer::timeout, this, [this] {
        // Starts the watch at the first tick after a stop and does nothing on later ones, so the
        // drift goes on from its banked time.
        _slowWatch.start();
        const qint64 t = _slowWatch.elapsedMicroseconds();
        _ambient->setValue(static_cast<double>(t % 45'000'000) / 45'000'000.0);
    });
    _slowTimer->start();
}

void SharedTickers::start() {
    // With motion reduced, _started stays false, so a later call can still start the clocks.
    if (_started || _reduced) return;
    _started = true;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &SharedTickers::onApplicationState);
    }
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    _lastInput.start();
    _idleCheck.start(_ambientIdleMs);
    syncFast();
    syncSlow();
}

void SharedTickers::pause() {
    if (_paused) return;
    _paused = true;
    // The phases freeze here and go on from the same point after a resume.
    _fastWatch.stop();
    _slowWatch.stop();
    syncFast();
    syncSlow();
}

void SharedTickers::resume() {
    if (!_paused || _reduced) return;
    _paused = false;
    _fastWatch.start();
    _slowWatch.start();
    syncFast();
    syncSlow();
}

void SharedTickers::onApplicationState(Qt::ApplicationState state) {
    switch (state) {
        case Qt::ApplicationActive:
            resume();
            break;
        case Qt::ApplicationInactive:
            break;  // a system dialog over the window neither pauses nor resumes
        case Qt::ApplicationHidden:
        case Qt::ApplicationSuspended:
            pause();
            break;
    }
}

}  // namespace tarvex

#include "moc_shared_tickers.cpp"
