// The Notifications tab: this device's notification level for the whole server and an override
// per channel.

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "admin_parts.h"
#include "admin_tabs.h"
#include "server_admin_rules.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_menu.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Draws the whole page from the two providers and keeps no copy of any level itself. A press
// starts a save; the page is drawn again when a provider signals a change, which is how a new tick
// or label appears.
class NotificationsTab : public QWidget {
  public:
    // The order matters: adminPage hands back the column through `_column`, and rebuild needs both
    // that column and `_channels`. The signals report later changes, so the first drawing is asked
    // for explicitly at the end.
    NotificationsTab(AppState& state, const QString& serverId) : _state(state), _serverId(serverId) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(adminPage(&_column));
        _channels = state.serverChannelsProvider().watch(serverId);
        // Passing `this` as the context ends the connection when the tab is destroyed, so the
        // lambda can't run on a dead tab.
        connect(_channels.get(), &StateHolder::changed, this, [this] { rebuild(); });
        connect(&state.notificationSettingsProvider(), &StateHolder::changed, this, [this] { rebuild(); });
        rebuild();
    }

  private:
    void rebuild() {
        // The page is rebuilt from nothing each time, so pointers to its buttons don't stay valid
        // from one rebuild to the next.
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        auto& settings = _state.notificationSettingsProvider();
        const NotificationLevel level = settings.serverLevel(_serverId);
        _column->addWidget(adminHeading(QStringLiteral("SERVER NOTIFICATIONS"), 10, 0.5));
        _column->addWidget(
            adminText(QStringLiteral("Default notification level for all channels in this server."), 12,
                      theme.textSecondary));
        auto* chips = new QWidget();
        auto* row = new QHBoxLayout(chips);
        row->setContentsMargins(0, 0, 0, 0);
        const std::pair<const char*, NotificationLevel> kLevels[] = {
            {"All messages", NotificationLevel::all},
            {"Mentions only", NotificationLevel::mentions},
            {"Nothing", NotificationLevel::nothing}};
        for (const auto& [label, value] : kLevels) {
            // Copied into a plain variable, which a lambda can capture in every C++ version; a
            // structured binding can be captured only since C++20.
            const NotificationLevel v = value;
            auto* chip = new TarvexButton(
                (v == level ? QStringLiteral("✓ ") : QString()) + QString::fromLatin1(label),
                v == level ? TarvexButtonVariant::filled : TarvexButtonVariant::outline, [this, v] {
                    // The handler leaves the chip as it is. The tick and the filled look come from
                    // `level`, read at the start of the next rebuild. A failed save is logged
                    // under the given prefix.
                    startDetached(_state.notificationSettingsProvider().setServerLevel(_serverId, v),
                                  logs::admin(u"Notification level not saved: "));
                });
            chip->setObjectName(QStringLiteral("server-level-") + notificationLevelName(v));
            row->addWidget(chip);
        }
        row->addStretch(1);
        _column->addWidget(chips);
        _column->addSpacing(12);
        _column->addWidget(adminHeading(QStringLiteral("CHANNEL OVERRIDES"), 10, 0.5));
        _column->addWidget(adminText(QStringLiteral("Override notification settings for specific channels."),
                                     12, theme.textSecondary));
        // Without a loaded value the list falls back to an empty map, so "No channels" also stands
        // there until the channels have arrived.
        const std::vector<ChannelInfo> channels =
            notificationChannels(_channels->state().valueOr(ChannelMap{}));
        if (channels.empty())
            _column->addWidget(adminText(QStringLiteral("No channels"), 13, theme.textSecondary));
        for (const ChannelInfo& channel : channels) {
            // This is the channel's own setting and may be `inherit`; it isn't resolved to the
            // server's level here.
            const ChannelNotificationLevel current = settings.channelOverride(_serverId, channel.channelId);
            // The button is created without a handler, because the handler needs the finished
            // button as the anchor of its menu.
            auto* pick = new TarvexButton(channelOverrideLabel(current), TarvexButtonVariant::ghost);
            pick->setObjectName(QStringLiteral("channel-level-") + channel.channelId);
            QPointer<TarvexButton> anchor(pick);
            // The id is copied for the handler, since `channel` refers into a vector that ends
            // with this call of rebuild.
            const QString channelId = channel.channelId;
            pick->setOnPress([this, anchor, channelId] {
                if (anchor) showOverrides(anchor, channelId);
            });
            const bool voice = channel.type == ChannelType::voice;
            auto* line =
                adminRow({adminText((voice ? QStringLiteral("🔊 ") : QStringLiteral("# ")) + channel.name, 13,
                                    theme.textPrimary, 400, false),
                          nullptr, pick});
            _column->addWidget(line);
        }
    }

    void showOverrides(QWidget* anchor, const QString& channelId) {
        QPointer<NotificationsTab> self(this);
        // The entries are given as a function, not a list, so the tick reflects the override
        // stored at the moment the function runs. If the tab has gone by then, the list is empty.
        auto entries = [self, channelId] {
            QList<TarvexMenuEntry> list;
            if (!self) return list;
            const auto current =
                self->_state.notificationSettingsProvider().channelOverride(self->_serverId, channelId);
            for (auto level : {ChannelNotificationLevel::inherit, ChannelNotificationLevel::all,
                               ChannelNotificationLevel::mentions, ChannelNotificationLevel::nothing}) {
                TarvexMenuItem item;
                item.label = channelOverrideLabel(level);
                item.checked = level == current;
                // The tab is tested once more here, as it may be destroyed between the building of
                // the list and the choice of an item.
                item.action = [self, channelId, level] {
                    if (self)
                        startDetached(self->_state.notificationSettingsProvider().setChannelOverride(
                                          self->_serverId, channelId, level),
                                      logs::admin(u"Notification level not saved: "));
                };
                list << item;
            }
            return list;
        };
        // The menu is placed at the button's lower left corner: x is 0 and y its height. It's
        // given the tab and not the button as its last argument, since a rebuild replaces the
        // button.
        showTarvexMenu(QPointF(overlayAnchorOf(anchor, QPoint(0, anchor->height()))), entries, this);
    }

    // Held by reference, so the application state must outlive the tab.
    AppState& _state;
    QString _serverId;
    QVBoxLayout* _column = nullptr;
    // Shared ownership of the channel list's holder, kept as a member so that it stays alive for
    // as long as the tab reads it and listens to it.
    std::shared_ptr<FutureNotifier<ChannelMap>> _channels;
};

}  // namespace

// The tab is created without a parent, so the caller has to put it into a widget tree or delete
// it.
QWidget* makeNotificationsTab(AppState& state, const QString& serverId) {
    return new NotificationsTab(state, serverId);
}

}  // namespace tarvex
