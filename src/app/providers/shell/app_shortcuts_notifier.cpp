#include "app/providers/shell/app_shortcuts_notifier.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace tarvex {

namespace {

struct ShortcutInfo {
    const char* name;
    const char* label;
    const char* binding;
};

ShortcutInfo infoOf(AppShortcut shortcut) {
    switch (shortcut) {
        case AppShortcut::openSettings:
            return {"openSettings", "Open settings", "ctrl+comma"};
        case AppShortcut::toggleMemberPanel:
            return {"toggleMemberPanel", "Toggle member panel", "ctrl+shift+p"};
        case AppShortcut::quickSearch:
            return {"quickSearch", "Quick search", "ctrl+k"};
        case AppShortcut::toggleSplitView:
            return {"toggleSplitView", "Toggle split view", "ctrl+shift+backslash"};
        case AppShortcut::focusLeftPane:
            return {"focusLeftPane", "Focus left pane", "ctrl+1"};
        case AppShortcut::focusRightPane:
            return {"focusRightPane", "Focus right pane", "ctrl+2"};
        case AppShortcut::zoomIn:
            return {"zoomIn", "Zoom interface in", "ctrl+equal"};
        case AppShortcut::zoomOut:
            return {"zoomOut", "Zoom interface out", "ctrl+minus"};
        case AppShortcut::zoomReset:
            return {"zoomReset", "Reset zoom", "ctrl+0"};
        case AppShortcut::formatBold:
            return {"formatBold", "Bold", "ctrl+b"};
        case AppShortcut::formatItalic:
            return {"formatItalic", "Italic", "ctrl+i"};
        case AppShortcut::formatCode:
            return {"formatCode", "Code", "ctrl+e"};
        case AppShortcut::formatStrikethrough:
            return {"formatStrikethrough", "Strikethrough", "ctrl+shift+x"};
        case AppShortcut::formatSpoiler:
            return {"formatSpoiler", "Spoiler", "ctrl+shift+s"};
    }
    return {"", "", ""};
}

AppShortcutTable buildDefaults() {
    AppShortcutTable table;
    for (const AppShortcut shortcut : kAllAppShortcuts)
        table.emplace(shortcut, appShortcutDefaultBinding(shortcut));
    return table;
}

}  // namespace

const AppShortcutTable kAppShortcutDefaults = buildDefaults();

std::string appShortcutName(AppShortcut shortcut) {
    return infoOf(shortcut).name;
}
QString appShortcutLabel(AppShortcut shortcut) {
    return QString::fromUtf8(infoOf(shortcut).label);
}
std::string appShortcutDefaultText(AppShortcut shortcut) {
    return infoOf(shortcut).binding;
}

HotkeyBinding appShortcutDefaultBinding(AppShortcut shortcut) {
    return HotkeyBinding::parse(QString::fromUtf8(infoOf(shortcut).binding)).value_or(HotkeyBinding{});
}

QString appShortcutGroup(AppShortcut shortcut) {
    return static_cast<int>(shortcut) <= static_cast<int>(AppShortcut::zoomReset)
               ? QStringLiteral("General")
               : QStringLiteral("Chat Input");
}

AppShortcutsNotifier::AppShortcutsNotifier(QObject* parent)
    : AsyncPreferenceNotifier<AppShortcutTable>(
          kKey, [](const prefs::StoredText& text) { return mergeOverrides(decodeOverrides(text)); }, parent) {
}

AppShortcutOverrides AppShortcutsNotifier::decodeOverrides(const prefs::StoredText& text) {
    if (!text || text->empty()) return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*text), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
    AppShortcutOverrides overrides;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString()) overrides[it.key().toStdString()] = it.value().toString().toStdString();
    }
    return overrides;
}

AppShortcutTable AppShortcutsNotifier::mergeOverrides(const AppShortcutOverrides& overrides) {
    AppShortcutTable table;
    for (const AppShortcut shortcut : kAllAppShortcuts) {
        const auto it = overrides.find(appShortcutName(shortcut));
        const std::string text = it == overrides.end() ? appShortcutDefaultText(shortcut) : it->second;
        table.emplace(
            shortcut,
            HotkeyBinding::parse(QString::fromStdString(text)).value_or(kAppShortcutDefaults.at(shortcut)));
    }
    return table;
}

std::string AppShortcutsNotifier::encodeOverrides(const AppShortcutOverrides& overrides) {
    QJsonObject object;
    for (const auto& [name, text] : overrides)
        object.insert(QString::fromStdString(name), QString::fromStdString(text));
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

AppShortcutTable AppShortcutsNotifier::effective() {
    const AsyncValue<AppShortcutTable>& value = read();
    return value.hasData() ? *value.value : kAppShortcutDefaults;
}

QCoro::Task<void> AppShortcutsNotifier::setBinding(AppShortcut shortcut, std::string text) {
    const std::string name = appShortcutName(shortcut);
    if (text == appShortcutDefaultText(shortcut)) {
        _overrides.erase(name);
    } else {
        _overrides[name] = std::move(text);
    }
    ++_edits;
    const AppShortcutOverrides overrides = _overrides;
    co_await store(mergeOverrides(overrides), encodeOverrides(overrides));
}

QCoro::Task<AppShortcutTable> AppShortcutsNotifier::loadFromStore() {
    QPointer<AppShortcutsNotifier> self(this);
    const quint64 edits = _edits;
    const prefs::StoredText text = co_await api::loadSetting(std::string(kKey));
    AppShortcutOverrides overrides = decodeOverrides(text);
    if (self && self->_edits == edits) self->_overrides = overrides;
    co_return mergeOverrides(overrides);
}

}  // namespace tarvex
