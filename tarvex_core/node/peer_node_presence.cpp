// Presence carried over the members' links: a bounded overlay instead of one DHT topic that hands
// every announcement to every listener.
//
// - Rendezvous: only a few devices (`NodeConfig::rendezvous`, those whose keyed hash ranks first
//   among the devices renewing there) renew their announcement in the DHT's presence and server
//   topics every 20 s; the rest announce there once and say they stop (`renewsHere` false). A
//   node finds some devices there and links to them.
// - Neighbours: every node keeps links to a few present devices (`NodeConfig::neighbours`, the
//   first by a hash keyed with its own id) and renews its signed announcement to them every 20 s
//   (`node.presence`, `renewed`). Those renewals are the lease a neighbour holds on it.
// - Changes travel: an announcement that changes what a node knows (a device new, gone, in
//   another state or at other addresses) goes on over every open link but the one it came by;
//   one that changes nothing stops there. So each change reaches every member once per link it
//   has, and renewals go no further than the neighbours.
// - Silence: a node whose lease on a device lapses (no renewal for 65 s, on a link or on the DHT)
//   signs a note (`node.silent`) that travels like a change; a node takes it unless it holds a
//   lease of its own that still runs, and then hands it to the device, which announces itself
//   anew (a newer announcement outdates the note).
// - A node that links for the first time in its run asks that device for what it knows
//   (`node.presence-ask`), answered with the announcements of the present devices, in pages.
// - Links that carried nothing but keep-alives for a minute and are not a neighbour's close.

#include <sodium.h>

#include <algorithm>

#include "core_clock.h"
#include "debug_log.h"
#include "events/event_hub.h"
#include "identity/peer_id.h"
#include "node_config.h"
#include "peer_node.h"
#include "peer_node_parts.h"

namespace tarvex::corelib::node {

using namespace peer_node_parts;

namespace {

std::uint64_t keyedRank(const std::string& key, const std::string& device) {
    std::uint8_t hash[8];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(device.data()),
                       device.size(), reinterpret_cast<const unsigned char*>(key.data()),
                       std::min<std::size_t>(key.size(), crypto_generichash_KEYBYTES_MAX));
    std::uint64_t rank = 0;
    for (const auto byte : hash) rank = rank << 8 | byte;
    return rank;
}

// Keys of at most 64 bytes: a digest of the topic stands for it.
std::string rankKey(const std::string& text) {
    std::uint8_t hash[32];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       nullptr, 0);
    return std::string(reinterpret_cast<const char*>(hash), sizeof hash);
}

constexpr std::size_t kRecordsPageBytes = 40 * 1024;

}  // namespace

bool PeerNode::renewsOnDht(const std::string& topic, const Topic& t, std::int64_t now) const {
    if (t.kind != Topic::Kind::presence && t.kind != Topic::Kind::server) return true;
    const auto key = rankKey("rendezvous:" + topic);
    const auto own = keyedRank(key, _peerId);
    std::size_t renewing = 0, before = 0;
    for (const auto& [peer, m] : t.members) {
        if (!m.present || now - m.dhtSeenMs >= kPeerExpiresAfterMs) continue;
        ++renewing;
        if (keyedRank(key, peer) < own) ++before;
    }
    return renewing < _config.rendezvous || before < _config.rendezvous;
}

std::vector<std::string> PeerNode::linkedDevices() {
    std::lock_guard lock(_flowMutex);
    std::vector<std::string> out;
    for (const auto& [device, flow] : _flows) out.push_back(device);
    return out;
}

void PeerNode::sendOverLinkOnly(const std::string& device, const char* kind, const Bytes& body) {
    if (!_directLinks || !_directLinks->isOpen(device)) return;
    try {
        sendOverLink(device, sealFor(device, 0, kind, body));
    } catch (const std::exception& e) {
        logs::node.write("cannot send " + std::string(kind) + " to " + device + ": " + e.what());
    }
}

void PeerNode::relayPresence(const Bytes& record, const std::string& from, const std::string& about) {
    const auto body = wire::toBytes(PresenceRecords{false, wire::List<wire::Bytes>({wire::Bytes(record)})});
    for (const auto& device : linkedDevices())
        if (device != from && device != about) sendOverLinkOnly(device, kPresenceKind, body);
}

void PeerNode::presenceChanged(const Bytes& record) {
    // The own announcement: to every link, as a change, and renewed to the neighbours.
    std::set<std::string> neighbours;
    {
        std::lock_guard lock(_presenceMutex);
        _ownRecord = record;
        neighbours = _neighbours;
    }
    const auto renewed = wire::toBytes(PresenceRecords{true, wire::List<wire::Bytes>({wire::Bytes(record)})});
    const auto plain = wire::toBytes(PresenceRecords{false, wire::List<wire::Bytes>({wire::Bytes(record)})});
    for (const auto& device : linkedDevices())
        sendOverLinkOnly(device, kPresenceKind, neighbours.contains(device) ? renewed : plain);
}

