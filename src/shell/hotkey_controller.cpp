/*
 * Runs the voice hotkeys during a call and turns their key edges into push-to-talk, mute and
 * deafen. Changes of the call, the bindings, the input mode and key recording lead to
 * reevaluate(), which stops the key backends and starts them again with the bindings that now
 * apply. The backends report to onEdge(), which toggles mute or deafen directly and sends
 * push-to-talk through routePtt(), with a timer delaying the release. Stopping a running backend
 * also switches transmission off, so a key held across a restart does not keep transmitting.
 */
#include "shell/hotkey_controller.h"

#include <QDebug>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/services/hotkeys/in_app_key_backend.h"
#include "app/services/hotkeys/x11_key_poller.h"
#include "app/services/report_sink.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

QString actionName(HotkeyAction action) {
    switch (action) {
        case HotkeyAction::pushToTalk:
            return QStringLiteral("pushToTalk");
        case HotkeyAction::toggleMute:
            return QStringLiteral("toggleMute");
        case HotkeyAction::toggleDeafen:
            return QStringLiteral("toggleDeafen");
    }
    return {};
}

}  // namespace

HotkeyController::HotkeyController(AppState& state, std::unique_ptr<X11KeyPoller> poller, QObject* parent)
    : QObject(parent),
      _state(state),
      _poller(std::move(poller)),
      _inApp(std::make_unique<InAppKeyBackend>()),
      _ptt(state.pttStateProvider()) {
    _releaseTimer.setSingleShot(true);
    connect(&_releaseTimer, &QTimer::timeout, this, [this] { routePtt(false); });
    _lastInCall = inCall();
    const auto callChanged = [this] {
        // These holders also announce changes that neither start nor end a call. Restarting on
        // those would cut off a held push-to-talk key, so only a change of inCall() goes further.
        // The new value is stored before reevaluate(), so an announcement made during it compares
        // equal.
        if (inCall() == _lastInCall) return;
        _lastInCall = inCall();
        reevaluate();
    };
    connect(&state.voiceChannelProvider(), &StateHolder::changed, this, callChanged);
    connect(&state.callProvider(), &StateHolder::changed, this, callChanged);
    for (KeybindNotifier* keybind :
         {&state.pttKeybindProvider(), &state.muteKeybindProvider(), &state.deafenKeybindProvider()})
        connect(keybind, &StateHolder::changed, this, [this] { reevaluate(); });
    connect(&state.voiceInputModeProvider(), &StateHolder::changed, this, [this] {
        // The mode goes out first, so that both notifiers know it before the backends restart
        // under it.
        pushMode();
        reevaluate();
    });
    connect(&state.keybindCaptureActiveProvider(), &StateHolder::changed, this, [this] {
        _suspended = _state.keybindCaptureActiveProvider().state();
        reevaluate();
    });
    connect(&state.windowFocusedProvider(), &StateHolder::changed, this, [this] {
        // Once the window has lost the focus it may not receive the key-up, and a held key would
        // stay down for the in-app backend.
        if (!_state.windowFocusedProvider().state()) _inApp->releaseAll();
    });
    // The first pass runs from the event loop, after construction is complete. With this object as
    // context it is dropped if the controller is destroyed before then.
    QTimer::singleShot(0, this, [this] {
        pushMode();
        reevaluate();
    });
}

HotkeyController::~HotkeyController() {
    // The backends hold callbacks that use this object, so they are stopped while its members
    // still exist.
    stopBackends();
}

std::unique_ptr<HotkeyController> HotkeyController::create(AppState& state, QObject* parent) {
    // The poller may be null; the in-app backend then serves all bindings.
    return std::make_unique<HotkeyController>(state, X11KeyPoller::tryCreate(), parent);
}

void HotkeyController::log(const QString& line) const {
    qDebug().noquote() << line;
    sendToCoreLog(line);
}

