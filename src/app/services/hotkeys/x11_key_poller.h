#pragma once
// Global hotkeys on X11: polls the whole keyboard's state every 25 ms, so a binding works while
// another application has the focus. Keys are asked for by virtual-key code; the X11 key-state
// source maps each code to the key codes of the current keyboard map. Where no X server can be
// reached (Wayland-only sessions, headless machines) no poller is created and the controller
// falls back to the in-app backend.

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "hotkey_edge_sink.h"

namespace tarvex {

// Whether the key of a virtual-key code is held down right now.
using KeyStateFunction = std::function<bool(int virtualKey)>;

class X11KeyPoller : public QObject {
  public:
    static constexpr int kPollIntervalMs = 25;
    static constexpr int kVkShift = 16;
    static constexpr int kVkControl = 17;
    static constexpr int kVkAlt = 18;

    // A poller over the X server named by DISPLAY, or none (with one log line) when there is none.
    static std::unique_ptr<X11KeyPoller> tryCreate();
    // A poller over any key-state source; the X11 one and tests use it.
    explicit X11KeyPoller(KeyStateFunction keyState, std::shared_ptr<void> keepAlive = nullptr);
    ~X11KeyPoller() override;

    void start(const HotkeyBindings& bindings, HotkeyEdgeCallback onEdge,
               HotkeySuppressedCallback isSuppressed);
    void stop();
    bool isRunning() const { return _timer.isActive(); }

    // One poll; the timer calls it, tests call it directly.
    void tick();

  private:
    KeyStateFunction _keyState;
    std::shared_ptr<void> _keepAlive;  // the display connection behind `_keyState`
    QTimer _timer;
    HotkeyBindings _bindings;
    HotkeyEdgeCallback _onEdge;
    HotkeySuppressedCallback _isSuppressed = [] { return false; };
    std::map<HotkeyAction, bool> _pressed;
};

}  // namespace tarvex
