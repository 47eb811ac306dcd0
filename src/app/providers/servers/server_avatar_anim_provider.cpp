/*
 * Adapts the core's animated icon record to the hashed media holder, which does the loading,
 * storing and waiting for missing bytes.
 */
#include "app/providers/servers/server_avatar_anim_provider.h"

#include "bridge/api/crdt.h"

namespace tarvex {

namespace {

QCoro::Task<std::optional<ServerMediaRecord>> fetchAnim(std::string serverId) {
    auto reading = api::getServerAvatarAnim(std::move(serverId));
    const std::optional<wire::ServerAvatarAnimData> data = co_await reading;
    // No record makes the holder drop the server's picture; a record with a hash but no bytes
    // keeps it.
    if (!data) co_return std::nullopt;
    co_return ServerMediaRecord{data->hash, data->bytes};
}

}  // namespace

ServerAvatarAnimNotifier::ServerAvatarAnimNotifier(QObject* parent)
    : HashedServerMediaHolder([](const std::string& serverId) { return fetchAnim(serverId); }, "avatar",
                              "Failed to load animated server icon for ", parent) {}

}  // namespace tarvex
