#include "servers/fold_order.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>

namespace tarvex::corelib {

namespace {

struct Barrier {
    std::size_t index;
    std::map<std::string, std::uint64_t> seen;
};

// The barrier's "seen", when it is a barrier that carries a well formed one.
std::optional<std::map<std::string, std::uint64_t>> seenOf(const ServerOp& op) {
    if (!isBarrierKind(op.kind)) return std::nullopt;
    const auto body = nlohmann::json::parse(op.body, nullptr, false);
    if (!body.is_object() || !body.contains("seen") || !body["seen"].is_object()) return std::nullopt;
    std::map<std::string, std::uint64_t> seen;
    for (const auto& [author, seq] : body["seen"].items()) {
        if (!seq.is_number_unsigned()) return std::nullopt;
        seen[author] = seq.get<std::uint64_t>();
    }
    return seen;
}

}  // namespace

bool isBarrierKind(const std::string& kind) {
    static const char* const kKinds[] = {"role",         "rolePermissions", "kick",        "ban",
                                         "mute",         "channelAccess",   "revoke",      "labelUpdate",
                                         "labelDelete",  "labelUnassign"};
    return std::any_of(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return kind == k; });
}

std::string withSeen(const std::string& kind, const std::string& body,
                     const std::vector<std::pair<std::string, std::uint64_t>>& seen) {
    if (!isBarrierKind(kind)) return body;
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) return body;  // applyOp refuses it anyway
    auto vector = nlohmann::json::object();
    for (const auto& [author, seq] : seen) vector[author] = seq;
    json["seen"] = std::move(vector);
    return json.dump();
}

std::vector<FoldSlot> foldOrder(const std::vector<ServerOp>& ops) {
    std::vector<std::string> hashes(ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) hashes[i] = ops[i].hash();
    const auto logLess = [&](std::size_t a, std::size_t b) {
        return std::tie(ops[a].lamport, ops[a].author, hashes[a]) < std::tie(ops[b].lamport, ops[b].author, hashes[b]);
    };

    std::vector<Barrier> barriers;
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (auto seen = seenOf(ops[i])) barriers.push_back({i, std::move(*seen)});

    // Each author's operations by sequence number, so a moved operation takes its successors along.
    std::map<std::string, std::vector<std::size_t>> byAuthor;
    for (std::size_t i = 0; i < ops.size(); ++i) byAuthor[ops[i].author].push_back(i);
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
            const auto& b = ops[barrier.index];
            for (std::size_t i = 0; i < ops.size(); ++i) {
                const auto& op = ops[i];
                if (op.author == b.author || op.kind == "create" || !logLess(i, barrier.index)) continue;
                const auto it = barrier.seen.find(op.author);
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
        return std::tie(a.lamport, x.author, x.seq, hashes[a.index]) < std::tie(b.lamport, y.author, y.seq, hashes[b.index]);
    });
    return order;
}

}  // namespace tarvex::corelib
