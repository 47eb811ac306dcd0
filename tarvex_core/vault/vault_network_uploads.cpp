// This device's uploads: cutting a file into shards and handing them to their holders, the
// holders' answers, and moving the shards when the server's members change.

#include <sodium.h>

#include <algorithm>
#include <set>

#include "core_failure.h"
#include "debug_log.h"
#include "events/event_hub.h"
#include "files/file_chunks.h"
#include "transport/peer_transport.h"
#include "vault/erasure_code.h"
#include "vault/vault_files.h"
#include "vault/vault_network.h"
#include "vault/vault_network_parts.h"

namespace tarvex::corelib {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
namespace events = wire::network_event;

// There is one such folder per content. distribute, resendUnqueued and rebalance all use it, and
// each removes it after its sending.
fs::path outgoingFolder(const std::string& serverId, const std::string& contentId) {
    return vault::serverFolder(serverId) / "outgoing" / contentId;
}

// Encodes the sealed file into `count` shards ("<slot>.shard") in its outgoing folder; their
// SHA-256 by slot. On failure the folder is gone; otherwise the caller removes it once the shards
// went out.
json encodeOutgoing(const std::string& serverId, const std::string& contentId, const fs::path& sealedFile,
                    unsigned needed, unsigned count) {
    const auto folder = outgoingFolder(serverId, contentId);
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::vector<fs::path> shards;
    // The position in this list is the slot, and so is the number in the file name. The hashes
    // below are collected in the same order, so hashes[i] belongs to "<i>.shard".
    for (unsigned i = 0; i < count; ++i) shards.push_back(folder / (std::to_string(i) + ".shard"));
    json hashes = json::array();
    try {
        erasure::encode(sealedFile, needed, shards);
        for (const auto& shard : shards) hashes.push_back(vault::sha256Of(shard));
    } catch (...) {
        fs::remove_all(folder, ec);
        throw;
    }
    return hashes;
}

}  // namespace

using namespace vault_network_parts;

// Sends one shard file in chunks. chunked::sendFile asks the function below for the fields of each
// chunk. Server, content and slot go with every chunk because the receiver finds the transfer by
// them; the extra fields in `first`, such as the manifest and the key, go with chunk 0 alone.
void VaultNetwork::sendShard(const std::string& peerId, const std::string& kind, const std::string& serverId,
                             const std::string& contentId, unsigned index, const fs::path& file,
                             const json& first) {
    chunked::sendFile(peerId, kind, file, [&](std::uint32_t chunk) {
        json body = chunk == 0 ? first : json::object();
        body["server"] = serverId;
        body["content"] = contentId;
        body["index"] = index;
        return body;
    });
}

// Sends the given slots to their holders from the "<slot>.shard" files in `folder`, and after each
// one notes the slot under "queued" in the held index. The caller must not hold _mutex, which is
// locked here for each note, and must have written the manifest to the index beforehand.
void VaultNetwork::sendPuts(const std::string& serverId, const json& manifest, const fs::path& folder,
                            const std::vector<unsigned>& slots) {
    const auto contentId = manifest["content"].get<std::string>();
    const auto key = hexOfKey(uploadKey(serverId, manifest));
    const auto channel = text(manifest, "channel");
    for (const auto index : slots) {
        const auto peer = manifest["holders"][index].get<std::string>();
        // A holder who may not read the file's channel keeps its shard without the key.
        json first{{"manifest", manifest}};
        if (mayRead(serverId, channel, peer)) first["key"] = key;
        try {
            sendShard(peer, "vault-shard-put", serverId, contentId, index,
                      folder / (std::to_string(index) + ".shard"), first);
        } catch (const std::exception& e) {
            publishEvent(events::shardStoreFailed(serverId, contentId, static_cast<std::uint16_t>(index),
                                                  peer, e.what()));
            // The slot is left out of "queued", so resendUnqueued can pick it up later. The
            // remaining holders still get their shards.
            continue;
        }
        // Every chunk is with the node, which keeps it until the holder has it: a stop from here
        // on does not send this shard again. Without the note it only goes once more.
        std::lock_guard lock(_mutex);
        // Leaving the function in this block also gives up the slots still to come: the file has
        // gone from the index, or another manifest has taken the place of the one these shards
        // belong to.
        try {
            auto held = vault::readJson(serverId, kHeld, emptyHeld());
            if (!held["files"].contains(contentId)) return;
            auto& entry = held["files"][contentId];
            if (entry["manifest"] != manifest) return;  // moved on since
            auto queued = entry.value("queued", json::array());
            queued.push_back(index);
            entry["queued"] = queued;
            vault::writeJson(serverId, kHeld, held);
        } catch (const std::exception& e) {
            // A failed note does not stop the loop; the next shard is sent all the same.
            logs::vault.write("" + contentId + ": " + e.what());
        }
    }
}

