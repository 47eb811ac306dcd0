#include "servers/fold_order.h"

#include <sodium.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>

#include "base64.h"

namespace tarvex::corelib {

namespace {

// Authors in a barrier's "seenHeads" go by the first 16 bytes of the BLAKE2b of their peer id:
// finding a second peer id for a given author's key takes 2^128 tries, two colliding ids of one's
// own 2^64.
constexpr std::size_t kAuthorKeyBytes = 16;
constexpr std::size_t kMaxSeqBytes = 10;  // LEB128 of a 64-bit number

std::string authorKey(const std::string& author) {
    std::string key(kAuthorKeyBytes, '\0');
    crypto_generichash(reinterpret_cast<std::uint8_t*>(key.data()), key.size(),
                       reinterpret_cast<const std::uint8_t*>(author.data()), author.size(), nullptr, 0);
    return key;
}

struct Barrier {
    std::size_t index;
    std::map<std::string, std::uint64_t> seen;  // by author key
};

// "seenHeads": base64 of the table of (author key, LEB128 highest sequence number), keys ascending.
std::optional<std::map<std::string, std::uint64_t>> headsOf(const std::string& text) {
    const auto decoded = fromBase64(text);
    if (!decoded) return std::nullopt;
    const auto& bytes = *decoded;
    const auto n = bytes.size();
    std::map<std::string, std::uint64_t> seen;
    std::size_t at = 0;
    while (at < n) {
        if (n - at < kAuthorKeyBytes + 1) return std::nullopt;
        std::string key(reinterpret_cast<const char*>(bytes.data() + at), kAuthorKeyBytes);
        at += kAuthorKeyBytes;
        std::uint64_t seq = 0;
        for (std::size_t shift = 0, i = 0;; ++i, shift += 7) {
            if (at >= n || i >= kMaxSeqBytes) return std::nullopt;
            const auto byte = bytes[at++];
            seq |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80)) break;
        }
        if (!seen.empty() && key <= seen.rbegin()->first) return std::nullopt;  // ascending, no repeats
        seen.emplace(std::move(key), seq);
    }
    return seen;
}

// What the barrier had seen, when it is a barrier that carries a well formed record of it: the
// compact "seenHeads", or "seen" (author -> sequence number) of barriers written before it.
std::optional<std::map<std::string, std::uint64_t>> seenOf(const ServerOp& op) {
    if (!isBarrierKind(op.kind)) return std::nullopt;
    const auto body = nlohmann::json::parse(op.body, nullptr, false);
    if (!body.is_object()) return std::nullopt;
    if (body.contains("seenHeads") && body["seenHeads"].is_string())
        return headsOf(body["seenHeads"].get<std::string>());
    if (!body.contains("seen") || !body["seen"].is_object()) return std::nullopt;
    std::map<std::string, std::uint64_t> seen;
    for (const auto& [author, seq] : body["seen"].items()) {
        if (!seq.is_number_unsigned()) return std::nullopt;
        seen[authorKey(author)] = seq.get<std::uint64_t>();
    }
    return seen;
}

}  // namespace

bool isBarrierKind(const std::string& kind) {
    static const char* const kKinds[] = {"role",        "ownerTransfer", "rolePermissions", "kick",
                                         "ban",         "mute",          "channelAccess",   "revoke",
                                         "labelUpdate", "labelDelete",   "labelUnassign"};
    return std::any_of(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return kind == k; });
}

std::string withSeen(const std::string& kind, const std::string& body,
                     const std::vector<std::pair<std::string, std::uint64_t>>& seen) {
    if (!isBarrierKind(kind)) return body;
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) return body;  // applyOp refuses it anyway
    std::map<std::string, std::uint64_t> heads;
    for (const auto& [author, seq] : seen) {
        auto& head = heads[authorKey(author)];
        head = std::max(head, seq);
    }
    std::vector<std::uint8_t> table;
    table.reserve(heads.size() * (kAuthorKeyBytes + 3));
    for (const auto& [key, seq] : heads) {
        table.insert(table.end(), key.begin(), key.end());
        auto rest = seq;
        do {
            const auto byte = static_cast<std::uint8_t>(rest & 0x7f);
            rest >>= 7;
            table.push_back(rest ? (byte | 0x80) : byte);
        } while (rest);
    }
    json["seenHeads"] = base64Of(table);
    return json.dump();
}

std::vector<FoldSlot> foldOrder(const std::vector<ServerOp>& ops) {
    std::vector<std::string> hashes(ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) hashes[i] = ops[i].hash();
    std::vector<std::string> chains(ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) chains[i] = ops[i].chainKey();
    std::map<std::string, std::string> keys;  // by chain
    for (const auto& chain : chains) keys.try_emplace(chain, authorKey(chain));
    const auto logLess = [&](std::size_t a, std::size_t b) {
        return std::tie(ops[a].lamport, ops[a].author, hashes[a]) <
               std::tie(ops[b].lamport, ops[b].author, hashes[b]);
    };

    std::vector<Barrier> barriers;
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (auto seen = seenOf(ops[i])) barriers.push_back({i, std::move(*seen)});

    // Each chain's operations by sequence number, so a moved operation takes its successors along.
    std::map<std::string, std::vector<std::size_t>> byAuthor;
    for (std::size_t i = 0; i < ops.size(); ++i) byAuthor[chains[i]].push_back(i);
    for (auto& [author, list] : byAuthor)
        std::sort(list.begin(), list.end(), [&](auto a, auto b) { return ops[a].seq < ops[b].seq; });

    std::vector<std::uint64_t> folded(ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) folded[i] = ops[i].lamport;
    // Moving only ever raises times, and only behind barriers that came later in log order; a
    // cycle of barriers that each claim not to have seen the other can only be built on purpose,
    // so the rounds are bounded rather than run to a fixed point.
    const std::size_t rounds = barriers.size() + 1;
    for (std::size_t round = 0; round < rounds; ++round) {
        bool moved = false;
        for (const auto& barrier : barriers) {
            for (std::size_t i = 0; i < ops.size(); ++i) {
                const auto& op = ops[i];
                if (chains[i] == chains[barrier.index] || op.kind == "create" || !logLess(i, barrier.index))
                    continue;
                const auto it = barrier.seen.find(keys.at(chains[i]));
                if (it != barrier.seen.end() && op.seq <= it->second) continue;
                if (folded[i] <= folded[barrier.index]) {
                    folded[i] = folded[barrier.index] + 1;
                    moved = true;
                }
            }
        }
        for (const auto& [author, list] : byAuthor) {
            for (std::size_t k = 1; k < list.size(); ++k) {
                if (folded[list[k]] < folded[list[k - 1]]) {
                    folded[list[k]] = folded[list[k - 1]];
                    moved = true;
                }
            }
        }
        if (!moved) break;
    }

    std::vector<FoldSlot> order(ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) order[i] = {i, folded[i]};
    std::sort(order.begin(), order.end(), [&](const FoldSlot& a, const FoldSlot& b) {
        const auto& x = ops[a.index];
        const auto& y = ops[b.index];
        return std::tie(a.lamport, x.author, x.seq, hashes[a.index]) <
               std::tie(b.lamport, y.author, y.seq, hashes[b.index]);
    });
    return order;
}

}  // namespace tarvex::corelib
