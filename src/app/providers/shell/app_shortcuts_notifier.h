#pragma once
// The application's fourteen named keyboard shortcuts: their catalogue (label, built-in binding),
// the user's changes (only bindings that differ from the built-in text are stored, under
// "app_shortcuts" as a JSON object of name to binding text) and the merged table of effective
// bindings that the shell's key handler and the composers match key presses against.

#include <QString>
#include <map>
#include <string>

#include "app/services/hotkeys/hotkey_binding.h"
#include "app/providers/base/preference_notifier.h"

namespace tarvex {

// In declaration order; the first nine are the settings group "General", the last five "Chat Input".
enum class AppShortcut {
    openSettings,
    toggleMemberPanel,
    quickSearch,
    toggleSplitView,
    focusLeftPane,
    focusRightPane,
    zoomIn,
    zoomOut,
    zoomReset,
    formatBold,
    formatItalic,
    formatCode,
    formatStrikethrough,
    formatSpoiler,
};

inline constexpr AppShortcut kAllAppShortcuts[] = {
    AppShortcut::openSettings,
    AppShortcut::toggleMemberPanel,
    AppShortcut::quickSearch,
    AppShortcut::toggleSplitView,
    AppShortcut::focusLeftPane,
    AppShortcut::focusRightPane,
    AppShortcut::zoomIn,
    AppShortcut::zoomOut,
    AppShortcut::zoomReset,
    AppShortcut::formatBold,
    AppShortcut::formatItalic,
    AppShortcut::formatCode,
    AppShortcut::formatStrikethrough,
    AppShortcut::formatSpoiler,
};

// The value's name ("toggleMemberPanel"), the key of its stored override.
std::string appShortcutName(AppShortcut shortcut);
QString appShortcutLabel(AppShortcut shortcut);
// The built-in binding text ("ctrl+shift+p") and its parsed binding; every built-in text parses.
std::string appShortcutDefaultText(AppShortcut shortcut);
HotkeyBinding appShortcutDefaultBinding(AppShortcut shortcut);
// "General" or "Chat Input".
QString appShortcutGroup(AppShortcut shortcut);

using AppShortcutTable = std::map<AppShortcut, HotkeyBinding>;
using AppShortcutOverrides = std::map<std::string, std::string>;

// Every shortcut at its built-in binding: what readers use while the holder has no value.
extern const AppShortcutTable kAppShortcutDefaults;

class AppShortcutsNotifier : public AsyncPreferenceNotifier<AppShortcutTable> {
  public:
    static constexpr const char* kKey = "app_shortcuts";

    explicit AppShortcutsNotifier(QObject* parent = nullptr);

    // The stored text as an override map: none, empty text, text that is not a JSON object, or
    // any parse failure give an empty map; members whose value is not a string are dropped.
    static AppShortcutOverrides decodeOverrides(const prefs::StoredText& text);
    // Each shortcut's override text, else its built-in text, parsed; an override that does not
    // parse falls back to the built-in binding.
    static AppShortcutTable mergeOverrides(const AppShortcutOverrides& overrides);
    static std::string encodeOverrides(const AppShortcutOverrides& overrides);

    const AppShortcutOverrides& overrides() const { return _overrides; }
    // The effective table, or the built-in one while loading or after a failed load (the first
    // read starts the load).
    AppShortcutTable effective();
    HotkeyBinding effective(AppShortcut shortcut) { return effective().at(shortcut); }

    // Records the text (removing the override when it equals the built-in text exactly), saves
    // the override map and publishes the merged table. A failed save publishes nothing and
    // reaches the caller; the change stays in the override map for the next save.
    QCoro::Task<void> setBinding(AppShortcut shortcut, std::string text);
    QCoro::Task<void> reset(AppShortcut shortcut) {
        return setBinding(shortcut, appShortcutDefaultText(shortcut));
    }

  protected:
    QCoro::Task<AppShortcutTable> loadFromStore() override;

  private:
    AppShortcutOverrides _overrides;
    // Counts changes, so a load that a change overtook does not replace the override map.
    quint64 _edits = 0;
};

}  // namespace tarvex
