#pragma once
// Sealed envelopes: what one node hands another through the DHT. The payload (its kind and body)
// is encrypted to the recipient's key (the Ed25519 key in its peer id, converted to X25519) and
// authenticated with the sender's; the whole envelope is signed with the sender's Ed25519 key.
// A receiver trusts nothing in an envelope it has not opened with `open`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "identity/identity_key_pair.h"
#include "tarvex/wire/wire_codec.h"

namespace tarvex::corelib::node {

using Bytes = std::vector<std::uint8_t>;

struct EnvelopeHeader {
    std::string sender;     // peer id
    std::string recipient;  // peer id
    std::uint64_t epoch = 0;    // the sender's counter series towards this recipient
    std::uint64_t counter = 0;  // 1, 2, ... in sending order; 0 for payloads that are not kept
    Bytes messageId;            // 16 random bytes
    std::int64_t sentAtMs = 0;
};

struct OpenedEnvelope {
    EnvelopeHeader header;
    std::string kind;
    Bytes body;
};

enum class OpenFailure { malformed, wrongRecipient, badSignature, undecryptable };

struct OpenResult {
    std::optional<OpenedEnvelope> envelope;
    OpenFailure failure = OpenFailure::malformed;
};

const char* describe(OpenFailure failure);

// Fails with CoreFailure when the recipient's peer id carries no valid key.
Bytes seal(const IdentityKeyPair& sender, const EnvelopeHeader& header, const std::string& kind, const Bytes& body);

OpenResult open(const IdentityKeyPair& self, const Bytes& sealed);

Bytes randomMessageId();

}  // namespace tarvex::corelib::node
