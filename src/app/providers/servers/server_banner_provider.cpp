/*
 * Supplies the hashed media holder with banner records from the core; the holder decides whether
 * to show, drop or wait for the picture.
 */
#include "app/providers/servers/server_banner_provider.h"

#include "bridge/api/crdt.h"

namespace tarvex {

namespace {

QCoro::Task<std::optional<ServerMediaRecord>> fetchBanner(std::string serverId) {
    auto reading = api::getServerBanner(std::move(serverId));
    const std::optional<wire::ServerBannerData> data = co_await reading;
    if (!data) co_return std::nullopt;
    co_return ServerMediaRecord{data->hash, data->bytes};
}

}  // namespace

// The kind "banner" goes with each request to peers for bytes this installation lacks.
ServerBannerNotifier::ServerBannerNotifier(QObject* parent)
    : HashedServerMediaHolder([](const std::string& serverId) { return fetchBanner(serverId); }, "banner",
                              "Failed to load server banner for ", parent) {}

}  // namespace tarvex
