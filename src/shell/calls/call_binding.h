#pragma once
// Connects the one-to-one call to the shell: the running-call bar follows the call's controller
// (which its controls act through), the incoming-call card lies over the shell, a call that rings
// while the window is hidden or not focused raises a desktop notification (withdrawn once it stops
// ringing) and asks for attention, a call that rang unanswered leaves a "Missed call" notification,
// the holder's toasts show over the shell, and
// the peer's screen share is offered below the running-call bar ("Watch") wherever the user is
// while the call's conversation is not open (there the share shows in the conversation itself).

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace tarvex {

class ActiveCallBar;
class AppState;
class CallShareBanner;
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
    // The offer of the peer's share below the bar; none without a bar.
    CallShareBanner* shareBanner() const { return _shareBanner; }

    // Opens the conversation with the call's peer: the share banner's "Watch" goes there.
    std::function<void(const QString& peerId)> openConversation;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void onCall();
    void onMissedCall(const QString& peerId, bool video);
    // Shows the share banner under the bar while both have something to show.
    void placeShareBanner();

    AppState& _state;
    QPointer<QWidget> _shell;
    QPointer<ActiveCallBar> _bar;
    QPointer<NotificationRouting> _notifications;
    IncomingCallOverlay* _overlay;
    CallShareBanner* _shareBanner = nullptr;
    // The ringing call whose desktop notification is up, until it stops ringing.
    QString _notifiedCall;
    // The last call seen ringing, so a ring notifies once.
    QString _ringSeen;
};

}  // namespace tarvex
