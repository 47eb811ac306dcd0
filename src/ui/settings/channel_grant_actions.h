#pragma once
// Granting and revoking a member's temporary access to a channel, as the channel's grants dialog
// and the manage member dialog both do: the core call, the refreshed grants and the toast.

#include <QPointer>
#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

class QWidget;

namespace tarvex {

class AppState;

// True when the access was granted; the toasts show over `view` while it lives.
QCoro::Task<bool> grantChannelAccessFor(AppState& state, QPointer<QWidget> view, QString serverId,
                                        QString channelId, QString peerId, std::int64_t seconds,
                                        QString label);
QCoro::Task<void> revokeChannelAccessFor(AppState& state, QPointer<QWidget> view, QString serverId,
                                         QString channelId, QString peerId);

}  // namespace tarvex
