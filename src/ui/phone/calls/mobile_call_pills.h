#pragma once
// The floating pills that stand for a running call while its page is not shown: the active call
// pill (a one-to-one call that connects or runs) and the voice channel pill (a joined voice channel
// or meeting while no one-to-one call runs). The phone shell and the conversation page each host
// both, as their top layers; each host's pills keep their own timer and drag offset. A pill rests
// centred 80 above its host's bottom and can be dragged within bounds.

#include <QPointF>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

class QHBoxLayout;
class QLabel;

namespace tarvex {

class ActiveCallController;
class AppState;
class TarvexPressable;
struct ScreenRoute;

// What both pills share: placement over the host, the drag, the rounded bar with its status dot,
// the running time with its one-second clock, and the row of icon buttons.
class FloatingCallPill : public QWidget {
    Q_OBJECT
  public:
    explicit FloatingCallPill(QWidget* host);
    QPointF dragOffset() const { return _offset; }
    // A drag by `delta`, clamped as the pills are.
    void dragBy(QPointF delta);
    // The host's top inset (a status bar); none on this system.
    double topInset = 0;
    virtual QString elapsedText() const;
    virtual bool timerRunning() const { return _timer.isActive(); }

  protected:
    void place();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    // A press and release on the pill's body without a drag.
    virtual void tapped() {}
    QHBoxLayout* row() const { return _row; }
    // The running time's label, and the button row after it; made once, after the pill's texts.
    QLabel* addTimeAndButtons();
    void setButtons(const QList<TarvexPressable*>& buttons);
    // Counts from `since` unless the clock already runs; stopping resets the time to zero.
    void startClock(const QDateTime& since);
    void stopClock();
    // Shows the pill at its place, or hides it.
    void showPill(bool shown);
    QWidget* _host;

  private:
    void tick();

    QHBoxLayout* _row;
    QLabel* _time = nullptr;
    QWidget* _buttonBox = nullptr;
    QTimer _timer;
    QDateTime _since;
    std::chrono::seconds _elapsed{0};
    QPointF _offset;
    QPointF _pressAt;
    QPointF _last;
    bool _pressed = false;
    bool _moved = false;
};

// A small icon button of the pills: a 20 px glyph with 4 around it.
TarvexPressable* pillIconButton(QWidget* glyph, std::function<void()> onTap, const QString& label,
                                bool enabled, QWidget* parent);

// Reads the call's `ActiveCallController`, as the desktop's call bar does: its phase, the name,
// the running time of the one clock, and the actions of its buttons.
class MobileActiveCallPill : public FloatingCallPill {
    Q_OBJECT
  public:
    MobileActiveCallPill(AppState& state, QWidget* host);
    bool shown() const { return _shown; }
    QString elapsedText() const override;
    bool timerRunning() const override;
    QString text() const;  // "Connecting..." or the name and the time
    TarvexPressable* muteButton() const { return _buttons[0]; }
    TarvexPressable* cameraButton() const { return _buttons[1]; }
    TarvexPressable* endButton() const { return _buttons[2]; }

  private:
    void refresh();

    ActiveCallController& _controller;
    bool _shown = false;
    QLabel* _status;
    QLabel* _name;
    QLabel* _time;
    TarvexPressable* _buttons[3] = {};
};

class MobileVoiceChannelPill : public FloatingCallPill {
    Q_OBJECT
  public:
    // `open` pushes the voice channel page for the route it is given.
    MobileVoiceChannelPill(AppState& state, QWidget* host, std::function<void(const ScreenRoute&)> open);
    bool shown() const { return _shown; }
    QString title() const;
    TarvexPressable* muteButton() const { return _buttons[0]; }
    TarvexPressable* deafenButton() const { return _buttons[1]; }
    TarvexPressable* leaveButton() const { return _buttons[2]; }
    void tapped() override;

  private:
    void refresh();

    AppState& _state;
    std::function<void(const ScreenRoute&)> _open;
    bool _shown = false;
    QLabel* _title;
    TarvexPressable* _buttons[3] = {};
    QString _serverId;
    QString _channelId;
    QString _name;
};

}  // namespace tarvex
