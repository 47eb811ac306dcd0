#pragma once
// One signed operation of a server's log. The author signs every field, so an operation cannot
// be moved to another server, renumbered, moved to another lane or changed without failing
// verification; its hash
// names it in the log and breaks ties in the log's order.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tarvex::corelib {

struct ServerOp {
    std::string serverId;
    std::string author;         // the author's identity peer id; it carries the verifying key
    std::uint64_t seq = 0;      // 1, 2, 3 ... per author and server
    std::uint64_t lamport = 0;  // above every operation the author had seen
    std::string kind;
    std::string body;  // the kind's fields as JSON text, signed as it stands
    std::vector<std::uint8_t> signature;
    // The writing device's own chain of sequence numbers, so two devices of one person never
    // number two operations alike; empty on operations written before chains had lanes.
    std::string lane;

    // The key of the chain `seq` counts in: the author, and the lane when there is one.
    std::string chainKey() const { return lane.empty() ? author : author + "/" + lane; }

    std::vector<std::uint8_t> signedBytes() const;
    // BLAKE2b-256 of the signed bytes and the signature, as lower-case hex.
    std::string hash() const;
    bool verify() const;

    bool operator==(const ServerOp&) const = default;
};

// The log's total order: lamport time, then author, then hash.
bool logOrderLess(const ServerOp& a, const ServerOp& b);

// Who writes a local operation: an identity and the means to sign with it.
struct OpAuthor {
    std::string peerId;
    std::function<std::array<std::uint8_t, 64>(std::span<const std::uint8_t>)> sign;
    std::string lane;  // this device's peer id
};

// The "server-op" payload between members: a batch of operations. Decoding throws CoreFailure on
// malformed input.
std::vector<std::uint8_t> encodeOps(const std::vector<ServerOp>& ops);
std::vector<ServerOp> decodeOps(std::span<const std::uint8_t> bytes);

std::string toHex(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> fromHex(const std::string& text);
std::string blake2bHex(std::span<const std::uint8_t> bytes);

}  // namespace tarvex::corelib