void PeerNode::renewToNeighbours(const Bytes& record) {
    std::set<std::string> neighbours;
    {
        std::lock_guard lock(_presenceMutex);
        _ownRecord = record;
        neighbours = _neighbours;
    }
    const auto body = wire::toBytes(PresenceRecords{true, wire::List<wire::Bytes>({wire::Bytes(record)})});
    for (const auto& device : neighbours) sendOverLinkOnly(device, kPresenceKind, body);
}

void PeerNode::onPresenceRecords(const std::string& sender, const Bytes& body) {
    const auto records = wire::fromBytes<PresenceRecords>(body);
    if (records.records.size() > kMaxLinkAddressesKnown) return;
    for (const auto& blob : records.records)
        onAnnouncement(kPresenceTopic, Bytes(blob.data(), blob.data() + blob.size()), sender,
                       records.renewed);
}

void PeerNode::onPresenceAsk(const std::string& sender) {
    if (!presentDevice(sender) && !directLinkOpen(sender)) return;
    const auto now = nowMs();
    std::vector<Bytes> records;
    {
        std::lock_guard lock(_presenceMutex);
        auto& answered = _viewAnswered[sender];
        if (answered != 0 && now - answered < kViewAnswerGapMs) return;
        answered = now;
        if (_viewAnswered.size() > kMaxLinkAddressesKnown) _viewAnswered.clear();
        if (!_ownRecord.empty()) records.push_back(_ownRecord);
    }
    {
        std::lock_guard lock(_mutex);
        if (const auto it = _topics.find(kPresenceTopic); it != _topics.end())
            for (const auto& [peer, m] : it->second->members)
                if (m.present && peer != sender && !m.record.empty()) records.push_back(m.record);
    }
    std::vector<wire::Bytes> page;
    std::size_t bytes = 0;
    const auto flush = [&] {
        if (page.empty()) return;
        sendOverLinkOnly(sender, kPresenceKind,
                         wire::toBytes(PresenceRecords{false, wire::List<wire::Bytes>(std::move(page))}));
        page.clear();
        bytes = 0;
    };
    for (const auto& record : records) {
        if (bytes + record.size() + 16 > kRecordsPageBytes) flush();
        page.emplace_back(record);
        bytes += record.size() + 16;
    }
    flush();
}

void PeerNode::noteSilence(const std::string& device, std::int64_t stampMs) {
    const Silence note{device, stampMs, _peerId, nowMs()};
    const Bytes part = wire::toBytes(note);
    std::array<std::uint8_t, 64> signature{};
    try {
        signature = _keys.sign(part);
    } catch (const std::exception& e) {
        logs::node.write(std::string("cannot sign a silence note: ") + e.what());
        return;
    }
    const auto body = wire::toBytes(
        SignedAnnouncement{wire::Bytes(part), wire::Bytes(Bytes(signature.begin(), signature.end()))});
    logs::node.write("heard nothing of " + device + " for too long: telling the links");
    for (const auto& linked : linkedDevices())
        if (linked != device) sendOverLinkOnly(linked, kSilenceKind, body);
}