void VaultNetwork::resumeUploads(const std::vector<std::string>& serverIds) {
    // The list is captured by copy because the posted job may run after the caller's list is gone.
    // The inner try keeps a failure in one server from stopping the uploads of the next.
    post([this, serverIds] {
        for (const auto& serverId : serverIds) {
            try {
                resendUnqueued(serverId);
            } catch (const std::exception& e) {
                logs::vault.write(std::string("cannot resume the uploads: ") + e.what());
            }
        }
    });
}

// Finds the slots of this device's uploads that never went out, and sends them. The search runs
// under _mutex and only collects; encoding and sending follow without it, since sendPuts locks
// _mutex itself.
void VaultNetwork::resendUnqueued(const std::string& serverId) {
    const auto own = ownId();
    std::vector<std::pair<json, std::vector<unsigned>>> unsent;
    {
        std::lock_guard lock(_mutex);
        const auto held = vault::readJson(serverId, kHeld, emptyHeld());
        for (const auto& [contentId, entry] : held["files"].items()) {
            const auto& m = entry.value("manifest", json());
            // Entries without the list predate it: their shards all went out.
            if (!validManifest(m, contentId) || m["uploader"] != own || !entry.contains("queued")) continue;
            // The set mixes two kinds of value: "queued" and "answered" list slot numbers,
            // "confirmed" lists member ids. With holders [own, B, C], "queued" [1] and "confirmed"
            // [own], only slot 2 is left to send. A slot whose holder refused is in "answered" and
            // is not sent again from here.
            std::set<json> done;
            for (const auto* list : {"queued", "answered", "confirmed"})
                for (const auto& item : entry.value(list, json::array())) done.insert(item);
            std::vector<unsigned> slots;
            for (unsigned i = 0; i < total(m); ++i)
                if (m["holders"][i] != own && !done.contains(json(i)) && !done.contains(m["holders"][i]))
                    slots.push_back(i);
            if (!slots.empty()) unsent.emplace_back(m, std::move(slots));
        }
    }
    for (auto& [manifest, slots] : unsent) {
        const auto contentId = manifest["content"].get<std::string>();
        const auto sealedFile = vault::serverFolder(serverId) / (contentId + ".sealed");
        // The shards can only be made from the sealed file, so without it the upload is passed
        // over.
        if (!fs::is_regular_file(sealedFile)) continue;
        try {
            // Every slot is encoded, even if a single one is to be sent: the file names and hashes
            // go by position in the full set.
            const auto hashes =
                encodeOutgoing(serverId, contentId, sealedFile, needed(manifest), total(manifest));
            // The shards come out as they did: one that does not is not this file's any more.
            const auto& kept = manifest["hashes"];  // a structured binding cannot be captured everywhere
            // A shard with another hash would fail the holder's check against the manifest, so
            // sending it would be wasted.
            std::erase_if(slots, [&](unsigned i) { return hashes[i] != kept[i]; });
            logs::vault.write("" + contentId + ": sending " + std::to_string(slots.size()) +
                              " shards that had not gone out");
            sendPuts(serverId, manifest, outgoingFolder(serverId, contentId), slots);
        } catch (const std::exception& e) {
            logs::vault.write("" + contentId + ": " + e.what());
        }
        // Reached after a failure too, so the shards do not stay on disk. A removal that fails is
        // ignored.
        std::error_code ec;
        fs::remove_all(outgoingFolder(serverId, contentId), ec);
    }
}

void VaultNetwork::tellMembersWithoutASlot(const std::string& serverId,
                                           const std::vector<std::string>& members, const json& manifest) {
    // In a server of more than kMaxHolders members the others hold nothing of the file; they
    // still learn of it and its key, so they can fetch it from the holders.
    const auto own = ownId();
    const auto& holders = manifest["holders"];
    const auto contentId = manifest["content"].get<std::string>();
    const auto channel = text(manifest, "channel");
    // Filled at the first member who needs it and reused for the others. When each member is a
    // holder or may not read the channel, the key is never derived.
    std::optional<std::string> key;
    for (const auto& peer : members) {
        if (peer == own || std::find(holders.begin(), holders.end(), peer) != holders.end()) continue;
        if (!mayRead(serverId, channel, peer)) continue;
        if (!key) key = hexOfKey(uploadKey(serverId, manifest));
        sendToPeer(peer, "vault-manifest",
                   {{"server", serverId}, {"content", contentId}, {"manifest", manifest}, {"key", *key}});
    }
}

