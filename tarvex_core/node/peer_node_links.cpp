// The node's direct links (node_links.h): how kept envelopes travel to a device that can be reached,
// and when they fall back to the DHT.
//
// A device announces where it takes links (in its signed presence and topic announcements). A kept
// envelope for a linked device goes over the link, at most `kLinkWindow` ahead of the device's
// acknowledgements, so a sender never sends faster than the receiver takes and acknowledges; what
// stays unacknowledged is offered again after a wait that doubles (nothing is lost while a TCP
// connection lives, so this only covers a receiver that could not take it). An envelope for a
// device that announces no link, or whose link cannot be opened within `kLinkGraceMs`, goes to
// the device's inbox on the DHT, which keeps it while the device is away: the DHT carries only what
// is for devices that are away or cannot be reached.

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <opendht.h>

#include <algorithm>
#include <limits>

#include "debug_log.h"
#include "peer_node.h"
#include "core_clock.h"

namespace tarvex::corelib::node {

namespace {

constexpr std::string_view kTcpPrefix4 = "/ip4/";
constexpr std::string_view kTcpPrefix6 = "/ip6/";

// "/ip4/<address>/tcp/<port>" (or /ip6/); absent for anything else.
std::optional<LinkAddress> parseLinkAddress(std::string_view text) {
    if (!text.starts_with(kTcpPrefix4) && !text.starts_with(kTcpPrefix6)) return std::nullopt;
    const auto rest = text.substr(kTcpPrefix4.size());
    const auto slash = rest.find("/tcp/");
    if (slash == std::string_view::npos || slash == 0 || slash > 64) return std::nullopt;
    const auto portText = rest.substr(slash + 5);
    if (portText.empty() || portText.size() > 5) return std::nullopt;
    unsigned port = 0;
    for (char c : portText) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port == 0 || port > 65535) return std::nullopt;
    LinkAddress a{std::string(rest.substr(0, slash)), static_cast<std::uint16_t>(port)};
    in6_addr scratch{};
    const int family = text.starts_with(kTcpPrefix4) ? AF_INET : AF_INET6;
    if (::inet_pton(family, a.host.c_str(), &scratch) != 1) return std::nullopt;
    return a;
}

}  // namespace

void PeerNode::startLinks() {
    _startedMs = nowMs();
    std::weak_ptr<PeerNode> weak = weak_from_this();
    NodeLinks::Handlers handlers;
    handlers.received = [weak](const std::string&, NodeLinks::Bytes frame) {
        if (auto self = weak.lock()) self->receive(frame);
    };
    handlers.opened = [weak](const std::string& device) {
        if (auto self = weak.lock()) {
            self->onLinkOpened(device);
            self->noteConnection(device);
        }
    };
    handlers.closed = [weak](const std::string& device) {
        if (auto self = weak.lock()) {
            self->onLinkClosed(device);
            self->noteConnection(device);
        }
    };
    _directLinks = std::make_unique<NodeLinks>(_peerId, _keys.sign, std::move(handlers));
    try {
        _linkPort = _directLinks->start(_config.bindAddress);
    } catch (const std::exception& e) {
        // Without links everything goes through the DHT, as it always could.
        logs::node.write(std::string("no direct links: ") + e.what());
        _directLinks.reset();
    }
}

bool PeerNode::directLinkOpen(const std::string& device) {
    return _directLinks && _directLinks->isOpen(device);
}

NodeLinks::Counters PeerNode::directLinkCounters() {
    return _directLinks ? _directLinks->counters() : NodeLinks::Counters{};
}

