#pragma once
// Global hotkeys on X11: reads the whole keyboard's state, so a binding works while another
// application has the focus. Keys are asked for by virtual-key code; the X11 key-state source maps
// each code to the key codes of the current keyboard map. The state is read when the X server says
// a key went down or up anywhere (its input extension's raw key events, which take no key from
// any application), so a call with hotkeys costs nothing while nobody types; where the server
// has no such events the state is polled every 25 ms instead. Where no X server can be reached
// (Wayland-only sessions, headless machines) no poller is created and the controller falls back
// to the in-app backend.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "hotkey_edge_sink.h"

namespace tarvex {

// Whether the key of a virtual-key code is held down right now.
using KeyStateFunction = std::function<bool(int virtualKey)>;

// What tells the poller that a key may have changed: a descriptor that turns readable, and a
// drain that takes what arrived and answers whether any of it was a key going down or up.
struct KeyWakeSource {
    int descriptor = -1;
    std::function<bool()> drain;
};

class X11KeyPoller : public QObject {
  public:
    static constexpr int kPollIntervalMs = 25;
    static constexpr int kVkShift = 16;
    static constexpr int kVkControl = 17;
    static constexpr int kVkAlt = 18;

    // A poller over the X server named by DISPLAY, or none (with one log line) when there is none.
    static std::unique_ptr<X11KeyPoller> tryCreate();
    // A poller over any key-state source; the X11 one and tests use it. With `wake` the state is
    // read when the source says a key changed, else on a timer.
    explicit X11KeyPoller(KeyStateFunction keyState, std::shared_ptr<void> keepAlive = nullptr,
                          std::optional<KeyWakeSource> wake = std::nullopt);
    ~X11KeyPoller() override;

    void start(const HotkeyBindings& bindings, HotkeyEdgeCallback onEdge,
               HotkeySuppressedCallback isSuppressed);
    void stop();
    bool isRunning() const { return _timer.isActive() || (_notifier && _notifier->isEnabled()); }
    // Whether key changes arrive as events (no timer runs).
    bool isEventDriven() const { return _notifier != nullptr; }

    // One poll; the timer or a key event calls it, tests call it directly.
    void tick();

  private:
    void onWake();

    KeyStateFunction _keyState;
    std::shared_ptr<void> _keepAlive;  // the display connection behind `_keyState`
    QTimer _timer;
    std::optional<KeyWakeSource> _wake;
    std::unique_ptr<QSocketNotifier> _notifier;
    HotkeyBindings _bindings;
    HotkeyEdgeCallback _onEdge;
    HotkeySuppressedCallback _isSuppressed = [] { return false; };
    std::map<HotkeyAction, bool> _pressed;
};

}  // namespace tarvex
