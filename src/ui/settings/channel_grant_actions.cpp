/*
 * Each task makes one core call, pauses for 150 ms, invalidates the grants held for that channel
 * and server, then shows a toast. An exception from the call or the pause skips the invalidation
 * and becomes an error toast.
 */
#include "channel_grant_actions.h"

#include <QWidget>

#include "admin_parts.h"
#include "bridge/api/crdt.h"
#include "app/providers/app_state.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

QCoro::Task<bool> grantChannelAccessFor(AppState& state, QPointer<QWidget> view, QString serverId,
                                        QString channelId, QString peerId, std::int64_t seconds,
                                        QString label) {
    // The task keeps only a reference to `state`, so the app state must outlive it. The strings
    // are taken by value and stay valid across both awaits.
    AppState* s = &state;
    try {
        auto granting = api::grantChannelAccess(serverId.toStdString(), channelId.toStdString(),
                                                peerId.toStdString(), seconds);
        co_await granting;
        co_await pauseMs(150);
    } catch (const std::exception&) {
        adminToast(view, QStringLiteral("Could not grant access"), TarvexToastType::error);
        co_return false;
    }
    // Reached only after a successful grant; the key takes the channel id first, then the server
    // id.
    s->channelGrantsProvider().invalidate(ChannelKey{channelId, serverId});
    adminToast(view, QStringLiteral("Access granted (") + label + ')', TarvexToastType::success);
    co_return true;
}

// No result is returned, so a caller learns of a failure only through the toast.
QCoro::Task<void> revokeChannelAccessFor(AppState& state, QPointer<QWidget> view, QString serverId,
                                         QString channelId, QString peerId) {
    AppState* s = &state;
    try {
        auto revoking =
            api::revokeChannelAccess(serverId.toStdString(), channelId.toStdString(), peerId.toStdString());
        co_await revoking;
        co_await pauseMs(150);
        s->channelGrantsProvider().invalidate(ChannelKey{channelId, serverId});
        adminToast(view, QStringLiteral("Access revoked"), TarvexToastType::success);
    } catch (const std::exception&) {
        adminToast(view, QStringLiteral("Could not revoke access"), TarvexToastType::error);
    }
}

}  // namespace tarvex
