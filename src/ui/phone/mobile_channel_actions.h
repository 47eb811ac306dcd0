#pragma once
// The sheet a long press on a channel of the channel tree opens: the channel's name, and for
// those who manage the server's channels renaming it, who may see it and who may post in it (a
// tier or access labels), its temporary access and deleting it. The sheet keeps its own copy of
// the two gates, changed only when the core has taken a change, so that the choice shows at once.

#include <QString>
#include <QStringList>
#include <functional>
#include "app/models/channel_info.h"

class QWidget;

namespace tarvex {

class AppState;
class PhoneSheet;

// `onChanged` runs after each change the core took (the tree's reload).
PhoneSheet* showMobileChannelActions(QWidget* context, AppState& state, const QString& serverId,
                                     const ChannelInfo& channel, bool canManageChannels,
                                     std::function<void()> onChanged);

}  // namespace tarvex
