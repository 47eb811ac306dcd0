/*
 * Seals a payload for one recipient and opens it again. `seal` encrypts the kind, body and device
 * list with the box key the two peers share, puts the ciphertext beside a readable header and
 * signs the encoding of both. Reading goes the other way: `parse` decodes and checks sizes,
 * `signatureHolds` checks the sender, `decrypt` recovers the payload. `open`, `openOwn` and
 * `verifiedHeader` each combine those steps for a different reader. The one lasting state is the
 * box key cache inside a NodeKeys, which locks for itself.
 */
#include "envelope.h"

#include <sodium.h>

#include <map>
#include <mutex>

#include "core_failure.h"
#include "identity/peer_id.h"

namespace tarvex::corelib::node {

namespace {

// 2: the sealed part also carries the sender's identity-signed device list (empty for none).
constexpr std::uint8_t kVersion = 2;

// The signed part: the header, the nonce and the ciphertext.
struct SignedPart {
    std::uint8_t version = kVersion;
    std::string sender;
    std::string recipient;
    std::uint64_t epoch = 0;
    std::uint64_t counter = 0;
    wire::Bytes messageId;
    std::int64_t sentAtMs = 0;
    wire::Bytes nonce;
    wire::Bytes ciphertext;
};

constexpr auto fieldsOf(SignedPart*) {
    using S = SignedPart;
    return std::tuple{wire::Field<S, std::uint8_t>{"version", &S::version},
                      wire::Field<S, std::string>{"sender", &S::sender},
                      wire::Field<S, std::string>{"recipient", &S::recipient},
                      wire::Field<S, std::uint64_t>{"epoch", &S::epoch},
                      wire::Field<S, std::uint64_t>{"counter", &S::counter},
                      wire::Field<S, wire::Bytes>{"messageId", &S::messageId},
                      wire::Field<S, std::int64_t>{"sentAtMs", &S::sentAtMs},
                      wire::Field<S, wire::Bytes>{"nonce", &S::nonce},
                      wire::Field<S, wire::Bytes>{"ciphertext", &S::ciphertext}};
}

// The signed part travels as encoded bytes, so the receiver verifies the very bytes that were
// signed and need not encode the fields again.
struct Sealed {
    wire::Bytes signedPart;
    wire::Bytes signature;
};

constexpr auto fieldsOf(Sealed*) {
    return std::tuple{wire::Field<Sealed, wire::Bytes>{"signedPart", &Sealed::signedPart},
                      wire::Field<Sealed, wire::Bytes>{"signature", &Sealed::signature}};
}

// What gets encrypted. Whoever forwards an envelope can read the SignedPart header but none of
// these fields.
struct Inner {
    std::string kind;
    wire::Bytes body;
    wire::Bytes deviceList;
};

constexpr auto fieldsOf(Inner*) {
    return std::tuple{wire::Field<Inner, std::string>{"kind", &Inner::kind},
                      wire::Field<Inner, wire::Bytes>{"body", &Inner::body},
                      wire::Field<Inner, wire::Bytes>{"deviceList", &Inner::deviceList}};
}

Bytes copyOf(const wire::Bytes& b) {
    return Bytes(b.data(), b.data() + b.size());
}

void ensureSodium() {
    // sodium_init returns 1 when the library is already running, so repeated calls are fine and
    // only a negative result is a failure.
    if (sodium_init() < 0) throw CoreFailure("the crypto library failed to start");
}

}  // namespace

const char* describe(OpenFailure failure) {
    switch (failure) {
        case OpenFailure::malformed:
            return "malformed envelope";
        case OpenFailure::wrongRecipient:
            return "envelope for another peer";
        case OpenFailure::badSignature:
            return "bad signature";
        case OpenFailure::undecryptable:
            return "cannot decrypt";
    }
    // Reached only by a value outside the enum; with no `default` above, compilers can warn when a
    // new failure lacks its text.
    return "unknown";
}

Bytes randomMessageId() {
    ensureSodium();
    // `parse` refuses an id of any other length, so the two sizes must change together.
    Bytes id(16);
    randombytes_buf(id.data(), id.size());
    return id;
}

std::function<std::shared_ptr<const SecretBytes>(const Ed25519PublicKey&)> NodeKeys::cachedBoxKeys(
    std::function<SecretBytes(const Ed25519PublicKey&)> compute) {
    struct Cache {
        std::mutex mutex;
        std::map<Ed25519PublicKey, std::shared_ptr<const SecretBytes>> keys;
    };
    constexpr std::size_t kMaxPeers = 4096;
    // The cache sits behind a shared_ptr because std::function needs a copyable callable and a
    // mutex is not; copies of the function therefore share one cache.
    return
        [cache = std::make_shared<Cache>(), compute = std::move(compute)](const Ed25519PublicKey& peerKey) {
            {
                std::lock_guard lock(cache->mutex);
                if (const auto it = cache->keys.find(peerKey); it != cache->keys.end()) return it->second;
            }
            // Computed outside the lock so that a slow key does not hold up other peers. Two
            // threads may both compute the same key: `emplace` keeps the first, and the second
            // caller returns its own equal copy. A throw leaves nothing cached.
            auto made = std::make_shared<const SecretBytes>(compute(peerKey));  // throws when unusable
            std::lock_guard lock(cache->mutex);
            // Keys already handed out survive the clearing, since their callers hold a shared_ptr.
            if (cache->keys.size() >= kMaxPeers) cache->keys.clear();
            cache->keys.emplace(peerKey, made);
            return made;
        };
}

NodeKeys NodeKeys::of(IdentityKeyPair keys) {
    // Both functions below share this one key pair, which lives until the last copy of either is
    // gone.
    auto shared = std::make_shared<IdentityKeyPair>(std::move(keys));
    return {shared->peerId(),
            [shared](std::span<const std::uint8_t> message) {
                std::array<std::uint8_t, crypto_sign_BYTES> signature{};
                crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                                     shared->secretKey().data());
                return signature;
            },
            cachedBoxKeys([shared](const Ed25519PublicKey& peerKey) { return shared->boxKeyWith(peerKey); })};
}

