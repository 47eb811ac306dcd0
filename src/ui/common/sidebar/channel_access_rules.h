#pragma once
// A channel's access texts and managing actions, read alike by the desktop's channel menu and the
// phone's channel sheet.

#include <QString>
#include <QStringList>
#include "app/models/channel_info.h"

namespace tarvex {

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

}  // namespace tarvex
