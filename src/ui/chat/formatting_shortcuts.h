#pragma once
// The five composer formatting shortcuts, tested in this order, and the markers they write on
// both sides of the selection.

#include <QList>
#include <QString>

#include "app/providers/shell/app_shortcuts_notifier.h"
#include "app/services/hotkeys/hotkey_binding.h"

namespace tarvex {

enum class FormatShortcut { bold, italic, code, strikethrough, spoiler };

struct FormattingShortcuts {
    HotkeyBinding bold;
    HotkeyBinding italic;
    HotkeyBinding code;
    HotkeyBinding strikethrough;
    HotkeyBinding spoiler;

    // The built-in bindings: Ctrl+B, Ctrl+I, Ctrl+E, Ctrl+Shift+X, Ctrl+Shift+S.
    static const FormattingShortcuts& defaults();
    // The five formatting entries of the application's shortcut table.
    static FormattingShortcuts fromTable(const AppShortcutTable& table);
    const HotkeyBinding& binding(FormatShortcut shortcut) const;
    bool operator==(const FormattingShortcuts&) const = default;
};

// In the order the key rules test them.
const QList<FormatShortcut>& formatShortcutOrder();
QString formatMarker(FormatShortcut shortcut);

}  // namespace tarvex
