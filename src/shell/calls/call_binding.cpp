#include "shell/calls/call_binding.h"

#include <QWidget>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/providers/people/profile_provider.h"
#include "shell/calls/incoming_call_overlay.h"
#include "shell/notification_routing.h"
#include "ui/components/active_call_bar.h"
#include "ui/components/active_call_controller.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

CallBinding::CallBinding(AppState& state, QWidget* shell, QWidget* cardHost, ActiveCallBar* bar,
                         NotificationRouting* notifications, QObject* parent)
    : QObject(parent), _state(state), _shell(shell), _bar(bar), _notifications(notifications) {
    CallNotifier& calls = _state.callProvider();
    calls.toast = [shell = QPointer<QWidget>(shell)](const QString& text, bool isError) {
        if (shell) TarvexToast::show(shell, text, isError ? TarvexToastType::error : TarvexToastType::info);
    };
    if (_bar) {
        // The bar reads the call, its running time and its controls from the controller the
        // phone's active call pill reads too.
        _bar->setController(&ActiveCallController::of(_state));
        // The bar's microphone shows push-to-talk.
        const auto ptt = [this] {
            _bar->setPttState(_state.pttStateProvider().state());
            _bar->setPttKeybind(QString::fromStdString(_state.pttKeybindProvider().valueOr("ctrl+space")));
        };
        connect(&_state.pttStateProvider(), &StateHolder::changed, this, ptt);
        connect(&_state.pttKeybindProvider(), &StateHolder::changed, this, ptt);
        ptt();
    }
    // Above the running-call bar, the notification cards and the dialogs.
    _overlay = new IncomingCallOverlay(_state, cardHost ? cardHost : shell);
    calls.observe(this, [this](const CallState&) { onCall(); });
}

void CallBinding::onCall() {
    const CallState& call = _state.callProvider().state();
    noticePeerShare(call);
    if (call.isIncomingRing()) _overlay->raise();
    if (!call.isIncomingRing() || _state.windowVisibleProvider().state() || !_notifications) return;
    const QString callId = call.callId.value_or(QString());
    if (callId == _notifiedCall) return;
    _notifiedCall = callId;
    const QString peerId = call.peerId.value_or(QString());
    const QString name =
        QString::fromStdString(displayNameFor(_state.profileProvider().state(), peerId.toStdString()));
    startDetached(
        _notifications->showIncomingCall(peerId, name,
                                         call.isVideoCall ? QStringLiteral("Incoming video call...")
                                                          : QStringLiteral("Incoming voice call...")),
        logs::call(u"Call notification failed: "));
}

void CallBinding::noticePeerShare(const CallState& call) {
    const bool sharing = call.isLive() && call.remoteScreenSharing;
    const bool began = sharing && !_peerSharing;
    _peerSharing = sharing;
    if (!began || !_shell) return;
    // The conversation open shows the share's invitation itself.
    const QString peerId = call.peerId.value_or(QString());
    if (_state.selectedPeerProvider().state() == peerId && !_state.selectedServerProvider().state()) return;
    const QString name =
        QString::fromStdString(displayNameFor(_state.profileProvider().state(), peerId.toStdString()));
    TarvexToast::show(_shell, name + QStringLiteral(" started sharing their screen"));
}

}  // namespace tarvex

#include "moc_call_binding.cpp"
