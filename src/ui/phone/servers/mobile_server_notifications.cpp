/*
 * Shows one server's notification level and its channel overrides, and writes changes to both. The
 * widgets are drawn from two holders, the channel list and the notification settings. A change in
 * either one clears the column and builds it again, so the tap handlers write to the settings and
 * touch no widget themselves. The writes run detached, with an admin log message for the case that
 * they fail. The override sheet reads the settings again when it opens, and its actions work from
 * copied ids.
 */
#include "ui/phone/servers/mobile_server_notifications.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "tarvex/log_area.h"
#include "theme/theme_ink.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_sheet.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/settings/server_admin_rules.h"

namespace tarvex {

namespace {

// The `all` case leaves the switch instead of returning, so the final return serves it and also
// any value outside the enum, and the function gives an icon on every path.
KitIcon levelIcon(NotificationLevel level) {
    switch (level) {
        case NotificationLevel::mentions:
            return KitIcon::tag;
        case NotificationLevel::nothing:
            return KitIcon::ban;
        case NotificationLevel::all:
            break;
    }
    return KitIcon::textLines;
}

// A pill of the server level: tinted in its colour while selected, else on the surface.
QWidget* levelPill(NotificationLevel level, const QString& label, ThemeSlot slot, bool selected,
                   std::function<void()> onTap) {
    // A ThemeSlot points to a member of the theme, so `theme.*slot` reads the colour once, now.
    // The icon and the pill's background get such fixed colours, while the label is handed the
    // slot itself.
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const QColor colour = theme.*slot;
    const ThemeSlot inkSlot = selected ? slot : &TarvexTheme::textSecondary;
    const QColor ink = theme.*inkSlot;
    auto* face = new QWidget();
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The equal stretches before and after the icon and label keep the pair centred, since a pill
    // is usually wider than its content.
    row->addStretch(1);
    row->addWidget(new KitIconView(levelIcon(level), ink, 14));
    PhoneElidedLabel* text = phoneElidedLabel(
        label, TarvexTypography::caption().withSize(12).withWeight(selected ? 600 : 400), inkSlot);
    row->addWidget(text);
    row->addStretch(1);
    // A selected pill deepens its own tint on hover, from 15 % to 20 %, while an unselected one
    // moves from the surface to the alternative surface colour.
    auto* pill =
        new TarvexPressable(face, {.onTap = std::move(onTap),
                                   .cornerRadius = theme.radiusMd,
                                   .hoverColor = selected ? withAlpha(colour, 0.2) : theme.surfaceAlt,
                                   .restColor = selected ? withAlpha(colour, 0.15) : theme.surface,
                                   .padding = QMargins(8, 8, 8, 8),
                                   .semanticLabel = label});
    pill->setObjectName(QStringLiteral("serverLevel:") + notificationLevelName(level));
    pill->setProperty("selected", selected);
    return pill;
}

}  // namespace

MobileServerNotifications::MobileServerNotifications(AppState& state, const QString& serverId,
                                                     QWidget* parent)
    : QWidget(parent), _state(state), _serverId(serverId) {
    setObjectName(QStringLiteral("mobileServerNotifications"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(8);
    // The shared pointer is kept as a member because `rebuild()` reads the channel list through
    // it, so it has to be set before the first `rebuild()` below.
    _channels = state.serverChannelsProvider().watch(serverId);
    // With `this` as the context object Qt drops both connections when the section is destroyed,
    // so `rebuild()` can't be called on a dead widget.
    connect(_channels.get(), &StateHolder::changed, this, [this] { rebuild(); });
    connect(&state.notificationSettingsProvider(), &StateHolder::changed, this, [this] { rebuild(); });
    // The signals report later changes, so the first filling has to be started by hand.
    rebuild();
}

// Starts from an empty column each time: first the server's level as pills, then one row per
// channel. No widget pointer from an earlier run may be kept across this call.
void MobileServerNotifications::rebuild() {
    clearPhoneLayout(_column);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    _column->addWidget(phoneLabel(QStringLiteral("Default for all channels"), TarvexTypography::caption(),
                                  &TarvexTheme::textSecondary, nullptr));
    const NotificationLevel level = _state.notificationSettingsProvider().serverLevel(_serverId);
    auto* pills = new QWidget();
    auto* row = new QHBoxLayout(pills);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const std::tuple<NotificationLevel, const char*, ThemeSlot> kLevels[] = {
        {NotificationLevel::all, "All", &TarvexTheme::accentText},
        {NotificationLevel::mentions, "Mentions", &TarvexTheme::warning},
        {NotificationLevel::nothing, "Nothing", &TarvexTheme::danger}};
    for (const auto& [value, label, colour] : kLevels) {
        // The handler needs a plain copy, since C++ before C++20 doesn't let a lambda capture a
        // structured binding.
        const NotificationLevel v = value;
        row->addWidget(levelPill(v, QString::fromLatin1(label), colour, v == level,
                                 [this, v] {
                                     startDetached(
                                         _state.notificationSettingsProvider().setServerLevel(_serverId, v),
                                         logs::admin(u"Notification level not saved: "));
                                 }),
                       1);
    }
    _column->addWidget(pills);

    // While the channel list has no value, an empty map stands in for it. The section then ends
    // after the pills, without the overrides heading, and the holder's change signal brings the
    // rows later.
    const std::vector<ChannelInfo> channels = notificationChannels(_channels->state().valueOr(ChannelMap{}));
    if (channels.empty()) return;
    _column->addSpacing(4);
    _column->addWidget(phoneLabel(QStringLiteral("Channel overrides"), TarvexTypography::caption(),
                                  &TarvexTheme::textSecondary, nullptr));
    for (const ChannelInfo& channel : channels) {
        const ChannelNotificationLevel current =
            _state.notificationSettingsProvider().channelOverride(_serverId, channel.channelId);
        auto* face = new QWidget();
        auto* line = new QHBoxLayout(face);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(
            new KitIconView(channel.type == ChannelType::voice ? KitIcon::microphone : KitIcon::textLines,
                            theme.textSecondary, 16));
        line->addWidget(
            phoneElidedLabel(channel.name, TarvexTypography::body().withSize(13), &TarvexTheme::textPrimary),
            1);
        // The chip is a plain label and takes no taps of its own. The row around it is the button,
        // so a tap anywhere on the row opens the sheet.
        QLabel* chip =
            phoneLabel(channelOverrideLabel(current) + QStringLiteral("  ▾"),
                       TarvexTypography::caption().withSize(12), &TarvexTheme::textSecondary, nullptr);
        chip->setObjectName(QStringLiteral("overrideChip"));
        // The style is given as a function of the theme, not as finished text. HexArgb keeps the
        // alpha of the border colour, which the default form of `QColor::name()` would drop.
        setThemeStyleSheet(chip, [](const TarvexTheme& t) {
            return QStringLiteral("QLabel { border: 1px solid %1; border-radius: 6px; padding: 2px 8px; }")
                .arg(t.border.name(QColor::HexArgb));
        });
        line->addWidget(chip);
        // `channel` refers into a vector that is gone when this method returns, so the tap handler
        // needs its own copies of the id and name.
        const QString id = channel.channelId, name = channel.name;
        auto* rowButton =
            new TarvexPressable(face, {.onTap = [this, id, name] { openChannelSheet(id, name); },
                                       .cornerRadius = theme.radiusSm,
                                       .padding = QMargins(4, 8, 4, 8),
                                       .semanticLabel = name});
        rowButton->setObjectName(QStringLiteral("channelOverride:") + id);
        _column->addWidget(rowButton);
    }
}

void MobileServerNotifications::openChannelSheet(const QString& channelId, const QString& channelName) {
    PhoneSheet* sheet = PhoneSheet::open(this, QStringLiteral("channelOverrideSheet"));
    // No sheet may come back, and then nothing is opened.
    if (!sheet) return;
    sheet->addTitle(QStringLiteral("#") + channelName, TarvexTypography::caption(),
                    &TarvexTheme::textSecondary);
    const ChannelNotificationLevel current =
        _state.notificationSettingsProvider().channelOverride(_serverId, channelId);
    // The three levels take their icons from `levelIcon`, so a level looks the same here as on the
    // pills. `inherit` has no server level to match and brings its own icon.
    const std::tuple<ChannelNotificationLevel, const char*, KitIcon> kChoices[] = {
        {ChannelNotificationLevel::inherit, "Default", KitIcon::settings},
        {ChannelNotificationLevel::all, "All messages", levelIcon(NotificationLevel::all)},
        {ChannelNotificationLevel::mentions, "Mentions only", levelIcon(NotificationLevel::mentions)},
        {ChannelNotificationLevel::nothing, "Nothing", levelIcon(NotificationLevel::nothing)}};
    QPointer<MobileServerNotifications> self(this);
    // The actions capture the app state and copied ids instead of `this`, so a choice can still be
    // written if the section goes away while the sheet is open. The app state has to outlive the
    // sheet.
    AppState* app = &_state;
    const QString serverId = _serverId;
    for (const auto& [value, label, icon] : kChoices) {
        const ChannelNotificationLevel v = value;
        // The current choice carries a check mark after its label.
        QWidget* action = sheet->addAction(
            icon, QString::fromLatin1(label) + (v == current ? QStringLiteral("  ✓") : QString()),
            [app, serverId, channelId, v] {
                startDetached(app->notificationSettingsProvider().setChannelOverride(serverId, channelId, v),
                              logs::admin(u"Notification level not saved: "));
            });
        action->setProperty("selected", v == current);
    }
    sheet->present();
}

}  // namespace tarvex
