#pragma once
// Push-to-talk, mute and deafen hotkeys while the user is in a voice channel or an active call.
// The bindings whose key the X11 poller knows work system-wide; the others, and all of them where
// no X server is reachable (Wayland), work while a window of the application has the focus. The
// voice channel wins when both a channel and a call exist. Outside a call nothing is watched.

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

#include "app/providers/base/preference_notifier.h"
#include "app/providers/voice/push_to_talk_state.h"
#include "app/services/hotkeys/hotkey_edge_sink.h"
#include "tarvex/log_area.h"

namespace tarvex {

class AppState;
class InAppKeyBackend;
class X11KeyPoller;

class HotkeyController : public QObject {
    Q_OBJECT
  public:
    static constexpr const LogArea& kLog = logs::hotkey;
    static constexpr const char* kDefaultPtt = "ctrl+space";
    static constexpr const char* kDefaultMute = "ctrl+shift+m";
    static constexpr const char* kDefaultDeafen = "ctrl+shift+d";

    // `poller` is the system-wide backend, none where the system has no key-state query.
    HotkeyController(AppState& state, std::unique_ptr<X11KeyPoller> poller, QObject* parent = nullptr);
    ~HotkeyController() override;

    // The controller with the X11 poller when an X server is reachable.
    static std::unique_ptr<HotkeyController> create(AppState& state, QObject* parent = nullptr);

    SettableValue<PushToTalkState>& pttStateProvider() { return _ptt; }
    bool running() const { return _running; }
    const HotkeyBindings& liveBindings() const { return _live; }
    InAppKeyBackend& inAppBackend() { return *_inApp; }
    X11KeyPoller* poller() const { return _poller.get(); }

    // One press or release of a bound action.
    void onEdge(HotkeyAction action, bool pressed);
    // Whether a text field of the window is being edited (bindings without modifiers hold back).
    std::function<bool()> isTextEditing = [] { return false; };

  private:
    bool inCall() const;
    bool pttMode() const;
    void pushMode();
    void reevaluate();
    void evaluateOnce();
    void stopBackends();
    void routePtt(bool transmitting);
    void log(const QString& line) const;

    AppState& _state;
    std::unique_ptr<X11KeyPoller> _poller;
    std::unique_ptr<InAppKeyBackend> _inApp;
    SettableValue<PushToTalkState>& _ptt;
    QTimer _releaseTimer;
    HotkeyBindings _live;
    bool _running = false;
    bool _suspended = false;
    bool _refreshed = false;
    bool _lastInCall = false;
    bool _evaluating = false;
    bool _evaluateAgain = false;
};

}  // namespace tarvex
