#include "shell/calls/call_binding.h"

#include <QEvent>
#include <QWidget>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/providers/people/profile_provider.h"
#include "shell/calls/incoming_call_overlay.h"
#include "shell/notification_routing.h"
#include "ui/components/active_call_bar.h"
#include "ui/components/active_call_controller.h"
#include "ui/components/tarvex_toast.h"
#include "ui/screen_share/call_share_banner.h"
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
            // The bar goes before this binding when the window closes (a release then comes last).
            if (!_bar) return;
            _bar->setPttState(_state.pttStateProvider().state());
            _bar->setPttKeybind(QString::fromStdString(_state.pttKeybindProvider().valueOr("ctrl+space")));
        };
        connect(&_state.pttStateProvider(), &StateHolder::changed, this, ptt);
        connect(&_state.pttKeybindProvider(), &StateHolder::changed, this, ptt);
        ptt();
    }
    // The peer's share is offered below the bar, which shows while the call's conversation is not
    // the open one; "Watch" opens the conversation, where the share shows.
    if (_bar && _bar->parentWidget()) {
        _shareBanner = new CallShareBanner(_state, _bar->parentWidget());
        _shareBanner->hide();
        _shareBanner->onWatch = [this](const QString& peerId) {
            if (openConversation) openConversation(peerId);
        };
        connect(_shareBanner, &CallShareBanner::offerChanged, this, &CallBinding::placeShareBanner);
        _bar->installEventFilter(this);
        placeShareBanner();
    }
    // Above the running-call bar, the notification cards and the dialogs.
    _overlay = new IncomingCallOverlay(_state, cardHost ? cardHost : shell);
    calls.observe(this, [this](const CallState&) { onCall(); });
    connect(&calls, &CallNotifier::missedCall, this, &CallBinding::onMissedCall);
}

bool CallBinding::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _bar) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                placeShareBanner();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void CallBinding::placeShareBanner() {
    if (!_shareBanner) return;
    const bool shown = _bar && _bar->isShown() && _bar->isVisible() && _shareBanner->offers();
    if (!shown) {
        _shareBanner->hide();
        return;
    }
    _shareBanner->adjustSize();
    const QRect bar = _bar->geometry();
    _shareBanner->move(bar.center().x() - _shareBanner->width() / 2, bar.bottom() + 1 + 8);
    _shareBanner->show();
    _shareBanner->raise();
}

void CallBinding::onCall() {
    const CallState& call = _state.callProvider().state();
    const QString callId = call.callId.value_or(QString());
    // The ringing call's notification goes once it stops ringing: answered, declined or ended.
    if (!_notifiedCall.isEmpty() && (!call.isIncomingRing() || callId != _notifiedCall)) {
        if (_notifications) _notifications->withdrawCall(_notifiedCall);
        _notifiedCall.clear();
    }
    if (!call.isIncomingRing()) return;
    _overlay->raise();
    if (callId == _notifiedCall || callId == _ringSeen || !_notifications) return;
    _ringSeen = callId;
    // In front and focused, the ringing card is enough.
    QWidget* window = _shell ? _shell->window() : nullptr;
    if (window && _state.windowVisibleProvider().state() && window->isActiveWindow()) return;
    _notifiedCall = callId;
    const QString peerId = call.peerId.value_or(QString());
    const QString name =
        QString::fromStdString(displayNameFor(_state.profileProvider().state(), peerId.toStdString()));
    startDetached(_notifications->showIncomingCall(peerId, callId, name,
                                                   call.isVideoCall ? QStringLiteral("Incoming video call")
                                                                    : QStringLiteral("Incoming voice call")),
                  logs::call(u"Call notification failed: "));
}

void CallBinding::onMissedCall(const QString& peerId, bool video) {
    if (!_notifications) return;
    const QString name =
        QString::fromStdString(displayNameFor(_state.profileProvider().state(), peerId.toStdString()));
    startDetached(
        _notifications->showMissedCall(
            peerId, QStringLiteral("Missed call"),
            (video ? QStringLiteral("Missed video call from ") : QStringLiteral("Missed call from ")) + name),
        logs::call(u"Missed call notification failed: "));
}

}  // namespace tarvex

#include "moc_call_binding.cpp"