// Uploads a sealed file: chooses scheme and holders, encodes the shards, records the manifest,
// then sends. The order is fixed by the other methods, since sendPuts and handleAck both look the
// file up in the held index and do nothing when it is not there. The result says who should hold
// what; the answers arrive later, in handleAck.
json VaultNetwork::distribute(const std::string& serverId, const std::string& contentId,
                              const fs::path& sealedFile, const json& meta) {
    const auto own = ownId();
    auto members = membersOf(serverId);
    // The uploader always counts as a member, so there is at least one candidate even if the list
    // does not name this device.
    if (std::find(members.begin(), members.end(), own) == members.end()) members.push_back(own);
    auto scheme = schemeFor(members.size());
    auto holders = placement(contentId, members, scheme.total);
    // With one shard needed the scheme already means whole copies, and the check for members
    // online has nothing to change.
    if (scheme.needed > 1) {
        // Shards given to members who are away would leave the file short of holders: with too
        // few members online it goes as whole copies to those who are, until a rebalance.
        Online online;
        {
            std::lock_guard lock(_mutex);
            online = _online;
        }
        // Without a callback, or when it cannot tell who is online, the scheme chosen above stays.
        if (const auto people = online ? online() : std::nullopt) {
            std::vector<std::string> reachable;
            for (const auto& member : members)
                if (member == own || people->contains(member)) reachable.push_back(member);
            if (reachable.size() < scheme.total) {
                publishEvent(events::vaultUploadReplicationFallback(
                    serverId, contentId, static_cast<std::uint64_t>(reachable.size()),
                    static_cast<std::uint64_t>(scheme.total)));
                // With a scheme of 5 shards and 3 members reachable this becomes {1, 3}: three
                // shards, each enough on its own. This device is always among the reachable, so
                // the total is at least 1.
                scheme = {1, static_cast<unsigned>(reachable.size())};
                holders = placement(contentId, reachable, scheme.total);
            }
        }
    }
    const auto sealedSize = vault::sizeOf(sealedFile);
    const auto hashes =
        encodeOutgoing(serverId, contentId, sealedFile, scheme.needed, static_cast<unsigned>(holders.size()));
    // shardBytes is computed from the sealed size rather than measured. Holders check the finished
    // file against it, as well as the number of chunks and their pledge, so it must match what the
    // encoder writes.
    json manifest = {{"content", contentId},
                     {"name", meta.value("name", std::string("file"))},
                     {"size", meta.value("size", std::uint64_t{0})},
                     {"sealedSize", sealedSize},
                     {"uploadedAt", meta.value("uploadedAt", std::int64_t{0})},
                     {"channel", meta.value("channel", std::string())},
                     {"version", meta.value("version", vault::kServerWideVersion)},
                     {"uploader", own},
                     {"needed", scheme.needed},
                     {"total", scheme.total},
                     {"shardBytes", erasure::shardBytes(sealedSize, scheme.needed)},
                     {"hashes", hashes},
                     {"holders", holders}};
    std::vector<unsigned> remote;
    {
        std::lock_guard lock(_mutex);
        auto held = vault::readJson(serverId, kHeld, emptyHeld());
        // The uploader's own slot is its whole sealed file: it keeps no shard of its own.
        for (unsigned i = 0; i < holders.size(); ++i)
            if (holders[i] != own) remote.push_back(i);
        // An earlier entry for the same content is reset. "queued" must be there even when empty:
        // resendUnqueued takes an entry without it for one whose shards have all gone out, and
        // would not resume this upload after a stop.
        auto& entry = held["files"][contentId];
        entry["manifest"] = manifest;
        entry["shards"] = json::array();
        entry["confirmed"] = json::array({own});
        entry["answered"] = json::array();
        entry["queued"] = json::array();
        vault::writeJson(serverId, kHeld, held);
    }
    // Called after the locked block because sendPuts takes _mutex itself.
    sendPuts(serverId, manifest, outgoingFolder(serverId, contentId), remote);
    tellMembersWithoutASlot(serverId, members, manifest);
    std::error_code ec;
    fs::remove_all(outgoingFolder(serverId, contentId), ec);
    return manifest;
}