std::vector<std::string> PeerNode::ownLinkAddresses() {
    if (!_directLinks || _linkPort == 0) return {};
    const auto port = std::to_string(_linkPort);
    if (!_config.bindAddress.empty()) {
        const bool v6 = _config.bindAddress.find(':') != std::string::npos;
        return {std::string(v6 ? kTcpPrefix6 : kTcpPrefix4) + _config.bindAddress + "/tcp/" + port};
    }
    // Every address of an interface that is up, the loopback one last: a device on this machine
    // reaches any of them, one elsewhere only the others.
    std::vector<std::string> out;
    std::vector<std::string> loopback;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (auto* i = list; i && out.size() + loopback.size() < NodeLinks::kMaxAddresses; i = i->ifa_next) {
            if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
            char text[INET6_ADDRSTRLEN] = {};
            std::string entry;
            if (i->ifa_addr->sa_family == AF_INET) {
                ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text,
                            sizeof text);
                entry = std::string(kTcpPrefix4) + text + "/tcp/" + port;
            } else {
                continue;  // the listener takes IPv4 when it listens on every interface
            }
            ((i->ifa_flags & IFF_LOOPBACK) ? loopback : out).push_back(entry);
        }
        ::freeifaddrs(list);
    }
    out.insert(out.end(), loopback.begin(), loopback.end());
    return out;
}

void PeerNode::noteLinkAddresses(const std::string& device, const std::vector<std::string>& addresses) {
    if (!_directLinks || device == _peerId) return;
    std::vector<LinkAddress> parsed;
    for (const auto& text : addresses) {
        if (parsed.size() >= NodeLinks::kMaxAddresses) break;
        if (auto a = parseLinkAddress(text)) parsed.push_back(std::move(*a));
    }
    if (parsed.empty()) return;
    std::lock_guard lock(_flowMutex);
    auto it = _linkPeers.find(device);
    if (it == _linkPeers.end()) {
        if (_linkPeers.size() >= kMaxLinkAddressesKnown) return;
        it = _linkPeers.emplace(device, LinkPeer{}).first;
    }
    auto& peer = it->second;
    const auto same = [](const LinkAddress& a, const LinkAddress& b) {
        return a.host == b.host && a.port == b.port;
    };
    if (!std::equal(parsed.begin(), parsed.end(), peer.addresses.begin(), peer.addresses.end(), same)) {
        // Somewhere new (a restart listens on another port): what was refused at the old place
        // says nothing of it, so it is tried at once.
        peer.retryAtMs = 0;
        peer.retryMs = kLinkRetryFirstMs;
    }
    peer.addresses = std::move(parsed);
    peer.seenMs = nowMs();
}

bool PeerNode::linkAnnounced(const std::string& device) {
    // While it is present the addresses its announcement gave hold: it announces again when they
    // change, and renews only to its neighbours.
    const bool present = presentDevice(device);
    std::lock_guard lock(_flowMutex);
    const auto it = _linkPeers.find(device);
    return it != _linkPeers.end() && !it->second.addresses.empty() &&
           (present || nowMs() - it->second.seenMs <= kPeerExpiresAfterMs);
}

bool PeerNode::reachOverLink(const std::string& device) {
    if (!_directLinks) return false;
    if (_directLinks->busy(device)) return true;
    const bool present = presentDevice(device);
    std::vector<LinkAddress> addresses;
    {
        std::lock_guard lock(_flowMutex);
        const auto it = _linkPeers.find(device);
        const auto now = nowMs();
        if (it == _linkPeers.end() || it->second.addresses.empty() ||
            (!present && now - it->second.seenMs > kPeerExpiresAfterMs) || now < it->second.retryAtMs)
            return false;
        addresses = it->second.addresses;
        // Not tried again before this, unless the link opens.
        it->second.retryAtMs = now + it->second.retryMs;
        it->second.retryMs = std::min(it->second.retryMs * 2, kLinkRetryLongestMs);
    }
    _directLinks->connect(device, std::move(addresses));
    return _directLinks->busy(device);
}

bool PeerNode::sendOverLink(const std::string& device, const Bytes& sealed) {
    return _directLinks && _directLinks->send(device, sealed);
}

