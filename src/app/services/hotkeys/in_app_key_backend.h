#pragma once
// Hotkeys from the application's own keyboard events: works only while one of its windows has the
// focus, and on every platform. A key that triggers a binding is consumed, so it does not also
// type into the focused control.

#include <QObject>
#include <map>

#include "hotkey_edge_sink.h"

class QKeyEvent;

namespace tarvex {

class InAppKeyBackend : public QObject {
  public:
    InAppKeyBackend() = default;
    ~InAppKeyBackend() override;

    // `swallowed`: bindings another backend reads system-wide; their key presses are consumed
    // here without an edge, so they do not also act on the focused control.
    void start(const HotkeyBindings& bindings, HotkeyEdgeCallback onEdge,
               HotkeySuppressedCallback isSuppressed, HotkeyBindings swallowed = {});
    void stop();
    // A release edge for every pressed action; the controller calls it when the window loses focus.
    void releaseAll();
    bool isInstalled() const { return _installed; }

    // Whether the event was consumed.
    bool handleKey(const QKeyEvent& event);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    HotkeyBindings _bindings;
    HotkeyBindings _swallowed;
    HotkeyEdgeCallback _onEdge;
    HotkeySuppressedCallback _isSuppressed = [] { return false; };
    std::map<HotkeyAction, bool> _pressed;
    bool _installed = false;
};

}  // namespace tarvex
