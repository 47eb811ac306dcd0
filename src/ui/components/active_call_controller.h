#pragma once
// The running one-to-one call as its floating controls show it: the desktop's call bar and the
// phone layout's active call pill both read this one piece. It says whether the call connects or
// runs, who it is with, how long it has run (one clock for every view), and it carries the
// controls' actions to the call holder. The views only decide where they stand and whether they
// show beside the call's own conversation.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

#include "app/providers/calls/call_status.h"

namespace tarvex {

class AppState;
class CallNotifier;

// What the floating controls show of the call.
struct CallBarState {
    CallStatus status = CallStatus::idle;
    std::optional<QString> peerId;
    bool isMuted = false;
    std::optional<QDateTime> startedAt;
    bool isVideoEnabled = false;
    bool isScreenSharing = false;
    bool operator==(const CallBarState&) const = default;
};

class ActiveCallController : public QObject {
    Q_OBJECT
  public:
    // The controller of the application's call holder, made on first use and owned by the holder.
    static ActiveCallController& of(AppState& state);
    // A controller fed through `setCall`, whose actions reach no holder (a view on its own).
    explicit ActiveCallController(QObject* parent = nullptr);
    ActiveCallController(AppState& state, QObject* parent);

    void setCall(const CallBarState& call);
    const CallBarState& call() const { return _call; }
    // Connecting or active.
    bool live() const;
    bool active() const { return _call.status == CallStatus::active; }
    QString peerName() const;

    // The clock starts once the call is active with a start time and keeps that start until the
    // call leaves connecting and active; it is not restarted while it runs.
    bool clockRunning() const { return _ticker.isActive(); }
    std::chrono::seconds elapsed() const;
    QString elapsedText() const;  // whole minutes past an hour: "75:03"
    // The time source; tests replace it.
    void setClock(std::function<QDateTime()> clock);
    void setNameSource(std::function<QString(const QString& peerId)> nameOf);

    // The controls. Mute acts only in an active call and the camera only once it runs (the
    // holder's own rules); ending works in every phase.
    void toggleMute();
    void toggleVideo();
    void stopScreenShare();
    void endCall();

  signals:
    // The call, its phase or the other party's name changed.
    void changed();
    // A second of the running time passed.
    void ticked();

  private:
    void follow();

    QPointer<CallNotifier> _calls;
    CallBarState _call;
    std::function<QDateTime()> _clock;
    std::function<QString(const QString&)> _nameOf;
    std::optional<QDateTime> _since;
    QTimer _ticker;
};

}  // namespace tarvex
