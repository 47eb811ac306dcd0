#pragma once
// The channel list's context menus: a channel tile's, a category header's and the list's own.
// Channel changes go to the core with the channel list updated at once and restored when the
// core refuses; layout changes go through the channel layout holder. Which access and managing
// actions a channel offers is the rule both layouts read (channel_access_rules.h).

#include <QList>
#include <QString>

#include "app/models/channel_info.h"
#include "app/models/layout_item.h"
#include "ui/common/sidebar/channel_access_rules.h"
#include "ui/components/tarvex_menu_entry.h"

class QWidget;

namespace tarvex {

class AppState;
class ScreenRegistry;
class ShellNavigator;

// The index of the first category or separator after `index`, else the list's length.
int categoryEnd(const QList<LayoutItem>& items, int index);

struct ChannelMenuArgs {
    QString serverId;
    ChannelInfo channel;
    bool canManageChannels = false;
};
QList<TarvexMenuEntry> channelMenuEntries(AppState& state, QWidget* context, const ChannelMenuArgs& args);

struct CategoryMenuArgs {
    QString serverId;
    QString name;
    int index = -1;
    bool collapsed = false;
    bool canManageChannels = false;
};
QList<TarvexMenuEntry> categoryMenuEntries(AppState& state, ShellNavigator& navigator, QWidget* context,
                                           const CategoryMenuArgs& args);
QList<TarvexMenuEntry> sidebarMenuEntries(AppState& state, ShellNavigator& navigator, QWidget* context,
                                          const QString& serverId, bool canManageChannels);

void registerChannelMenus(ScreenRegistry& registry);

}  // namespace tarvex
