// What the application's data-link transport reports to the core, and the network settings the
// node takes besides the relay. Open general-lane links carry envelopes as gossip operations
// (peer_node.h); everything arriving over a link is an envelope checked like any other.

#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "identity/peer_id.h"
#include "node_service.h"
#include "peer_node.h"
#include "store/store_registry.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

struct LinkState {
    bool general = false;
    bool share = false;
    std::optional<std::uint32_t> pingMs;
    std::optional<bool> direct;
};

std::mutex gTransportMutex;
std::map<std::string, LinkState> gLinks;

void requirePeer(const std::string& peerId) {
    if (!publicKeyFromPeerId(peerId)) throw CoreFailure("not a peer id: " + peerId);
}

void setLane(const std::string& peerId, bool share, bool open) {
    requirePeer(peerId);
    {
        std::lock_guard lock(gTransportMutex);
        auto& link = gLinks[peerId];
        (share ? link.share : link.general) = open;
        if (!link.general && !link.share) gLinks.erase(peerId);
    }
    if (!share)
        if (auto n = runningPeerNode()) n->setLinkOpen(peerId, open);
}

// This core never asks the transport for a file, shard or share chunk yet, so every transfer
// report names a transfer it does not know; it takes over no file it did not ask for.
[[noreturn]] void unknownTransfer(const std::string& transferId) {
    throw CoreFailure("no such transfer: " + transferId);
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

void registerTransportOperations(Dispatcher& dispatcher) {
    dispatcher.serve<ops::WebrtcPeerConnected>([](const ops::WebrtcPeerConnected::Args& a) {
        setLane(a.peerId, false, true);
        return wire::Unit{};
    });
    dispatcher.serve<ops::WebrtcPeerDisconnected>([](const ops::WebrtcPeerDisconnected::Args& a) {
        setLane(a.peerId, false, false);
        return wire::Unit{};
    });
    dispatcher.serve<ops::WebrtcSharePeerConnected>([](const ops::WebrtcSharePeerConnected::Args& a) {
        setLane(a.peerId, true, true);
        return wire::Unit{};
    });
    dispatcher.serve<ops::WebrtcSharePeerDisconnected>([](const ops::WebrtcSharePeerDisconnected::Args& a) {
        setLane(a.peerId, true, false);
        return wire::Unit{};
    });
    dispatcher.serve<ops::WebrtcPingReport>([](const ops::WebrtcPingReport::Args& a) {
        requirePeer(a.peerId);
        std::lock_guard lock(gTransportMutex);
        const auto it = gLinks.find(a.peerId);
        if (it == gLinks.end() || !it->second.general) throw CoreFailure("no open data link to " + a.peerId);
        it->second.pingMs = a.pingMs;
        return wire::Unit{};
    });
    dispatcher.serve<ops::WebrtcRouteReport>([](const ops::WebrtcRouteReport::Args& a) {
        requirePeer(a.peerId);
        std::lock_guard lock(gTransportMutex);
        const auto it = gLinks.find(a.peerId);
        if (it == gLinks.end() || !it->second.general) throw CoreFailure("no open data link to " + a.peerId);
        if (it->second.direct != a.direct)
            logs::node.write("data link to " + a.peerId +
                             (a.direct ? " is direct" : " runs through a relay"));
        it->second.direct = a.direct;
        return wire::Unit{};
    });
    dispatcher.serve<ops::WebrtcGossipOpReceived>([](const ops::WebrtcGossipOpReceived::Args& a) {
        requirePeer(a.peerId);
        if (a.operation.empty()) return wire::Unit{};
        liveNode()->receiveFromLink(a.peerId,
                                    node::Bytes(a.operation.data(), a.operation.data() + a.operation.size()));
        return wire::Unit{};
    });
    dispatcher.serve<ops::WebrtcSendComplete>(
        [](const ops::WebrtcSendComplete::Args& a) -> wire::Unit { unknownTransfer(a.transferId); });
    dispatcher.serve<ops::WebrtcTransferComplete>(
        [](const ops::WebrtcTransferComplete::Args& a) -> wire::Unit { unknownTransfer(a.transferId); });
    dispatcher.serve<ops::WebrtcShareChunkComplete>(
        [](const ops::WebrtcShareChunkComplete::Args& a) -> wire::Unit { unknownTransfer(a.transferId); });
    dispatcher.serve<ops::WebrtcTransferFailed>(
        [](const ops::WebrtcTransferFailed::Args& a) -> wire::Unit { unknownTransfer(a.transferId); });
    dispatcher.serve<ops::WebrtcShareTransferFailed>(
        [](const ops::WebrtcShareTransferFailed::Args& a) -> wire::Unit { unknownTransfer(a.transferId); });

    // Network settings.
    dispatcher.serve<ops::SetProxyConfig>([](const ops::SetProxyConfig::Args& a) {
        // The node speaks UDP to the DHT; a TLS proxy cannot carry it, and saying yes would send
        // the user's traffic around the proxy they asked for.
        if (a.enabled) throw CoreFailure("this core cannot send its traffic through an outbound proxy");
        return wire::Unit{};
    });
    dispatcher.serve<ops::SetEmbedProxyUrl>([](const ops::SetEmbedProxyUrl::Args& a) {
        const auto url = a.proxyUrl ? trimmed(*a.proxyUrl) : std::string();
        if (!url.empty() && (!url.starts_with("https://") || url.size() == 8 ||
                             url.find_first_of(" \t\r\n") != std::string::npos))
            throw CoreFailure("the embed proxy must be an https:// address");
        StoreRegistry::instance().settings()->save("node_embed_proxy_url", url);
        return wire::Unit{};
    });
    dispatcher.serve<ops::SetAutoDownloadConfig>([](const ops::SetAutoDownloadConfig::Args& a) {
        nlohmann::json overrides;
        try {
            overrides = a.overrides.empty() ? nlohmann::json::object() : nlohmann::json::parse(a.overrides);
        } catch (const nlohmann::json::exception&) {
            throw CoreFailure("the download overrides are not JSON");
        }
        if (!overrides.is_object()) throw CoreFailure("the download overrides must be a JSON object");
        for (const auto& [key, value] : overrides.items())
            if (!value.is_boolean())
                throw CoreFailure("the download override for " + key + " is not true or false");
        auto settings = StoreRegistry::instance().settings();
        settings->save("node_auto_download_threshold_mb", std::to_string(a.thresholdMb));
        settings->save("node_auto_download_overrides", overrides.dump());
        return wire::Unit{};
    });
    dispatcher.serve<ops::RequestRelayBandwidth>([](const ops::RequestRelayBandwidth::Args&) {
        liveNode();
        // A relay of this network is a plain DHT node and keeps no data budget: nothing used,
        // no limit (a budget of 0).
        publishEvent(wire::network_event::bandwidthStatus(wire::U64{0}, wire::U64{0}, wire::U64{0}));
        return wire::Unit{};
    });
}

}  // namespace tarvex::corelib
