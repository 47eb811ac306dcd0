#pragma once
// The application-wide keyboard shortcuts: an event filter on the application that sees every key
// press of the window, whichever control has the focus, and carries out the general shortcuts of
// the user's shortcut table (settings, member panel, quick search, zoom, split view and pane
// focus). The formatting shortcuts belong to the composers, the voice hotkeys to the call state.

#include <QObject>
#include <functional>
#include <optional>

#include "app/providers/shell/app_shortcuts_notifier.h"

class QKeyEvent;

namespace tarvex {

class AppState;

// One key-down as the matching sees it.
struct GlobalKeyPress {
    int key = 0;         // the key Qt reported
    int bindingKey = 0;  // the same press in the key table's terms (Shift+1 is 1)
    KeyboardState held;

    static GlobalKeyPress fromEvent(const QKeyEvent& event);
};

struct GlobalKeyContext {
    bool dockLayout = false;
    bool splitOpen = false;  // a right pane exists
};

// The general shortcut the press triggers, tested in a fixed order (settings, member panel,
// search, the three zoom keys, split view, left pane, right pane), or none. Split view counts
// only in the dock layout, the pane focus keys only while a split is open.
std::optional<AppShortcut> matchGlobalShortcut(const GlobalKeyPress& press, const AppShortcutTable& table,
                                               GlobalKeyContext context);

// The zoom keys' tolerant match: while the built-in binding is in force, Ctrl (without Alt) with
// any of the shortcut's keys (the keypad's too; Shift only where `shiftTolerant`); a rebound zoom
// key matches like any other binding.
bool matchZoom(const GlobalKeyPress& press, const HotkeyBinding& current, AppShortcut shortcut,
               bool shiftTolerant);

// What the handler calls for the shortcuts whose screens live elsewhere. Unset hooks leave the
// press to other handlers (split view and pane focus do nothing while there is no split view).
struct GlobalKeyHooks {
    std::function<void()> openSettings;
    std::function<bool()> splitOpen;
    std::function<void()> toggleSplitView;
    std::function<void(int pane)> focusPane;  // 0 left, 1 right
};

class GlobalKeyHandler : public QObject {
    Q_OBJECT
  public:
    // Installs itself on the application; removed when destroyed.
    GlobalKeyHandler(AppState& state, GlobalKeyHooks hooks, QObject* parent = nullptr);
    ~GlobalKeyHandler() override;

    // Whether the press was handled (and so kept from the focused control).
    bool handleKey(const QKeyEvent& event);
    void setHooks(GlobalKeyHooks hooks) { _hooks = std::move(hooks); }
    const GlobalKeyHooks& hooks() const { return _hooks; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool perform(AppShortcut shortcut);

    AppState& _state;
    GlobalKeyHooks _hooks;
};

}  // namespace tarvex