bool PeerNode::transmitKept(const OutboxEntry& entry) {
    if (!_directLinks) return false;
    bool linked = false;
    bool pump = false;
    {
        std::lock_guard lock(_flowMutex);
        const auto it = _flows.find(entry.recipient);
        if (it != _flows.end()) {
            linked = true;
            auto& flow = it->second;
            if (flow.sendFrom == flow.acked) flow.progressMs = nowMs();  // the link was idle
            pump = true;
        }
    }
    if (linked) {
        if (pump) pumpLink(entry.recipient);
        return true;
    }
    // A device that announces a link waits for one (the last attempt may have failed a moment ago,
    // as when it restarts), and so does every device while this node starts and learns where they
    // are: what still has none after the grace goes to the DHT (tickLinks).
    return reachOverLink(entry.recipient) || linkAnnounced(entry.recipient) ||
           nowMs() - _startedMs < kLinkGraceMs;
}

void PeerNode::pumpLink(const std::string& device) {
    std::lock_guard pumping(_pumpMutex);
    std::uint64_t from = 0, to = 0, link = 0;
    {
        std::lock_guard lock(_flowMutex);
        const auto it = _flows.find(device);
        if (it == _flows.end()) return;
        from = std::max(it->second.sendFrom, it->second.acked);
        to = it->second.acked + kLinkWindow;
        link = it->second.link;
    }
    if (from >= to) return;
    std::uint64_t sent = from;
    const auto now = nowMs();
    for (const auto& entry : _state.kept(device, from, to)) {
        // A head carries it (peer_node_relay.cpp): counted as sent, offered again with the rest.
        if (!carried(device, entry.counter, now) && !_directLinks->send(device, entry.envelope)) break;
        sent = entry.counter + 1;
    }
    std::lock_guard lock(_flowMutex);
    // Only on the link it was sent over: one that opened meanwhile has not carried them.
    if (const auto it = _flows.find(device); it != _flows.end() && it->second.link == link)
        it->second.sendFrom = std::max(it->second.sendFrom, sent);
}

void PeerNode::onLinkOpened(const std::string& device) {
    // The device may have restarted and lost what waited there for its turn, heads' items among
    // them: what it has not acknowledged goes from here, heads or not.
    forgetCarried(device, std::numeric_limits<std::uint64_t>::max());
    const auto oldest = _state.oldestKept(device);
    {
        std::lock_guard lock(_flowMutex);
        auto& flow = _flows[device];
        flow = LinkFlow{oldest, oldest, nowMs(), kLinkResendFirstMs, ++_linksOpened};
        auto& peer = _linkPeers[device];
        peer.retryAtMs = 0;
        peer.retryMs = kLinkRetryFirstMs;
        _linkedSinceAsked.insert(device);
    }
    logs::node.write("opened a direct link to " + device);
    pumpLink(device);
    onLinkOpenedPresence(device);
}

void PeerNode::onLinkClosed(const std::string& device) {
    // A device that restarts at once may never lapse from presence: its link is what ended.
    _returnMemoryUntilMs = nowMs() + kReturnMemoryForMs;
    std::lock_guard lock(_flowMutex);
    const auto it = _flows.find(device);
    if (it != _flows.end()) {
        // What the link carried and was not acknowledged goes to the DHT unless a link opens first.
        auto& peer = _linkPeers[device];
        peer.dhtFrom = std::min(peer.dhtFrom, it->second.acked);
        _flows.erase(it);
    }
}

void PeerNode::onLinkAcknowledged(const std::string& device, std::uint64_t counter) {
    bool pump = false;
    {
        std::lock_guard lock(_flowMutex);
        if (const auto peer = _linkPeers.find(device); peer != _linkPeers.end())
            peer->second.dhtResendMs = kResendAfterMs;  // it answers: the next offer need not wait long
        const auto it = _flows.find(device);
        if (it == _flows.end()) return;
        auto& flow = it->second;
        if (counter + 1 > flow.acked) {
            flow.acked = counter + 1;
            flow.sendFrom = std::max(flow.sendFrom, flow.acked);
            flow.progressMs = nowMs();
            flow.backoffMs = kLinkResendFirstMs;
            pump = true;
        }
    }
    if (pump) pumpLink(device);
}

