/*
 * Reads a server's still icon from the core and mirrors the answer in the notifier's map, leaving
 * the map as it was when the read fails.
 */
#include "app/providers/servers/server_avatar_provider.h"

#include <QDebug>

#include "bridge/api/crdt.h"
#include "tarvex/log_area.h"

namespace tarvex {

QCoro::Task<void> ServerAvatarNotifier::loadFromDb(std::string serverId) {
    QPointer<ServerAvatarNotifier> self(this);
    try {
        auto reading = api::getServerAvatar(serverId);
        const std::optional<wire::Bytes> bytes = co_await reading;
        // The notifier may be destroyed during the wait, so the guard is tested before any member
        // is touched.
        if (!self) co_return;
        if (bytes && !bytes->empty())
            put(serverId, *bytes);
        else
            drop(serverId);
    } catch (const std::exception& e) {
        if (!self) co_return;
        logs::app.warning() << QString::fromStdString("Failed to load server avatar for " + serverId + ": ") +
                                   QString::fromUtf8(e.what());
    }
}

}  // namespace tarvex
