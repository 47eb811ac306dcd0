/*
 * Turns stored messages into one canonical string, signs and verifies that string with Ed25519
 * keys, and remembers a bounded number of guest messages. The field builders fill a Fields value
 * and canonicalPayload flattens it; signing and proofOf both go through that string. Signer and
 * checker must therefore fill the fields alike, or verification fails. The guest messages are
 * separate state with a mutex of their own.
 */
#include "messaging/message_proofs.h"

#include <sodium.h>

#include <array>
#include <deque>
#include <map>
#include <mutex>

#include "base64.h"
#include "identity/identity_service.h"
#include "identity/peer_id.h"

namespace tarvex::corelib::proofs {

namespace {

constexpr std::array<std::uint8_t, 4> kKeyHeader{0x08, 0x01, 0x12, 0x20};

std::string wrappedKeyBase64(const Ed25519PublicKey& key) {
    std::array<std::uint8_t, kKeyHeader.size() + kEd25519PublicKeyBytes> wrapped{};
    std::copy(kKeyHeader.begin(), kKeyHeader.end(), wrapped.begin());
    std::copy(key.begin(), key.end(), wrapped.begin() + kKeyHeader.size());
    return base64Of(wrapped);
}

}  // namespace

// A direct message "hi" from A to B at time 1000 with id m1 and no optional parts gives
// "tarvex-msg2:dm:B:A:1000:m1:::::hi". The text comes last, so colons inside it shift no other
// part. Changing the order or a separator would invalidate the signatures already stored.
std::string canonicalPayload(const Fields& f) {
    const auto number = [](const std::optional<std::int64_t>& n) {
        return n ? std::to_string(*n) : std::string();
    };
    return "tarvex-msg2:" + f.type + ":" + f.context + ":" + f.sender + ":" + std::to_string(f.timestampMs) +
           ":" + f.messageId + ":" + f.replyTo.value_or("") + ":" + f.fileId.value_or("") + ":" +
           number(f.orderUs) + ":" + f.linkPreviewDigest.value_or("") + ":" + f.text;
}

// Both sides arrive at the same context and sender. When A writes to B, A holds an own message
// with peer B, and B holds a received one with peer A and itself as `self`; each gives context B
// and sender A.
Fields directFields(const wire::StoredMessage& m, const std::string& self) {
    return {"dm",
            m.isOwn ? m.peerId.str() : self,
            m.isOwn ? self : m.peerId.str(),
            m.timestamp,
            m.messageId.value_or(""),
            m.replyToMid,
            m.fileId,
            std::nullopt,
            std::nullopt,
            m.text};
}

Fields channelFields(const wire::StoredChannelMessage& m) {
    return {"ch",
            m.serverId.str() + ":" + m.channelId.str(),
            m.senderId,
            m.timestamp,
            m.messageId.value_or(""),
            m.replyToMid,
            m.fileId,
            std::nullopt,
            std::nullopt,
            m.text};
}

// The id, context, sender and reply stay as they were, so the signature of an edit is bound to the
// message it changes.
Fields editedFields(Fields fields, const std::string& text, std::int64_t editedAt) {
    fields.text = text;
    fields.timestampMs = editedAt;
    return fields;
}

Signature signAsIdentity(const Fields& fields) {
    auto& identity = IdentityService::instance();
    const auto payload = canonicalPayload(fields);
    const auto signature =
        identity.sign({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
    return {base64Of(signature), wrappedKeyBase64(identity.unlockedPublicKey())};
}

bool verify(const std::string& signerPeerId, const std::string& signatureBase64,
            const std::string& publicKeyBase64, const std::string& payload) {
    const auto signerKey = publicKeyFromPeerId(signerPeerId);
    const auto signature = fromBase64(signatureBase64, crypto_sign_BYTES);
    const auto key = fromBase64(publicKeyBase64, kKeyHeader.size() + kEd25519PublicKeyBytes);
    // The exact length of the key is tested before its bytes are compared, because the comparisons
    // read all 36 of them.
    if (!signerKey || !signature || signature->size() != crypto_sign_BYTES || !key ||
        key->size() != kKeyHeader.size() + kEd25519PublicKeyBytes ||
        !std::equal(kKeyHeader.begin(), kKeyHeader.end(), key->begin()) ||
        !std::equal(signerKey->begin(), signerKey->end(), key->begin() + kKeyHeader.size()))
        return false;
    return crypto_sign_verify_detached(signature->data(),
                                       reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size(),
                                       signerKey->data()) == 0;
}

wire::MessageProofV2 proofOf(const Fields& fields, const std::optional<std::string>& signatureBase64,
                             const std::optional<std::string>& publicKeyBase64,
                             std::optional<std::int64_t> editedAt) {
    wire::MessageProofV2 proof{};
    proof.signed_ = signatureBase64.has_value() && publicKeyBase64.has_value();
    proof.payloadVersion = 2;
    proof.canonicalPayload = canonicalPayload(fields);
    // `signed_` guards the two dereferences: with only a signature or only a key, the proof counts
    // as unsigned and unverified.
    proof.verified =
        proof.signed_ && verify(fields.sender, *signatureBase64, *publicKeyBase64, proof.canonicalPayload);
    proof.text = fields.text;
    proof.timestampMs = fields.timestampMs;
    proof.editedAt = editedAt;
    proof.replyTo = fields.replyTo;
    proof.fileId = fields.fileId;
    proof.orderUs = fields.orderUs;
    proof.linkPreviewDigest = fields.linkPreviewDigest;
    proof.signatureBase64 = signatureBase64;
    proof.publicKeyBase64 = publicKeyBase64;
    return proof;
}

namespace {

// Each key in `byKey` stands exactly once in `order`; both change together under `mutex`.
struct GuestMessages {
    std::mutex mutex;
    std::map<std::string, wire::StoredChannelMessage> byKey;
    std::deque<std::string> order;  // the oldest first
};

GuestMessages& guestMessages() {
    static GuestMessages kept;
    return kept;
}

std::string guestKey(const std::string& serverId, const std::string& channelId,
                     const std::string& messageId) {
    // The separator keeps ids apart that would otherwise run together, such as "a" with "bc" and
    // "ab" with "c".
    return serverId + '\n' + channelId + '\n' + messageId;
}

}  // namespace

void rememberGuestMessage(const wire::StoredChannelMessage& message) {
    if (!message.messageId) return;
    auto& kept = guestMessages();
    const auto key = guestKey(message.serverId, message.channelId, *message.messageId);
    std::lock_guard lock(kept.mutex);
    // A message remembered again replaces its old copy but keeps its place in the queue. A second
    // entry for the key would make the first eviction remove a message that still has an entry.
    if (!kept.byKey.contains(key)) kept.order.push_back(key);
    kept.byKey[key] = message;
    while (kept.order.size() > kGuestMessagesKept) {
        kept.byKey.erase(kept.order.front());
        kept.order.pop_front();
    }
}

std::optional<wire::StoredChannelMessage> guestMessage(const std::string& serverId,
                                                       const std::string& channelId,
                                                       const std::string& messageId) {
    auto& kept = guestMessages();
    std::lock_guard lock(kept.mutex);
    const auto it = kept.byKey.find(guestKey(serverId, channelId, messageId));
    if (it == kept.byKey.end()) return std::nullopt;
    return it->second;
}

}  // namespace tarvex::corelib::proofs