// Asks for missing envelopes (node.resend) are answered over the link when there is one, with at
// most a batch of envelopes each: so many asks a second per device, no more.
bool PeerNode::mayAnswerResend(const std::string& asker, std::int64_t now) {
    std::lock_guard lock(_flowMutex);
    if (_resendAsks.size() >= kMaxLinkAddressesKnown)
        std::erase_if(_resendAsks, [&](const auto& entry) { return now - entry.second.startMs >= 1000; });
    if (_resendAsks.size() >= kMaxLinkAddressesKnown && !_resendAsks.contains(asker)) return false;
    auto& window = _resendAsks[asker];
    if (now - window.startMs >= 1000) window = AskWindow{now, 0};
    if (window.answered >= kResendAsksPerSecond) {
        if (window.answered++ == kResendAsksPerSecond)
            logs::node.write("dropped asks for missing envelopes from " + asker + ": more than " +
                             std::to_string(kResendAsksPerSecond) + " in a second");
        return false;
    }
    ++window.answered;
    return true;
}

bool PeerNode::onDht(const std::string& recipient, std::uint64_t counter) {
    std::lock_guard lock(_flowMutex);
    const auto it = _linkPeers.find(recipient);
    return it != _linkPeers.end() && counter < it->second.dhtFrom;
}

void PeerNode::tickLinks(std::int64_t now) {
    if (!_directLinks) return;
    // Linked devices that acknowledge nothing of what waits: offered again from the oldest, each
    // time after a longer wait.
    std::vector<std::string> again;
    {
        std::lock_guard lock(_flowMutex);
        for (auto& [device, flow] : _flows) {
            if (flow.sendFrom <= flow.acked || now - flow.progressMs < flow.backoffMs) continue;
            // The device waits for what a head carries (peer_node_relay.cpp) before it acknowledges
            // anything past it: nothing was lost on the link, and what it took behind it is held.
            if (carried(device, flow.acked, now)) {
                flow.progressMs = now;
                continue;
            }
            flow.sendFrom = flow.acked;
            flow.progressMs = now;
            flow.backoffMs = std::min(flow.backoffMs * 2, kLinkResendLongestMs);
            again.push_back(device);
        }
    }
    for (const auto& device : again) pumpLink(device);

    // Devices with envelopes waiting longer than the grace and no link: a link is tried, and what
    // no link takes goes to the DHT, from the device's DHT cursor on.
    static thread_local std::int64_t lastFallback = 0;
    if (now - lastFallback < 1000) return;
    lastFallback = now;
    const bool starting = now - _startedMs < kLinkGraceMs;
    if (starting) return;  // presence is learned first, so a restart's outbox finds its links
    std::set<std::string> recipients;
    for (const auto& entry : _state.waiting(now - kLinkGraceMs, 1)) recipients.insert(entry.recipient);
    for (const auto& recipient : recipients) {
        if (_directLinks->isOpen(recipient) || reachOverLink(recipient)) continue;
        // From the oldest it keeps at the least: below that everything was acknowledged, and a
        // cursor left there would look for the device's envelopes where none are.
        std::uint64_t from = _state.oldestKept(recipient);
        {
            std::lock_guard lock(_flowMutex);
            from = std::max(from, _linkPeers[recipient].dhtFrom);
        }
        std::uint64_t putUpTo = from;
        for (const auto& entry : _state.kept(recipient, from, from + 256)) {
            if (entry.createdAtMs >= now - kLinkGraceMs) break;
            if (carried(recipient, entry.counter, now)) continue;  // what a head carries
            putKept(entry);
            offerToLinks(entry.recipient, entry.envelope);
            putUpTo = entry.counter + 1;
        }
        std::lock_guard lock(_flowMutex);
        auto& peer = _linkPeers[recipient];
        peer.dhtFrom = std::max(peer.dhtFrom, putUpTo);
    }
}

}  // namespace tarvex::corelib::node