bool HotkeyController::inCall() const {
    return _state.voiceChannelProvider().state().isJoined() ||
           _state.callProvider().state().status == CallStatus::active;
}

bool HotkeyController::pttMode() const {
    return _state.voiceInputModeProvider().valueOr(VoiceInputModeNotifier::kDefault) == "ptt";
}

// Tells both the voice channel and the direct call, whichever is in use, and resets transmitting
// to false so that a mode change does not start with an open transmission.
void HotkeyController::pushMode() {
    const bool ptt = pttMode();
    log(kLog(u"Voice input mode → ") + (ptt ? QStringLiteral("PTT") : QStringLiteral("activity")));
    _state.voiceChannelProvider().setVoiceInputMode(ptt);
    _state.callProvider().setVoiceInputMode(ptt);
    _ptt.set(PushToTalkState{ptt, false});
}

void HotkeyController::reevaluate() {
    // Reading a binding may finish a load at once and announce it, which asks for this again:
    // the nested request runs after the current pass instead of inside it.
    if (_evaluating) {
        _evaluateAgain = true;
        return;
    }
    _evaluating = true;
    do {
        // Cleared before the pass, so that a request made during it is seen by the loop condition.
        _evaluateAgain = false;
        evaluateOnce();
    } while (_evaluateAgain);
    _evaluating = false;
}

void HotkeyController::evaluateOnce() {
    // Stops first, even if nothing is started again: this is how leaving a call or recording a key
    // turns the hotkeys off.
    stopBackends();
    if (!inCall() || _suspended) return;
    if (!_refreshed) {
        // Set before the reloads, because a reload that announces a change brings control back
        // here and would otherwise start them all over again.
        _refreshed = true;
        log(kLog(u"First call — refreshing hotkey settings"));
        startDetached(_state.voiceInputModeProvider().reload(), kLog(u"reload failed: "));
        startDetached(_state.pttKeybindProvider().reload(), kLog(u"reload failed: "));
        startDetached(_state.muteKeybindProvider().reload(), kLog(u"reload failed: "));
        startDetached(_state.deafenKeybindProvider().reload(), kLog(u"reload failed: "));
        startDetached(_state.pttReleaseDelayProvider().reload(), kLog(u"reload failed: "));
    }
    struct Wanted {
        HotkeyAction action;
        KeybindNotifier* keybind;
        const char* fallback;
    };
    std::vector<Wanted> wanted;
    // Outside push-to-talk mode its key is not bound at all and stays free for other use.
    if (pttMode()) wanted.push_back({HotkeyAction::pushToTalk, &_state.pttKeybindProvider(), kDefaultPtt});
    wanted.push_back({HotkeyAction::toggleMute, &_state.muteKeybindProvider(), kDefaultMute});
    wanted.push_back({HotkeyAction::toggleDeafen, &_state.deafenKeybindProvider(), kDefaultDeafen});
    _live.clear();
    for (const Wanted& w : wanted) {
        // valueOr() covers a binding without a value, the parse below one that is unreadable. If
        // the fallback does not parse either, the action is left out.
        const QString stored = QString::fromStdString(w.keybind->valueOr(w.fallback));
        auto binding = HotkeyBinding::parse(stored);
        if (!binding) {
            log(kLog(u"Stored %1 binding \"%2\" is unparseable — falling back to %3")
                    .arg(actionName(w.action), stored, QString::fromLatin1(w.fallback)));
            binding = HotkeyBinding::parse(QString::fromLatin1(w.fallback));
        }
        if (binding) _live.emplace_back(w.action, *binding);
    }
    if (_live.empty()) return;
    const auto edge = [this](HotkeyAction action, bool down) { onEdge(action, down); };
    // The hook is looked up at each call, so it may be set after the backends start; unset counts
    // as not editing.
    const auto editing = [this] { return isTextEditing && isTextEditing(); };
    if (!_poller) {
        _inApp->start(_live, edge, editing);
    } else {
        HotkeyBindings global, local;
        // Bindings with a windowsVk() go to the poller, the others to the window alone.
        for (const auto& entry : _live) (entry.second.windowsVk() ? global : local).push_back(entry);
        if (!global.empty()) _poller->start(global, edge, editing);
        // The window gets the poller's keys too: they are taken there, not typed or clicked.
        _inApp->start(local, edge, editing, global);
    }
    _running = true;
    QStringList parts;
    for (const auto& [action, binding] : _live)
        parts << actionName(action) + QLatin1Char('=') + binding.serialize();
    const auto& mode = _state.voiceInputModeProvider().state();
    QString modeText = mode.value ? QString::fromStdString(*mode.value) : QStringLiteral("<none>");
    if (mode.isLoading()) modeText += QStringLiteral(" (loading)");
    if (mode.hasError()) modeText += QStringLiteral(" (ERROR: ") + mode.error + QLatin1Char(')');
    log(kLog(u"Backend started (%1): %2 | mode=%3 pttMode=%4")
            .arg(_poller ? QStringLiteral("poller (system-wide)") : QStringLiteral("in-app"),
                 parts.join(QStringLiteral(", ")), modeText,
                 pttMode() ? QStringLiteral("true") : QStringLiteral("false")));
}

