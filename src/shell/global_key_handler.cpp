/*
 * Matches key presses caught by an application-wide event filter against the shortcut table and
 * carries out the result. eventFilter hands a press to handleKey, which drops repeats and presses
 * made while a key is being recorded, then asks matchGlobalShortcut for a shortcut and passes it
 * to perform. The matching functions work on their arguments alone and change no state. The bool
 * travels back to Qt: true ends delivery of the press, false lets it go on.
 */
#include "shell/global_key_handler.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QList>

#include "app/providers/app_state.h"
#include "app/detached_task.h"

namespace tarvex {

namespace {

// The keys each zoom shortcut accepts while its built-in binding is in force. The keypad's plus,
// minus and 0 arrive as the same Qt keys with the keypad flag.
const QList<int>& zoomKeys(AppShortcut shortcut) {
    // Where Shift turns = into a plus, Qt reports Key_Plus, so both values can come from the same
    // physical key. The lists are static because the caller receives a reference.
    static const QList<int> in{Qt::Key_Equal, Qt::Key_Plus};
    static const QList<int> out{Qt::Key_Minus};
    static const QList<int> reset{Qt::Key_0};
    return shortcut == AppShortcut::zoomIn ? in : shortcut == AppShortcut::zoomOut ? out : reset;
}

bool matchesBinding(const GlobalKeyPress& press, const HotkeyBinding& binding) {
    return binding.matchesEvent(press.bindingKey, press.held);
}

}  // namespace

GlobalKeyPress GlobalKeyPress::fromEvent(const QKeyEvent& event) {
    return {event.key(), bindingKeyOf(event), KeyboardState::fromEvent(event)};
}

bool matchZoom(const GlobalKeyPress& press, const HotkeyBinding& current, AppShortcut shortcut,
               bool shiftTolerant) {
    // Equality with the default decides, not whether the entry was ever edited: a binding set back
    // to the default gets the tolerant match again.
    if (current != appShortcutDefaultBinding(shortcut)) return matchesBinding(press, current);
    // AltGr can arrive as Ctrl+Alt on Windows, so a held Alt rules the press out and typing with
    // AltGr does not zoom.
    if (!press.held.ctrl || press.held.alt) return false;
    if (press.held.shift && !shiftTolerant) return false;
    for (const int key : zoomKeys(shortcut)) {
        // Shift can change the key Qt reports, so the press counts if either form is in the list.
        if (press.key == key || press.bindingKey == key) return true;
    }
    return false;
}

std::optional<AppShortcut> matchGlobalShortcut(const GlobalKeyPress& press, const AppShortcutTable& table,
                                               GlobalKeyContext context) {
    // The first hit wins: if two entries share a binding, the one tested earlier takes the press.
    const auto bound = [&](AppShortcut shortcut) { return matchesBinding(press, table.at(shortcut)); };
    if (bound(AppShortcut::openSettings)) return AppShortcut::openSettings;
    if (bound(AppShortcut::toggleMemberPanel)) return AppShortcut::toggleMemberPanel;
    if (bound(AppShortcut::quickSearch)) return AppShortcut::quickSearch;
    if (matchZoom(press, table.at(AppShortcut::zoomIn), AppShortcut::zoomIn, true))
        return AppShortcut::zoomIn;
    if (matchZoom(press, table.at(AppShortcut::zoomOut), AppShortcut::zoomOut, true))
        return AppShortcut::zoomOut;
    if (matchZoom(press, table.at(AppShortcut::zoomReset), AppShortcut::zoomReset, false))
        return AppShortcut::zoomReset;
    // Outside the dock layout a press bound to the split view falls through to the pane tests and
    // may end as none.
    if (context.dockLayout && bound(AppShortcut::toggleSplitView)) return AppShortcut::toggleSplitView;
    if (context.splitOpen && bound(AppShortcut::focusLeftPane)) return AppShortcut::focusLeftPane;
    if (context.splitOpen && bound(AppShortcut::focusRightPane)) return AppShortcut::focusRightPane;
    return std::nullopt;
}

GlobalKeyHandler::GlobalKeyHandler(AppState& state, GlobalKeyHooks hooks, QObject* parent)
    : QObject(parent), _state(state), _hooks(std::move(hooks)) {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

GlobalKeyHandler::~GlobalKeyHandler() {
    // The application object may already be gone at shutdown, and instance() is then null.
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool GlobalKeyHandler::handleKey(const QKeyEvent& event) {
    // Qt reports key repeats as further presses; only the first press counts.
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat()) return false;
    // A shortcut field of the settings is recording keys: they must not act.
    if (_state.keybindCaptureActiveProvider().state()) return false;
    // Calling an empty std::function throws, so an unset splitOpen hook is tested first and counts
    // as no split.
    const GlobalKeyContext context{_state.layoutModeProvider().state() == LayoutMode::dock,
                                   _hooks.splitOpen && _hooks.splitOpen()};
    const auto shortcut = matchGlobalShortcut(GlobalKeyPress::fromEvent(event),
                                              _state.appShortcutsProvider().effective(), context);
    return shortcut && perform(*shortcut);
}

bool GlobalKeyHandler::perform(AppShortcut shortcut) {
    switch (shortcut) {
        case AppShortcut::openSettings:
            if (!_hooks.openSettings) return false;
            _hooks.openSettings();
            return true;
        case AppShortcut::toggleMemberPanel:
            _state.memberPanelProvider().set(!_state.memberPanelProvider().state());
            return true;
        case AppShortcut::quickSearch:
            _state.chatSearchOpenProvider().set(!_state.chatSearchOpenProvider().state());
            return true;
        case AppShortcut::zoomIn:
            // The scale change runs detached: true says the press was taken, not that the new
            // scale is in force.
            startDetached(_state.uiScaleProvider().nudge(1));
            return true;
        case AppShortcut::zoomOut:
            startDetached(_state.uiScaleProvider().nudge(-1));
            return true;
        case AppShortcut::zoomReset:
            startDetached(_state.uiScaleProvider().reset());
            return true;
        case AppShortcut::toggleSplitView:
            if (!_hooks.toggleSplitView) return false;
            _hooks.toggleSplitView();
            return true;
        case AppShortcut::focusLeftPane:
        case AppShortcut::focusRightPane:
            if (!_hooks.focusPane) return false;
            _hooks.focusPane(shortcut == AppShortcut::focusLeftPane ? 0 : 1);
            return true;
        default:
            return false;
    }
}

bool GlobalKeyHandler::eventFilter(QObject* watched, QEvent* event) {
    // The application's filter sees a press once for each receiver on its way from the window to
    // the focused control and its parents; a handled press is consumed at the first, and an
    // unhandled one answers the same every time.
    if (event->type() == QEvent::KeyPress && (watched->isWindowType() || watched->isWidgetType())) {
        return handleKey(*static_cast<QKeyEvent*>(event));
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tarvex

#include "moc_global_key_handler.cpp"