Bytes seal(const IdentityKeyPair& sender, const EnvelopeHeader& header, const std::string& kind,
           const Bytes& body, const Bytes& deviceList) {
    // Builds a new NodeKeys, and with it an empty cache, on each call; a caller with many
    // envelopes does better to keep one NodeKeys.
    return seal(NodeKeys::of(sender), header, kind, body, deviceList);
}

OpenResult open(const IdentityKeyPair& self, const Bytes& sealed) {
    return open(NodeKeys::of(self), sealed);
}

Bytes seal(const NodeKeys& sender, const EnvelopeHeader& header, const std::string& kind, const Bytes& body,
           const Bytes& deviceList) {
    ensureSodium();
    const auto recipientKey = publicKeyFromPeerId(header.recipient);
    if (!recipientKey) throw CoreFailure("not a peer id: " + header.recipient);
    std::shared_ptr<const SecretBytes> shared;
    try {
        // The peer id may decode to a key and still be unusable for the exchange; both cases reach
        // the caller as the same error.
        shared = sender.boxKeyWith(*recipientKey);
    } catch (const CoreFailure&) {
        throw CoreFailure("not a peer id: " + header.recipient);
    }

    const Bytes plain = wire::toBytes(Inner{kind, wire::Bytes(body), wire::Bytes(deviceList)});
    // The box key is the same for every envelope between two peers, in both directions, so each
    // one needs a fresh nonce: reusing one would break the encryption.
    Bytes nonce(crypto_box_NONCEBYTES);
    randombytes_buf(nonce.data(), nonce.size());
    // The authentication tag adds 16 bytes: 100 bytes of plain text become 116.
    Bytes cipher(plain.size() + crypto_box_MACBYTES);
    if (crypto_box_easy_afternm(cipher.data(), plain.data(), plain.size(), nonce.data(), shared->data()) != 0)
        throw CoreFailure("cannot encrypt to " + header.recipient);

    // The header is taken as given. `header.sender` must be the peer id of the signing key, or
    // `signatureHolds` fails at the receiver.
    SignedPart part{kVersion,
                    header.sender,
                    header.recipient,
                    header.epoch,
                    header.counter,
                    header.messageId,
                    header.sentAtMs,
                    wire::Bytes(std::move(nonce)),
                    wire::Bytes(std::move(cipher))};
    const Bytes signedBytes = wire::toBytes(part);
    const auto signature = sender.sign(signedBytes);
    return wire::toBytes(
        Sealed{wire::Bytes(signedBytes), wire::Bytes(Bytes(signature.begin(), signature.end()))});
}

