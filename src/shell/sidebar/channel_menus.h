#pragma once
// The channel list's context menus: a channel tile's, a category header's and the list's own.
// Channel changes go to the core with the channel list updated at once and restored when the
// core refuses; layout changes go through the channel layout holder.

#include <QList>
#include <QString>

#include "app/models/channel_info.h"
#include "app/models/layout_item.h"
#include "ui/components/tarvex_menu_entry.h"

class QWidget;

namespace tarvex {

class AppState;
class ScreenRegistry;
class ShellNavigator;

// The trailing text of an access entry: "1 label", "3 labels", "Mod+", "Admin+" or "Everyone".
QString accessTrailing(const QString& tier, const QStringList& labels);
// Which of the four access options is chosen: the custom one (3) for a label gate, else the
// tier's ("everyone" 0, "moderator" 1, "admin" 2), none (-1) for a tier of another text.
int chosenAccessOption(const QString& tier, const QStringList& labels);
// Which of a channel's managing actions a user has, in the desktop's menu and the phone's sheet
// alike: all of them with Manage Channels, "Who can post" for a text channel, temporary access
// for a channel that is not public.
struct ChannelManageActions {
    bool manage = false;
    bool posting = false;
    bool temporaryAccess = false;
};
ChannelManageActions channelManageActions(const ChannelInfo& channel, bool canManageChannels);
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
