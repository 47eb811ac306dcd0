#pragma once
// One animation clock for the whole process. It publishes three phases in [0, 1) — shimmer (4 s),
// typing dots (1.2 s) and ambient drift (45 s) — and runs only while a phase is listened to, the
// window is in the foreground and motion is not reduced, so an idle window costs no frames. The
// ambient drift, which only decorates, also stands still once the user has given no input for
// `ambientIdleMs`, and goes on at the next key, click or pointer move; decorations that only mark
// a selection rest with it (`inputIdleChanged`), and so does a text caret's blinking.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

#include "gated_notifier.h"

namespace tarvex {

// A stopwatch that can be stopped and started again without losing its elapsed time.
class Stopwatch {
  public:
    void start();
    void stop();
    bool isRunning() const { return _running; }
    qint64 elapsedMicroseconds() const;

  private:
    QElapsedTimer _clock;
    qint64 _banked = 0;
    bool _running = false;
};

class SharedTickers : public QObject {
    Q_OBJECT
  public:
    static constexpr int kFastTickMs = 33;
    static constexpr int kSlowTickMs = 1000;
    static constexpr int kAmbientIdleMs = 30000;

    static SharedTickers& instance();
    SharedTickers();
    ~SharedTickers() override;

    GatedNotifier& shimmer() { return *_shimmer; }
    GatedNotifier& typingDots() { return *_typingDots; }
    GatedNotifier& ambient() { return *_ambient; }

    void start();
    void pause();
    void resume();
    void setReduced(bool reduced) { _reduced = reduced; }
    // How long without input stops the ambient drift (tests make it short).
    void setAmbientIdleMs(int ms);
    bool ambientIdle() const { return _ambientIdle; }
    // The same idle time, for decorations that rest with the drift (the selection shimmer).
    bool inputIdle() const { return _ambientIdle; }

    bool isStarted() const { return _started; }
    bool isPaused() const { return _paused; }
    bool fastClockRunning() const { return _fastTimer != nullptr; }
    bool slowClockRunning() const { return _slowTimer != nullptr; }

  signals:
    // The user gave no input for `ambientIdleMs` (true), or gave some again (false).
    void inputIdleChanged(bool idle);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void onIdleCheck();
    void restCaret(bool rest);
    void syncFast();
    void syncSlow();
    void onApplicationState(Qt::ApplicationState state);

    std::unique_ptr<GatedNotifier> _shimmer, _typingDots, _ambient;
    std::unique_ptr<QTimer> _fastTimer, _slowTimer;
    QTimer _idleCheck;
    QElapsedTimer _lastInput;
    int _ambientIdleMs = kAmbientIdleMs;
    bool _ambientIdle = false;
    int _caretFlashMs = 0;  // the caret's blink time while it rests
    Stopwatch _fastWatch, _slowWatch;
    bool _started = false;
    bool _paused = false;
    bool _reduced = false;
};

}  // namespace tarvex
