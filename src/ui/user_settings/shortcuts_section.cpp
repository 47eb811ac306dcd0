// The Shortcuts category: every application shortcut and the three voice hotkeys, each recorded
// with the key capture field and reset to its built-in binding.

#include <QPointer>

#include "app/providers/app_state.h"
#include "keybind_capture_field.h"
#include "section_support.h"
#include "settings_controls.h"
#include "settings_sections.h"
#include "shortcuts_section.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

// Saves a captured binding; a failure is told while the field is still shown.
QCoro::Task<void> saveCaptured(QPointer<QWidget> where, QCoro::Task<void> saving) {
    // The callers start this task detached, so a failed save has to be reported here.
    try {
        co_await saving;
    } catch (const std::exception&) {
        // The row can be destroyed while the save is awaited; the QPointer is then null and the
        // failure goes untold.
        if (where)
            TarvexToast::show(where, QStringLiteral("Could not save the shortcut."), TarvexToastType::error);
    }
}

// A label, a reset while the binding is not the built-in one, and the capture field. The row's
// holder subscription keeps these; the field's callbacks only look them up.
struct EditableRow {
    QWidget* row;
    KeybindCaptureField* field;
    TarvexButton* reset;
};

// Builds the widgets only. The field starts with an empty binding, and the callers' holder
// subscriptions later fill it in and decide whether the reset is visible.
EditableRow editableRow(AppState& state, const QString& label, std::function<void(const QString&)> onCaptured,
                        std::function<void()> onReset) {
    auto* field = new KeybindCaptureField(QString(), std::move(onCaptured),
                                          QStringLiteral("Change ") + label + QStringLiteral(" shortcut"),
                                          state.keybindCaptureActiveProvider());
    auto* reset = new TarvexButton(QStringLiteral("Reset"), TarvexButtonVariant::ghost, std::move(onReset));
    reset->setCompact(true);
    reset->setToolTip(QStringLiteral("Reset to default"));
    reset->setAccessibleName(QStringLiteral("Reset ") + label + QStringLiteral(" shortcut to default"));
    reset->setObjectName(QStringLiteral("reset:") + label);
    auto* row = settingsRow(
        {new SettingsText(label, 12, SettingsInk::secondary, 400, false), settingsStretch(), reset, field},
        4);
    row->setObjectName(QStringLiteral("shortcut:") + label);
    return {row, field, reset};
}

QWidget* fixedRow(const QString& label, const QString& keys) {
    return settingsRow({new SettingsText(label, 12, SettingsInk::secondary, 400, false), settingsStretch(),
                        new SettingsText(keys, 10, SettingsInk::secondary, 400, false)});
}

}  // namespace

// Nothing here updates the field after a save: the capture and the reset both write to the holder,
// and the subscription below carries the stored value back into the row.
QWidget* voiceShortcutRow(AppState& state, KeybindNotifier& holder, const QString& label) {
    KeybindNotifier* h = &holder;
    const QString fallback = QString::fromStdString(holder.defaultBinding());
    // Allocated before the row exists, because the capture callback needs the row that editableRow
    // returns only after taking that callback.
    auto parts = std::make_shared<EditableRow>();
    *parts = editableRow(
        state, label,
        [h, weak = std::weak_ptr<EditableRow>(parts)](const QString& text) {
            // The subscription holds the strong reference, so once it is dropped the lock fails
            // and a late capture is ignored instead of reaching dead widgets.
            if (auto p = weak.lock()) startDetached(saveCaptured(p->row, h->setBinding(text.toStdString())));
        },
        [h] { applySetting(h->setBinding(h->defaultBinding())); });
    holder.observe(parts->row, [parts, fallback](const AsyncValue<std::string>& v) {
        // The built-in binding stands in both while the holder has no data and when the stored
        // text does not parse, so the field is never given an unreadable binding. In either case
        // the reset is hidden too, since the text then equals the fallback.
        QString current = v.hasData() ? QString::fromStdString(*v.value) : fallback;
        if (!HotkeyBinding::parse(current)) current = fallback;
        parts->field->setBinding(current);
        parts->reset->setVisible(current != fallback);
    });
    return parts->row;
}

// Works like the voice row, but one holder keeps the table of all application shortcuts, so each
// row picks its own entry from it and checks a capture before saving.
QWidget* appShortcutRow(AppState& state, AppShortcut shortcut) {
    AppShortcutsNotifier* h = &state.appShortcutsProvider();
    auto parts = std::make_shared<EditableRow>();
    *parts = editableRow(
        state, appShortcutLabel(shortcut),
        [h, weak = std::weak_ptr<EditableRow>(parts), shortcut](const QString& text) {
            const auto parts = weak.lock();
            if (!parts) return;
            const auto parsed = HotkeyBinding::parse(text);
            // Text that does not parse is dropped silently, and the stored binding stays as it
            // was.
            if (!parsed) return;
            // Both conditions must hold for a refusal: a letter with Ctrl passes because it is not
            // plain, and a bare key that types nothing passes because it is not typable.
            if (parsed->isPlain() && parsed->isTypableTrigger()) {
                TarvexToast::show(parts->row,
                                  QStringLiteral("Add a modifier (Ctrl/Shift/Alt). A bare letter or digit "
                                                 "would trigger while typing."),
                                  TarvexToastType::info);
                // The field shows what is stored, not the refused combination.
                parts->field->setBinding(h->effective(shortcut).serialize());
                // Leaving here keeps the refused combination from being saved.
                return;
            }
            startDetached(saveCaptured(parts->row, h->setBinding(shortcut, text.toStdString())));
        },
        [h, shortcut] { applySetting(h->reset(shortcut)); });
    // Runs for the whole table, so a change to another shortcut also refreshes this row,
    // harmlessly. Without data the built-in table is used, which leaves the reset hidden.
    h->observe(parts->row, [parts, shortcut](const AsyncValue<AppShortcutTable>& v) {
        const AppShortcutTable& table = v.hasData() ? *v.value : kAppShortcutDefaults;
        const HotkeyBinding binding = table.at(shortcut);
        parts->field->setBinding(binding.serialize());
        // Compares parsed bindings, not their texts, to decide whether there is anything to reset.
        parts->reset->setVisible(!(binding == appShortcutDefaultBinding(shortcut)));
    });
    return parts->row;
}

QWidget* buildShortcutsSection(AppState& state) {
    auto* general = new SettingsCard(QStringLiteral("General"));
    auto* chat = new SettingsCard(QStringLiteral("Chat Input"));
    chat->add(fixedRow(QStringLiteral("Send message"), QStringLiteral("Enter")));
    chat->add(fixedRow(QStringLiteral("New line"), QStringLiteral("Shift + Enter")));
    // A group other than "General" lands in the chat card, so a new group name would show up there
    // unless it gets a card of its own. The fixed rows were added first and stay on top.
    for (AppShortcut shortcut : kAllAppShortcuts) {
        (appShortcutGroup(shortcut) == QLatin1String("General") ? general : chat)
            ->add(appShortcutRow(state, shortcut));
    }
    auto* voice = new SettingsCard(QStringLiteral("Voice (while in a call)"));
    voice->add(voiceShortcutRow(state, state.pttKeybindProvider(), QStringLiteral("Push to talk (hold)")));
    voice->add(voiceShortcutRow(state, state.muteKeybindProvider(), QStringLiteral("Toggle mute")));
    voice->add(voiceShortcutRow(state, state.deafenKeybindProvider(), QStringLiteral("Toggle deafen")));
    // The cards appear in this order, not in the order they were built.
    return settingsCardList({general, voice, chat});
}

}  // namespace tarvex