namespace {

// True means well formed, not genuine: the sender is still unproven. The signature length is
// settled here, which `signatureHolds` relies on because libsodium takes no length for it.
bool parse(const Bytes& sealedBytes, Sealed& sealed, SignedPart& part) {
    try {
        sealed = wire::fromBytes<Sealed>(sealedBytes);
        part = wire::fromBytes<SignedPart>(copyOf(sealed.signedPart));
    } catch (const wire::WireError&) {
        return false;
    }
    return part.version == kVersion && part.messageId.size() == 16 &&
           part.nonce.size() == crypto_box_NONCEBYTES && sealed.signature.size() == crypto_sign_BYTES;
}

bool signatureHolds(const Sealed& sealed, const SignedPart& part) {
    const auto senderKey = publicKeyFromPeerId(part.sender);
    return senderKey && crypto_sign_verify_detached(sealed.signature.data(), sealed.signedPart.data(),
                                                    sealed.signedPart.size(), senderKey->data()) == 0;
}

EnvelopeHeader headerOf(const SignedPart& part) {
    return {part.sender, part.recipient, part.epoch, part.counter, copyOf(part.messageId), part.sentAtMs};
}

}  // namespace

std::optional<EnvelopeHeader> verifiedHeader(const Bytes& sealedBytes) {
    ensureSodium();
    Sealed sealed;
    SignedPart part;
    // The recipient is not compared with anyone and no own key is needed, so this works for
    // envelopes addressed to others.
    if (!parse(sealedBytes, sealed, part) || !signatureHolds(sealed, part)) return std::nullopt;
    return headerOf(part);
}

namespace {

// Decrypts the part with the box key this node shares with `other`.
OpenResult decrypt(const NodeKeys& self, const SignedPart& part, const std::string& other) {
    OpenResult result;
    // Set up front so that each early return reports it. It also stays set on success, so look at
    // `envelope` before `failure`.
    result.failure = OpenFailure::undecryptable;
    // Without this check the subtraction below would wrap: 10 - 16 as an unsigned size is a huge
    // allocation.
    if (part.ciphertext.size() < crypto_box_MACBYTES) return result;
    const auto otherKey = publicKeyFromPeerId(other);
    if (!otherKey) return result;
    std::shared_ptr<const SecretBytes> shared;
    try {
        shared = self.boxKeyWith(*otherKey);
    } catch (const CoreFailure&) {
        return result;
    }
    Bytes plain(part.ciphertext.size() - crypto_box_MACBYTES);
    const int rc = crypto_box_open_easy_afternm(plain.data(), part.ciphertext.data(), part.ciphertext.size(),
                                                part.nonce.data(), shared->data());
    if (rc != 0) return result;
    Inner inner;
    try {
        inner = wire::fromBytes<Inner>(plain);
    } catch (const wire::WireError&) {
        // The decryption held but the content did not decode, so the sender sealed something this
        // format does not know.
        result.failure = OpenFailure::malformed;
        return result;
    }
    result.envelope =
        OpenedEnvelope{headerOf(part), std::move(inner.kind), copyOf(inner.body), copyOf(inner.deviceList)};
    return result;
}

}  // namespace

OpenResult open(const NodeKeys& self, const Bytes& sealedBytes) {
    ensureSodium();
    OpenResult result;
    Sealed sealed;
    SignedPart part;
    // A fresh OpenResult already says `malformed`.
    if (!parse(sealedBytes, sealed, part)) return result;
    // Comparing ids is cheap, so envelopes for others are turned away before the costlier
    // signature check.
    if (part.recipient != self.peerId) {
        result.failure = OpenFailure::wrongRecipient;
        return result;
    }
    if (!signatureHolds(sealed, part)) {
        result.failure = OpenFailure::badSignature;
        return result;
    }
    // The device list comes back as plain bytes; its own signatures are the business of
    // `DeviceList::verify`.
    return decrypt(self, part, part.sender);
}

std::optional<OpenedEnvelope> openOwn(const NodeKeys& self, const Bytes& sealedBytes) {
    ensureSodium();
    Sealed sealed;
    SignedPart part;
    if (!parse(sealedBytes, sealed, part) || part.sender != self.peerId) return std::nullopt;
    // The other side is the recipient here, where `open` passes the sender. The failure reason is
    // dropped, so every failure looks alike to the caller.
    return decrypt(self, part, part.recipient).envelope;
}

}  // namespace tarvex::corelib::node