// Handles a holder's answer about one slot. It updates the held index and any running rebalance
// under the lock, and publishes the events afterwards. An answer belongs either to a rebalance or
// to an upload, and that decides which progress is reported.
void VaultNetwork::handleAck(const PeerPayload& p, const json& body) {
    const auto serverId = text(body, "server"), contentId = text(body, "content");
    const auto index = number(body, "index");
    if (!index || !body.contains("ok") || !body["ok"].is_boolean())
        throw CoreFailure("malformed vault-shard-ack payload");
    const bool ok = body["ok"].get<bool>();
    const auto error = text(body, "error");
    // Limited to 65535 for the events only. The index entry uses the full number, which is checked
    // against the total further down.
    const auto slot = static_cast<std::uint16_t>(std::min<std::uint64_t>(*index, 65535));
    std::optional<std::pair<std::uint32_t, std::uint32_t>> rebalanced;
    bool rebalanceDone = false;
    std::size_t answeredCount = 0, expected = 0;
    std::string channel;
    {
        std::lock_guard lock(_mutex);
        auto held = vault::readJson(serverId, kHeld, emptyHeld());
        if (!held["files"].contains(contentId)) return;
        auto& entry = held["files"][contentId];
        const auto& m = entry["manifest"];
        const auto own = _ownPeerId ? _ownPeerId() : std::string();
        // Only the holder of that slot of this device's own upload answers for it.
        if (!validManifest(m, contentId) || m["uploader"] != own || *index >= total(m) ||
            m["holders"][*index].get<std::string>() != p.peerId)
            return;
        // Two records with different meanings: "confirmed" has the ids of members who stored a
        // shard, "answered" the slots that got a reply of either kind. As both are sets, a
        // repeated answer does not raise the count.
        std::set<std::string> confirmed;
        for (const auto& c : entry.value("confirmed", json::array()))
            if (c.is_string()) confirmed.insert(c.get<std::string>());
        std::set<unsigned> answered;
        for (const auto& a : entry.value("answered", json::array()))
            if (a.is_number_unsigned()) answered.insert(a.get<unsigned>());
        if (ok) confirmed.insert(p.peerId);
        answered.insert(static_cast<unsigned>(*index));
        entry["confirmed"] = confirmed;
        entry["answered"] = answered;
        answeredCount = answered.size();
        // The uploader's own slot sends no answer, so it is left out. With holders [own, B, C] two
        // answers are expected, and the first one gives a progress of 0.5.
        for (const auto& h : m["holders"])
            if (h != own) ++expected;
        channel = m.value("channel", std::string());
        // Refusals come without pledge and use, and storing them would overwrite the last known
        // figures with zeros.
        if (ok)
            held["peers"][p.peerId] = {{"pledge", number(body, "pledge").value_or(0)},
                                       {"used", number(body, "used").value_or(0)}};
        vault::writeJson(serverId, kHeld, held);
        // erase() returns 1 only while the slot is still waiting, so a second answer for it does
        // not count as another move. Once nothing is waiting the entry goes, and the completion is
        // published below.
        if (const auto it = _moving.find(serverId);
            it != _moving.end() && it->second.waiting.erase({contentId, static_cast<unsigned>(*index)})) {
            ++it->second.moved;
            rebalanced = std::make_pair(it->second.moved, it->second.total);
            if (it->second.waiting.empty()) {
                _moving.erase(it);
                rebalanceDone = true;
            }
        }
    }
    publishEvent(events::shardStoreAckReceived(serverId, contentId, slot, ok, error));
    if (!ok) publishEvent(events::shardStoreFailed(serverId, contentId, slot, p.peerId, error));
    // A slot moved by a rebalance reports only rebalance progress; the return keeps the upload
    // events from being published again for a file uploaded earlier.
    if (rebalanced) {
        publishEvent(events::rebalanceProgress(serverId, rebalanced->first, rebalanced->second));
        if (rebalanceDone) publishEvent(events::rebalanceCompleted(serverId));
        return;
    }
    // With no answers expected the progress is 1, which avoids a division by zero.
    const float progress =
        expected == 0 ? 1.0f : static_cast<float>(answeredCount) / static_cast<float>(expected);
    publishEvent(events::vaultUploadProgress(serverId, contentId, "distributing", std::min(progress, 1.0f)));
    // Complete means that every remote slot has been answered, refusals included; those were
    // already reported one by one as failures.
    if (answeredCount == expected) publishEvent(events::vaultUploadComplete(serverId, contentId, channel));
}

