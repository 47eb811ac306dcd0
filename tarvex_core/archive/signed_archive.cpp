#include "archive/signed_archive.h"

#include <sodium.h>

#include <mutex>

#include "archive/record_json.h"
#include "core_failure.h"
#include "identity/atomic_file.h"
#include "identity/identity_service.h"
#include "identity/peer_id.h"
#include "json_depth.h"
#include "messaging/message_proofs.h"

namespace tarvex::corelib {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kMaxArchiveBytes = 256u * 1024 * 1024;
constexpr std::string_view kDomain = "tarvex-archive-v1\n";
const std::string kNotArchive = "not a Tarvex archive file";
const std::string kTampered = "the archive's signature does not verify: it may have been tampered with";

std::vector<std::uint8_t> signedBytes(const std::string& payload) {
    std::vector<std::uint8_t> bytes(kDomain.begin(), kDomain.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

std::string hexOf(std::span<const std::uint8_t> bytes) {
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    return hex;
}

bool signatureHolds(const std::string& signer, const std::string& signatureHex, const std::string& payload) {
    const auto key = publicKeyFromPeerId(signer);
    if (!key || signatureHex.size() != 2 * crypto_sign_BYTES) return false;
    std::uint8_t signature[crypto_sign_BYTES];
    if (sodium_hex2bin(signature, sizeof signature, signatureHex.data(), signatureHex.size(), nullptr, nullptr,
                       nullptr) != 0)
        return false;
    const auto bytes = signedBytes(payload);
    return crypto_sign_verify_detached(signature, bytes.data(), bytes.size(), key->data()) == 0;
}

// One archived message's own signature, over what its sender signed when it was sent (or last
// edited): true or false; absent when it carries none or was deleted.
std::optional<bool> messageSignatureValid(const wire::ArchiveData& data, const std::string& signer,
                                          const wire::ArchiveMessageFfi& m) {
    if (!m.signature || !m.publicKey || m.hiddenAt) return std::nullopt;
    proofs::Fields fields;
    if (data.kind == "dm") {
        // The user (the archive's signer) and the peer: the context is the side that received it.
        const auto peer = data.dmPeerId.value_or("");
        fields.type = "dm";
        fields.context = m.senderPeerId == peer ? signer : peer;
    } else {
        fields.type = "ch";
        fields.context = data.serverId.value_or("") + ":" + m.channelId.value_or(data.channelId.value_or(""));
    }
    fields.sender = m.senderPeerId;
    fields.timestampMs = m.timestamp;
    fields.messageId = m.messageId;
    fields.replyTo = m.replyToMid;
    fields.fileId = m.fileId;
    fields.text = m.text;
    if (m.editedAt) fields = proofs::editedFields(fields, m.text, *m.editedAt);
    try {
        return proofs::verify(m.senderPeerId, *m.signature, *m.publicKey, proofs::canonicalPayload(fields));
    } catch (const std::exception&) {
        return false;
    }
}

void fillVerification(wire::ArchiveData& data, const std::string& signer, bool signatureValid) {
    std::uint32_t verified = 0, failed = 0;
    std::vector<wire::ArchiveMessageFfi> messages = data.messages.items();
    for (auto& m : messages) {
        m.signatureValid = messageSignatureValid(data, signer, m);
        if (m.signatureValid) ++(*m.signatureValid ? verified : failed);
    }
    data.messages = wire::List<wire::ArchiveMessageFfi>(std::move(messages));
    auto& v = data.verification;
    v = {};
    v.kind = data.kind;
    v.signerPeerId = signer;
    v.signedAt = data.signedAt;
    v.messageCount = static_cast<std::uint32_t>(data.messages.items().size());
    v.signatureValid = signatureValid;
    v.verifiedCount = verified;
    v.failedCount = failed;
    v.dmPeerId = data.dmPeerId;
    v.serverId = data.serverId;
    v.channelId = data.channelId;
    v.channelName = data.channelName;
    v.serverName = data.serverName;
    v.channels = data.channels;
}

struct Parsed {
    wire::ArchiveData data;
    bool signatureValid = false;
};

Parsed parse(const fs::path& file) {
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
        bytes = readSmallFile(file, kMaxArchiveBytes);
    } catch (const CoreFailure&) {
        throw CoreFailure("cannot read the archive file (it must be smaller than 256 MB)");
    }
    if (!bytes) throw CoreFailure("the archive file does not exist");
    const json envelope = parseShallowJson(*bytes);
    if (!envelope.is_object() || envelope.value("format", json()) != "tarvex-archive")
        throw CoreFailure(kNotArchive);
    if (envelope.value("version", json()) != 1)
        throw CoreFailure("this archive was written by a newer version");
    const auto field = [&](const char* name) {
        const auto it = envelope.find(name);
        if (it == envelope.end() || !it->is_string()) throw CoreFailure("the archive is damaged: no " + std::string(name));
        return it->get<std::string>();
    };
    const std::string signer = field("signer");
    const std::string signature = field("signature");
    const std::string payload = field("payload");

    const json body = parseShallowJson(payload);
    Parsed parsed;
    try {
        parsed.data = record_json::fromJson<wire::ArchiveData>(body, "archive");
    } catch (const CoreFailure& e) {
        throw CoreFailure(std::string("the archive is damaged: ") + e.what());
    }
    parsed.data.filesDir.reset();
    parsed.signatureValid = parsed.data.exporterPeerId == signer && signatureHolds(signer, signature, payload);
    fillVerification(parsed.data, signer, parsed.signatureValid);
    return parsed;
}

}  // namespace

std::uint64_t writeSignedArchive(wire::ArchiveData archive, const fs::path& output) {
    archive.verification = {};
    archive.filesDir.reset();
    const std::string payload = record_json::toJson(archive).dump();
    const auto signature = IdentityService::instance().sign(signedBytes(payload));
    const json envelope = {{"format", "tarvex-archive"},
                           {"version", 1},
                           {"signer", archive.exporterPeerId},
                           {"signature", hexOf(signature)},
                           {"payload", payload}};
    const std::string text = envelope.dump();
    writeFileAtomically(output, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return text.size();
}

wire::ArchiveData readArchive(const fs::path& file) { return parse(file).data; }

wire::ArchiveVerifyResult verifyArchiveFile(const fs::path& file) {
    Parsed parsed = parse(file);
    if (!parsed.signatureValid) throw CoreFailure(kTampered);
    return parsed.data.verification;
}

}  // namespace tarvex::corelib
