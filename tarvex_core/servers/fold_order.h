#pragma once
// The order in which a server's log is folded, and the barriers that keep an author from dating
// an operation into the past.
//
// Lamport times are chosen by authors, so on their own they let a member whose rights were
// taken away write an operation "before" the change (a banned member kicking someone at a time
// before the ban). Every operation that can take rights away therefore carries in its body the
// version vector its author had seen ("seenHeads": base64 of a table of the first 16 bytes of each
// chain's BLAKE2b (the author, or the author and a device's lane: `ServerOp::chainKey`) and its
// highest sequence number, compact enough that a barrier of a server with
// a thousand authors still fits one envelope; barriers written before it carry "seen": author ->
// highest sequence number, which still counts). An operation
// of another author that the barrier had not seen but that its time puts before the barrier is
// folded right after it instead, and is checked against the rights that hold there. Everything
// the order depends on is signed, so every copy of the log folds the same set the same way.
// Barriers written before this rule carry no "seen" and move nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "servers/server_op.h"

namespace tarvex::corelib {

// The operation kinds that can take rights away from members.
bool isBarrierKind(const std::string& kind);

// Adds "seenHeads" to a barrier's body before it is signed; other bodies come back unchanged.
std::string withSeen(const std::string& kind, const std::string& body,
                     const std::vector<std::pair<std::string, std::uint64_t>>& seen);

struct FoldSlot {
    std::size_t index;      // into the operations given
    std::uint64_t lamport;  // where the operation is folded (its own time or later)
};

// The operations of one server in fold order: by folded time, author, sequence number, hash.
// Without barriers that is the log order (lamport, author, hash).
std::vector<FoldSlot> foldOrder(const std::vector<ServerOp>& ops);

}  // namespace tarvex::corelib