void VaultNetwork::membershipChanged(const std::string& serverId) {
    // Runs as a posted job with its own copy of the id. An exception from rebalance ends here in
    // the log.
    post([this, serverId] {
        try {
            rebalance(serverId);
        } catch (const std::exception& e) {
            logs::vault.write(std::string("rebalancing failed: ") + e.what());
        }
    });
}

// Fits the uploads of this device to the current members. The first loop plans and encodes without
// touching the index; the second records each new manifest and sends what changed. An exception
// while planning therefore leaves the index entries as they were.
void VaultNetwork::rebalance(const std::string& serverId) {
    const auto own = ownId();
    std::vector<std::string> members;
    try {
        members = membersOf(serverId);
    } catch (const CoreFailure&) {
        return;
    }
    if (std::find(members.begin(), members.end(), own) == members.end()) members.push_back(own);
    // The plan for one file: `send` pairs a holder with the slot it must receive, `kept` has
    // holders whose slot and hash are unchanged, `dropped` those that hold nothing of the file any
    // more, and `outgoing` is the folder with the new shards. `send` may include this device,
    // which the sending code leaves out.
    struct Move {
        std::string contentId;
        json manifest;
        std::vector<std::pair<std::string, unsigned>> send;
        std::set<std::string> dropped;
        std::set<std::string> kept;
        fs::path outgoing;
    };
    std::vector<Move> moves;
    std::vector<json> unmoved;  // own files whose holders stay as they are
    const auto files = held(serverId);
    for (const auto& [contentId, h] : files) {
        const auto& old = h.manifest;
        if (!validManifest(old, contentId) || old["uploader"] != own) continue;
        const auto sealedFile = vault::serverFolder(serverId) / (contentId + ".sealed");
        if (!fs::is_regular_file(sealedFile)) continue;
        // Added on trial: the `continue` below leaves it in the list, and a file that does need a
        // move takes it out again.
        unmoved.push_back(old);
        const auto scheme = schemeFor(members.size());
        auto holders = placement(contentId, members, scheme.total);
        // While the shards stay what they were (the same scheme, or whole copies), holders that
        // are still members keep their slots and only the others move.
        if (scheme.needed == needed(old) && (scheme.total == total(old) || scheme.needed == 1)) {
            const std::set<std::string> current(members.begin(), members.end());
            // One element per old slot, empty where the holder has left. Keeping the position
            // matters because a shard's content depends on its slot once more than one is needed.
            std::vector<std::string> slots;
            for (const auto& h : old["holders"])
                slots.push_back(current.contains(h.get<std::string>()) ? h.get<std::string>() : "");
            // Fewer copies: vacant slots go first, then the last ones.
            std::size_t excess = slots.size() > scheme.total ? slots.size() - scheme.total : 0;
            // With old slots [A, empty, C, D] and a new total of 3, one slot is in excess: the
            // vacancy is erased and [A, C, D] remains. If no vacancy is left while there are still
            // too many, the resize below cuts from the end.
            for (auto it = slots.begin(); it != slots.end() && excess > 0;) {
                if (it->empty()) {
                    it = slots.erase(it);
                    --excess;
                } else {
                    ++it;
                }
            }
            // Works both ways: it drops surplus slots at the end or adds empty ones, so [A, C]
            // with a total of 3 becomes [A, C, empty].
            slots.resize(scheme.total);
            std::set<std::string> placed(slots.begin(), slots.end());
            // Asking for as many places as there are members ranks all of them for this content.
            // Those already placed are taken out, and the vacancies are filled from the rest in
            // that order.
            auto spare = placement(contentId, members, static_cast<unsigned>(members.size()));
            std::erase_if(spare, [&](const std::string& peer) { return placed.contains(peer); });
            auto next = spare.begin();
            for (auto& slot : slots)
                if (slot.empty() && next != spare.end()) slot = *next++;
            holders = slots;
        }
        if (scheme.needed == needed(old) && scheme.total == total(old) && json(holders) == old["holders"])
            continue;
        unmoved.pop_back();
        Move move;
        move.contentId = contentId;
        move.outgoing = outgoingFolder(serverId, contentId);
        const auto hashes = encodeOutgoing(serverId, contentId, sealedFile, scheme.needed,
                                           static_cast<unsigned>(holders.size()));
        // The copy keeps name, size, channel, version and upload time; only the fields that depend
        // on the scheme and the holders are replaced.
        move.manifest = old;
        move.manifest["needed"] = scheme.needed;
        move.manifest["total"] = scheme.total;
        move.manifest["shardBytes"] =
            erasure::shardBytes(old["sealedSize"].get<std::uint64_t>(), scheme.needed);
        move.manifest["hashes"] = hashes;
        move.manifest["holders"] = holders;
        // A member who merely changed slots is in the new set and so does not count as dropped.
        // This device is never told to drop its own file.
        std::set<std::string> newHolders(holders.begin(), holders.end());
        for (const auto& h : old["holders"])
            if (!newHolders.contains(h.get<std::string>()) && h != own)
                move.dropped.insert(h.get<std::string>());
        for (unsigned i = 0; i < holders.size(); ++i) {
            // The first test guards the old arrays when the new total is larger. The hash must
            // agree as well: under another scheme the same member in the same slot needs different
            // bytes.
            const bool same =
                i < total(old) && old["holders"][i] == holders[i] && old["hashes"][i] == hashes[i];
            if (same)
                move.kept.insert(holders[i]);
            else
                move.send.emplace_back(holders[i], i);
        }
        moves.push_back(std::move(move));
    }
    // Done before the early return, so that members who joined hear of files even when no shard
    // has to move.
    for (const auto& manifest : unmoved) tellMembersWithoutASlot(serverId, members, manifest);
    if (moves.empty()) return;
    // Counts only shards that go to other members; this device's slot is its sealed file.
    std::uint32_t toMove = 0;
    for (const auto& m : moves)
        for (const auto& [peer, index] : m.send)
            if (peer != own) ++toMove;
    publishEvent(events::rebalanceStarted(serverId, toMove));
    for (auto& move : moves) {
        {
            // The new manifest and the waiting slots are stored before the shards go out. An
            // answer that came earlier would be compared with the old holders and would not count
            // towards the rebalance.
            std::lock_guard lock(_mutex);
            auto heldIndex = vault::readJson(serverId, kHeld, emptyHeld());
            auto& entry = heldIndex["files"][move.contentId];
            json shards = json::array();
            auto& moving = _moving[serverId];
            moving.total = toMove;
            for (const auto& [peer, index] : move.send)
                if (peer != own) moving.waiting.insert({move.contentId, index});
            // handleAck removes the entry only when an answer arrives, so one with nothing to wait
            // for must not stay behind.
            if (moving.waiting.empty()) _moving.erase(serverId);
            entry["manifest"] = move.manifest;
            entry["shards"] = shards;
            // Holders who keep their shard count as confirmed at once; they receive no new shard
            // and send no new answer. resendUnqueued also leaves them out because of this.
            json confirmed = json::array({own});
            for (const auto& k : move.kept)
                if (k != own) confirmed.push_back(k);
            entry["confirmed"] = confirmed;
            // The old lists refer to slots of the previous manifest and would make unsent slots
            // look done.
            entry["answered"] = json::array();
            entry["queued"] = json::array();
            vault::writeJson(serverId, kHeld, heldIndex);
        }
        std::vector<unsigned> slots;
        for (const auto& [peer, index] : move.send)
            if (peer != own) slots.push_back(index);
        sendPuts(serverId, move.manifest, move.outgoing, slots);
        // These members already have the right shard and need just the new manifest, so this
        // message carries no key.
        for (const auto& peer : move.kept)
            if (peer != own)
                sendToPeer(peer, "vault-manifest",
                           {{"server", serverId}, {"content", move.contentId}, {"manifest", move.manifest}});
        // Sent after sendPuts has gone through the new holders, so the old shards are given up
        // only after that attempt. It does not wait for the new holders' answers.
        for (const auto& peer : move.dropped)
            sendToPeer(peer, "vault-shard-drop", {{"server", serverId}, {"content", move.contentId}});
        // A dropped holder that stays a member hears of the file again after its drop.
        tellMembersWithoutASlot(serverId, members, move.manifest);
        std::error_code ec;
        fs::remove_all(move.outgoing, ec);
    }
    // With no shard sent to another member, no answer will come to make handleAck publish the
    // completion.
    if (toMove == 0) publishEvent(events::rebalanceCompleted(serverId));
}

}  // namespace tarvex::corelib