// Does nothing unless a start completed, so repeated calls are harmless. The timer is stopped
// after the backends, so a release they might report while stopping leaves no delayed release
// behind; routePtt(false) then ends transmission at once.
void HotkeyController::stopBackends() {
    if (!_running) return;
    _running = false;
    if (_poller) _poller->stop();
    _inApp->stop();
    _releaseTimer.stop();
    routePtt(false);
}

void HotkeyController::onEdge(HotkeyAction action, bool pressed) {
    log(kLog(u"Edge: %1 %2")
            .arg(actionName(action), pressed ? QStringLiteral("pressed") : QStringLiteral("released")));
    VoiceChannelNotifier& vc = _state.voiceChannelProvider();
    CallNotifier& call = _state.callProvider();
    switch (action) {
        case HotkeyAction::pushToTalk:
            // A new press cancels a pending release. With a delay of 200 ms, letting go and
            // pressing again after 120 ms keeps the transmission going without a gap.
            _releaseTimer.stop();
            if (pressed) {
                routePtt(true);
            } else {
                // The delay is read at each release, so a changed setting applies without
                // restarting the backends.
                _releaseTimer.setInterval(
                    int(_state.pttReleaseDelayProvider().valueOr(PttReleaseDelayNotifier::kDefault)));
                _releaseTimer.start();
            }
            break;
        case HotkeyAction::toggleMute:
            // Toggles act on the press alone; acting on the release too would undo them.
            if (!pressed) break;
            // A joined voice channel takes precedence, so one press does not toggle both it and a
            // call.
            if (vc.state().isJoined())
                vc.toggleMute();
            else if (call.state().status == CallStatus::active)
                call.toggleMute();
            break;
        case HotkeyAction::toggleDeafen:
            if (!pressed) break;
            if (vc.state().isJoined())
                vc.toggleDeafen();
            else if (call.state().status == CallStatus::active)
                call.toggleDeafen();
            break;
    }
}

// Passes the transmit state to both notifiers each time, but announces it only when it differs.
// Exceptions are logged here because this also runs from the timer and, through stopBackends(),
// from the destructor, where one escaping would end the program.
void HotkeyController::routePtt(bool transmitting) {
    try {
        if (_ptt.state().transmitting != transmitting)
            _ptt.set(PushToTalkState{_ptt.state().enabled, transmitting});
        _state.voiceChannelProvider().setPttTransmit(transmitting);
        _state.callProvider().setPttTransmit(transmitting);
    } catch (const std::exception& e) {
        log(kLog(u"PTT route failed: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace tarvex

#include "moc_hotkey_controller.cpp"
