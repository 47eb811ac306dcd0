#pragma once
// Connects the one-to-one call to the shell: the running-call bar follows the call's controller
// (which its controls act through), the incoming-call card lies over the shell, a call that rings while the
// window is hidden raises a desktop notification, the holder's toasts show over the shell, and
// the peer starting a screen share is told by a toast unless its conversation is open.

#include <QObject>
#include <QPointer>

class QWidget;

namespace tarvex {

class ActiveCallBar;
class AppState;
struct CallState;
class IncomingCallOverlay;
class NotificationRouting;

class CallBinding : public QObject {
    Q_OBJECT
  public:
    // The incoming-call card is placed on `cardHost`, where the application's dialogs open, so a
    // ring shows above an open dialog.
    CallBinding(AppState& state, QWidget* shell, QWidget* cardHost, ActiveCallBar* bar,
                NotificationRouting* notifications, QObject* parent = nullptr);

    IncomingCallOverlay* overlay() const { return _overlay; }

  private:
    void onCall();
    void noticePeerShare(const CallState& call);

    AppState& _state;
    QPointer<QWidget> _shell;
    QPointer<ActiveCallBar> _bar;
    QPointer<NotificationRouting> _notifications;
    IncomingCallOverlay* _overlay;
    // The call id whose desktop notification was shown, so a ring notifies once.
    QString _notifiedCall;
    // The peer's share was running at the last change.
    bool _peerSharing = false;
};

}  // namespace tarvex
