/*
 * Maps each composer format to its key binding and to the marker text written around a selection.
 * The bindings are copied out of the application's shortcut table, while the markers and the
 * testing order are fixed here.
 */
#include "formatting_shortcuts.h"

namespace tarvex {

const FormattingShortcuts& FormattingShortcuts::defaults() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const FormattingShortcuts kDefaults = fromTable(kAppShortcutDefaults);
    return kDefaults;
}

FormattingShortcuts FormattingShortcuts::fromTable(const AppShortcutTable& table) {
    // The values fill the struct's fields by position. All five have the same type, so reordering
    // the fields without this list would compile and silently swap shortcuts.
    return {table.at(AppShortcut::formatBold), table.at(AppShortcut::formatItalic),
            table.at(AppShortcut::formatCode), table.at(AppShortcut::formatStrikethrough),
            table.at(AppShortcut::formatSpoiler)};
}

const HotkeyBinding& FormattingShortcuts::binding(FormatShortcut shortcut) const {
    switch (shortcut) {
        case FormatShortcut::bold:
            return bold;
        case FormatShortcut::italic:
            return italic;
        case FormatShortcut::code:
            return code;
        case FormatShortcut::strikethrough:
            return strikethrough;
        case FormatShortcut::spoiler:
            return spoiler;
    }
    // Reached just for a value outside the enum; the switch has no default label, so compilers can
    // warn about a format left out.
    return bold;
}

const QList<FormatShortcut>& formatShortcutOrder() {
    static const QList<FormatShortcut> kOrder{FormatShortcut::bold, FormatShortcut::italic,
                                              FormatShortcut::code, FormatShortcut::strikethrough,
                                              FormatShortcut::spoiler};
    return kOrder;
}

QString formatMarker(FormatShortcut shortcut) {
    switch (shortcut) {
        case FormatShortcut::bold:
            return QStringLiteral("**");
        case FormatShortcut::italic:
            return QStringLiteral("*");
        case FormatShortcut::code:
            return QStringLiteral("`");
        case FormatShortcut::strikethrough:
            return QStringLiteral("~~");
        case FormatShortcut::spoiler:
            return QStringLiteral("||");
    }
    return {};
}

}  // namespace tarvex