void PeerNode::onSilence(const std::string& sender, const Bytes& body) {
    const auto signedNote = wire::fromBytes<SignedAnnouncement>(body);
    const Bytes part(signedNote.part.data(), signedNote.part.data() + signedNote.part.size());
    const auto note = wire::fromBytes<Silence>(part);
    const auto key = publicKeyFromPeerId(note.noter);
    if (!key || signedNote.signature.size() != crypto_sign_BYTES ||
        crypto_sign_verify_detached(signedNote.signature.data(), part.data(), part.size(), key->data()) != 0)
        return;
    const auto now = nowMs();
    if (note.noter == note.device || note.atMs < now - kEphemeralMaxAgeMs ||
        note.atMs > now + kEphemeralMaxAgeMs)
        return;
    // Taken only from devices it knows present: a stranger's word takes nobody away.
    if (!presentDevice(sender) || (note.noter != sender && !presentDevice(note.noter))) return;
    if (note.device == _peerId) {
        // Still here: a newer announcement outdates the note wherever it went.
        {
            std::lock_guard lock(_presenceMutex);
            if (now - _refutedMs < kRefuteGapMs) return;
            _refutedMs = now;
        }
        if (!_invisible) {
            std::lock_guard order(_announceMutex);
            {
                // Announced as a change: over every link and on the DHT, where the note went.
                std::lock_guard lock(_mutex);
                if (const auto it = _topics.find(kPresenceTopic); it != _topics.end())
                    it->second->lastState.clear();
            }
            announce(kPresenceTopic, "online");
        }
        return;
    }
    wire::NetworkEventRef event;
    PeerSeen onSeen;
    bool taken = false, alive = false;
    {
        std::lock_guard lock(_mutex);
        const auto it = _topics.find(kPresenceTopic);
        if (it == _topics.end()) return;
        auto& m = it->second->members[note.device];
        if (!m.present) {
            // An older announcement relayed later says nothing newer.
            m.latestAtMs = std::max(m.latestAtMs, note.stampMs);
            return;
        }
        if (m.latestAtMs > note.stampMs) return;
        alive = (m.linkLeaseMs != 0 && now < m.linkLeaseMs) ||
                (m.dhtLeaseMs != 0 && now < m.dhtLeaseMs && now - m.dhtSeenMs < kAnnounceEveryMs + 5'000);
        if (!alive) {
            m.present = false;
            m.dhtLeaseMs = m.linkLeaseMs = 0;
            taken = true;
            if (!presentElsewhere(kPresenceTopic, note.device))
                event = wire::network_event::peerExpired(note.device);
            onSeen = _onPeerSeen;
        }
    }
    if (alive) {
        // It renews here: the device hears of the note and outdates it.
        if (directLinkOpen(note.device)) sendOverLinkOnly(note.device, kSilenceKind, body);
        return;
    }
    if (!taken) return;
    logs::node.write(note.noter + " heard nothing of " + note.device + " for too long: taken as gone");
    if (event) publishEvent(event);
    noteConnection(note.device);
    if (onSeen) onSeen(SeenIn::presence, note.device, false);
    for (const auto& linked : linkedDevices())
        if (linked != sender && linked != note.device) sendOverLinkOnly(linked, kSilenceKind, body);
}

void PeerNode::tickPresence(std::int64_t now) {
    if (!_directLinks) return;
    {
        std::lock_guard lock(_presenceMutex);
        if (now - _neighboursAtMs < kNeighboursEveryMs) return;
        _neighboursAtMs = now;
    }
    // The present devices by a hash keyed with the own id: each node's few differ, and stay.
    std::vector<std::pair<std::uint64_t, std::string>> ranked;
    {
        std::lock_guard lock(_mutex);
        if (const auto it = _topics.find(kPresenceTopic); it != _topics.end())
            for (const auto& [peer, m] : it->second->members)
                if (m.present && !m.addresses.empty())
                    ranked.emplace_back(keyedRank(rankKey(_peerId), peer), peer);
    }
    std::sort(ranked.begin(), ranked.end());
    std::set<std::string> chosen;
    for (const auto& [rank, peer] : ranked) {
        if (chosen.size() >= _config.neighbours) break;
        chosen.insert(peer);
    }
    std::set<std::string> dropped, added;
    Bytes own;
    bool ask = false;
    {
        std::lock_guard lock(_presenceMutex);
        for (const auto& device : _neighbours)
            if (!chosen.contains(device)) dropped.insert(device);
        for (const auto& device : chosen)
            if (!_neighbours.contains(device)) added.insert(device);
        _neighbours = chosen;
        own = _ownRecord;
        ask = !_viewAsked;
    }
    // A neighbour no longer renewed to is told, so its lease on this node does not lapse into a
    // silence note.
    if (!own.empty()) {
        const auto plain = wire::toBytes(PresenceRecords{false, wire::List<wire::Bytes>({wire::Bytes(own)})});
        const auto renewed =
            wire::toBytes(PresenceRecords{true, wire::List<wire::Bytes>({wire::Bytes(own)})});
        for (const auto& device : dropped) sendOverLinkOnly(device, kPresenceKind, plain);
        for (const auto& device : added)
            if (directLinkOpen(device)) sendOverLinkOnly(device, kPresenceKind, renewed);
    }
    for (const auto& device : chosen)
        if (!directLinkOpen(device)) reachOverLink(device);
    // The first link of the run brings what that device knows.
    if (ask)
        for (const auto& device : linkedDevices()) {
            if (!presentDevice(device)) continue;
            {
                std::lock_guard lock(_presenceMutex);
                _viewAsked = true;
            }
            sendOverLinkOnly(device, kPresenceAskKind, {});
            break;
        }
    // Links nobody uses close; a neighbour's renewals keep its link in use.
    for (const auto& device : _directLinks->quietFor(kQuietLinkMs))
        if (!chosen.contains(device)) _directLinks->close(device);
}

void PeerNode::onLinkOpenedPresence(const std::string& device) {
    Bytes own;
    bool neighbour = false;
    {
        std::lock_guard lock(_presenceMutex);
        own = _ownRecord;
        neighbour = _neighbours.contains(device);
    }
    if (own.empty() || _invisible) return;
    sendOverLinkOnly(device, kPresenceKind,
                     wire::toBytes(PresenceRecords{neighbour, wire::List<wire::Bytes>({wire::Bytes(own)})}));
}

void PeerNode::notePresent(const std::string& device, std::int64_t now) {
    std::lock_guard lock(_mutex);
    const auto it = _topics.find(kPresenceTopic);
    if (it == _topics.end()) return;
    const auto m = it->second->members.find(device);
    if (m != it->second->members.end() && m->second.present) {
        m->second.seenMs = std::max(m->second.seenMs, now);
        if (m->second.linkLeaseMs != 0)
            m->second.linkLeaseMs = std::max(m->second.linkLeaseMs, now + kPeerExpiresAfterMs);
    }
}

bool PeerNode::presentDevice(const std::string& device) {
    std::lock_guard lock(_mutex);
    const auto it = _topics.find(kPresenceTopic);
    if (it == _topics.end()) return false;
    const auto m = it->second->members.find(device);
    return m != it->second->members.end() && m->second.present;
}

}  // namespace tarvex::corelib::node
