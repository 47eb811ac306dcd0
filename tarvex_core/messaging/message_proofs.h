#pragma once
// Message signatures. Every message the user sends (and every edit) is signed by the identity
// over one canonical text,
//   "tarvex-msg2:{type}:{context}:{sender}:{timestamp_ms}:{message_id}:{reply_to}:{file_id}:
//    {order_us}:{link_preview_digest}:{text}"
// with "dm" or "ch" as the type; the context is the recipient's peer id for a direct message and
// "<server id>:<channel id>" for a channel; absent parts are empty. For an edit the time is the
// edit's. Link previews are fetched after sending and can be attached later, so the signature
// does not cover them (the digest part stays empty). Signature and key travel in Base64; the key
// in its 36-byte protobuf form (08 01 12 20 and the 32 key bytes), so it names its peer id.

#include <cstdint>
#include <optional>
#include <string>

#include "tarvex/wire/records.h"

namespace tarvex::corelib::proofs {

struct Fields {
    std::string type;  // "dm" or "ch"
    std::string context;
    std::string sender;
    std::int64_t timestampMs = 0;
    std::string messageId;
    std::optional<std::string> replyTo;
    std::optional<std::string> fileId;
    std::optional<std::int64_t> orderUs;
    std::optional<std::string> linkPreviewDigest;
    std::string text;
};

std::string canonicalPayload(const Fields& fields);

// The signed fields of a direct message: its recipient is the conversation's peer for an own
// message and `self` (this identity) for a received one.
Fields directFields(const wire::StoredMessage& m, const std::string& self);
Fields channelFields(const wire::StoredChannelMessage& m);
// The same message with another text, signed at the edit's time.
Fields editedFields(Fields fields, const std::string& text, std::int64_t editedAt);

struct Signature {
    std::string signatureBase64;
    std::string publicKeyBase64;
};

// Signed by the unlocked identity; throws CoreFailure when none is unlocked.
Signature signAsIdentity(const Fields& fields);

// Whether the signature is the signer's over the payload: the key must be the one the signer's
// peer id carries, and the signature valid for it. Never throws.
bool verify(const std::string& signerPeerId, const std::string& signatureBase64,
            const std::string& publicKeyBase64, const std::string& payload);

// The proof of a stored message, from its stored signature and fields.
wire::MessageProofV2 proofOf(const Fields& fields, const std::optional<std::string>& signatureBase64,
                             const std::optional<std::string>& publicKeyBase64,
                             std::optional<std::int64_t> editedAt);

// Channel messages read as a guest are not stored; the newest kGuestMessagesKept whose signature
// held are kept in memory, so that their proofs can be checked while the guest reads them.
inline constexpr std::size_t kGuestMessagesKept = 5000;
void rememberGuestMessage(const wire::StoredChannelMessage& message);
std::optional<wire::StoredChannelMessage> guestMessage(const std::string& serverId,
                                                       const std::string& channelId,
                                                       const std::string& messageId);

}  // namespace tarvex::corelib::proofs
