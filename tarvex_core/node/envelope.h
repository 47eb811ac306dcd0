#pragma once
// Sealed envelopes: what one node hands another through the DHT. The payload (its kind and body)
// is encrypted to the recipient's key (the Ed25519 key in its peer id, converted to X25519) and
// authenticated with the sender's; the whole envelope is signed with the sender's Ed25519 key.
// A receiver trusts nothing in an envelope it has not opened with `open`.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "identity/identity_key_pair.h"
#include "tarvex/wire/wire_codec.h"

namespace tarvex::corelib::node {

using Bytes = std::vector<std::uint8_t>;

struct EnvelopeHeader {
    std::string sender;         // peer id
    std::string recipient;      // peer id
    std::uint64_t epoch = 0;    // the sender's counter series towards this recipient
    std::uint64_t counter = 0;  // 1, 2, ... in sending order; 0 for payloads that are not kept
    Bytes messageId;            // 16 random bytes
    std::int64_t sentAtMs = 0;
};

struct OpenedEnvelope {
    EnvelopeHeader header;
    std::string kind;
    Bytes body;
    Bytes deviceList;  // the sender's identity-signed device list (device_list.h), empty for none
};

enum class OpenFailure { malformed, wrongRecipient, badSignature, undecryptable };

struct OpenResult {
    std::optional<OpenedEnvelope> envelope;
    OpenFailure failure = OpenFailure::malformed;
};

const char* describe(OpenFailure failure);

// What sealing and opening need of the own key, which may stay inside the service that holds it:
// the node speaks as the unlocked identity through `IdentityService::sign` and `boxKeyWith`.
struct NodeKeys {
    std::string peerId;
    std::function<std::array<std::uint8_t, 64>(std::span<const std::uint8_t>)> sign;
    // crypto_box_beforenm of the own key and the peer's (both as X25519); throws when unusable.
    std::function<std::shared_ptr<const SecretBytes>(const Ed25519PublicKey&)> boxKeyWith;

    // Keys held here, in memory (tests, tools).
    static NodeKeys of(IdentityKeyPair keys);
    // `compute` once per peer key: every envelope to or from a peer uses the same box key, and
    // making it (a scalar multiplication, and guarded memory mapped and unmapped) cost more than
    // sealing. The keys made stay in guarded memory, as long as the returned function lives; at
    // most 4096 peers' at a time (past that the cache starts again).
    static std::function<std::shared_ptr<const SecretBytes>(const Ed25519PublicKey&)> cachedBoxKeys(
        std::function<SecretBytes(const Ed25519PublicKey&)> compute);
};

// Fails with CoreFailure when the recipient's peer id carries no valid key.
Bytes seal(const NodeKeys& sender, const EnvelopeHeader& header, const std::string& kind, const Bytes& body,
           const Bytes& deviceList = {});
Bytes seal(const IdentityKeyPair& sender, const EnvelopeHeader& header, const std::string& kind,
           const Bytes& body, const Bytes& deviceList = {});

OpenResult open(const NodeKeys& self, const Bytes& sealed);
OpenResult open(const IdentityKeyPair& self, const Bytes& sealed);
// Opens an envelope this node sealed for someone else (the box key is the same from either side):
// what the sender's outbox knows of an envelope it still keeps. Nothing when it is not its own.
std::optional<OpenedEnvelope> openOwn(const NodeKeys& self, const Bytes& sealed);

// The header of an envelope whose sender's signature holds, without opening it: what a node that
// forwards envelopes for peers may know of them.
std::optional<EnvelopeHeader> verifiedHeader(const Bytes& sealed);

Bytes randomMessageId();

}  // namespace tarvex::corelib::node
