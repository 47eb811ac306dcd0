#pragma once
// Rows of recordable shortcuts, shared by the shortcuts section and the voice settings.

class QString;
class QWidget;

namespace tarvex {

class AppState;
class KeybindNotifier;
enum class AppShortcut;

// A voice hotkey: any captured combination is stored, a bare key included.
QWidget* voiceShortcutRow(AppState& state, KeybindNotifier& holder, const QString& label);
// An application shortcut: a bare typable key is refused with a hint.
QWidget* appShortcutRow(AppState& state, AppShortcut shortcut);

}  // namespace tarvex
