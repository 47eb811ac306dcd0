#pragma once
// The floating bar of a running one-to-one call: who it is with, how long it has lasted, whether
// anyone records it, and the microphone, camera, screen-share, record and end-call controls. It
// shows while the call connects or runs and its conversation is not the open one. It also
// announces a finished or failed local recording as a toast, shown or not.
//
// The call's phase, name, running time and control actions come from an `ActiveCallController`
// (the phone's active call pill reads the same one); the bar adds where it floats, the recording
// and push to talk handed to its setters, and reports its controls as signals as well.

#include <QDateTime>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "app/providers/calls/call_status.h"
#include "app/providers/voice/push_to_talk_state.h"
#include "active_call_controller.h"
#include "kit_icon.h"
#include "theme/text_style.h"

class QHBoxLayout;
class QLabel;

namespace tarvex {

class AppState;

class ProfileNotifier;
class RecordingIndicator;
class StatusDot;
class TarvexPressable;
struct TarvexTheme;

// A finished local recording; `id` tells one result from another with the same path.
struct CallRecordingResult {
    quint64 id = 0;
    QString path;
    bool operator==(const CallRecordingResult&) const = default;
};

struct CallRecordingState {
    bool isMyRecording = false;
    std::optional<QDateTime> myStartedAt;
    QStringList remoteRecorders;
    std::optional<CallRecordingResult> lastFinished;
    std::optional<QString> lastError;
    bool operator==(const CallRecordingState&) const = default;
};

using PttState = PushToTalkState;

struct MicButtonVisual {
    QColor color;
    KitIcon icon;
    QString tooltip;
};

// Colour, icon and tooltip of every microphone button, from the mute flag and push to talk.
// `pttKeybind` is the stored binding text, none while it loads.
MicButtonVisual micButtonVisual(const TarvexTheme& theme, const QColor& idleColor, bool muted, PttState ptt,
                                const std::optional<QString>& pttKeybind);
// The same from the application's push-to-talk record and its stored binding.
MicButtonVisual micButtonVisual(const TarvexTheme& theme, const QColor& idleColor, bool muted,
                                AppState& state);

// Whole minutes (not wrapped at 60, at least two digits), ":", and the seconds: 62:05.
QString formatCallDuration(std::chrono::seconds elapsed);

// The time since `joinedAt`, refreshed every second; never negative.
class CallDurationText : public QWidget {
    Q_OBJECT
  public:
    CallDurationText(QDateTime joinedAt, std::optional<TextStyle> style = std::nullopt,
                     QWidget* parent = nullptr);
    QString text() const;
    void setClock(std::function<QDateTime()> clock);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    TextStyle style() const;

    QDateTime _joinedAt;
    std::optional<TextStyle> _style;
    std::function<QDateTime()> _clock;
    QTimer _timer;
};

class ActiveCallBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 44;
    static constexpr int kTopOffset = 80;
    static constexpr int kTickMs = 1000;

    // With `profiles` the peer's name follows its profile.
    explicit ActiveCallBar(ProfileNotifier* profiles = nullptr, QWidget* parent = nullptr);

    // Reads `controller` in place of the one of its own (which `setCallState` feeds).
    void setController(ActiveCallController* controller);
    ActiveCallController* controller() const { return _controller; }
    void setCallState(const CallBarState& state);
    void setRecordingState(const CallRecordingState& state);
    void setSelectedPeer(const std::optional<QString>& peerId);
    // While set the bar stays hidden (the phone layout shows the call as its own pill and page).
    void setSuppressed(bool suppressed);
    void setPttState(PttState state);
    void setPttKeybind(const std::optional<QString>& binding);
    // The time source; tests replace it.
    void setClock(std::function<QDateTime()> clock);
    // The bar floats below the top `headerHeight` pixels (at zoom 1) of `pane`, the pane whose
    // header it would otherwise cover, wherever the layout puts that pane.
    void setKeepBelowHeaderOf(QWidget* pane, int headerHeight);

    bool isShown() const { return _shown; }
    // The shown bar's running time is counting.
    bool timerRunning() const;
    // Empty while connecting or hidden.
    QString durationText() const;
    QString peerName() const;
    QPointF dragOffset() const { return _dragOffset; }
    TarvexPressable* micButton() const { return _controls[0]; }
    TarvexPressable* cameraButton() const { return _controls[1]; }
    TarvexPressable* screenButton() const { return _controls[2]; }
    TarvexPressable* recordButton() const { return _controls[3]; }
    TarvexPressable* endButton() const { return _controls[4]; }
    bool showsRecordingBadge() const;

  signals:
    void toggleMuteRequested();
    void toggleVideoRequested();
    void stopScreenShareRequested();
    void startRecordingRequested();
    void stopRecordingRequested();
    void endCallRequested();
    // The bar has announced the result or error; the recording holder clears it.
    void lastFinishedAcknowledged();
    void lastErrorAcknowledged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void refresh();
    void rebuildControls();
    void tick();
    void place();

    QPointer<ProfileNotifier> _profiles;
    ActiveCallController* _ownController;
    QPointer<ActiveCallController> _controller;
    QMetaObject::Connection _followChanged;
    QMetaObject::Connection _followTicks;
    QMetaObject::Connection _followGone;
    CallRecordingState _recording;
    std::optional<QString> _selectedPeer;
    PttState _ptt;
    std::optional<QString> _pttKeybind;

    bool _shown = false;
    bool _suppressed = false;
    QPointF _dragOffset;
    QPointF _dragFrom;
    QWidget* _host = nullptr;
    QPointer<QWidget> _headerPane;
    int _headerHeight = 0;

    QHBoxLayout* _row;
    StatusDot* _dot;
    QLabel* _connecting;
    QLabel* _name;
    QLabel* _duration;
    RecordingIndicator* _badge = nullptr;
    QHBoxLayout* _controlRow;
    TarvexPressable* _controls[5] = {};
};

}  // namespace tarvex
