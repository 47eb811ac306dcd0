#include "archive/signed_archive.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "archive/record_json.h"
#include "base64.h"
#include "core_failure.h"
#include "core_paths.h"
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
    std::vector<std::uint8_t> bytes(kDomain.size() + payload.size());
    std::memcpy(bytes.data(), kDomain.data(), kDomain.size());
    if (!payload.empty()) std::memcpy(bytes.data() + kDomain.size(), payload.data(), payload.size());
    return bytes;
}

std::string archiveHex(std::span<const std::uint8_t> bytes) {
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    return hex;
}

bool signatureHolds(const std::string& signer, const std::string& signatureHex, const std::string& payload) {
    const auto key = publicKeyFromPeerId(signer);
    if (!key || signatureHex.size() != 2 * crypto_sign_BYTES) return false;
    std::uint8_t signature[crypto_sign_BYTES];
    if (sodium_hex2bin(signature, sizeof signature, signatureHex.data(), signatureHex.size(), nullptr,
                       nullptr, nullptr) != 0)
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

constexpr std::string_view kHashPrefix = "sha256:";

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
    std::uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    return archiveHex(digest);
}

bool safeName(const std::string& text, std::size_t maxLength, bool allowDash) {
    if (text.size() > maxLength) return false;
    return std::all_of(text.begin(), text.end(), [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               (allowDash && (c == '-' || c == '_'));
    });
}

// Places the included files of a signed archive under "archive_files/<signature>/" of the data
// folder. Names come from the signed payload but are checked all the same: only letters, digits,
// "-" and "_" name a file there, so no archive can write outside that folder.
void placeFiles(Parsed& parsed, const json& envelope, const std::string& signature) {
    auto files = parsed.data.files.items();
    const auto stored = envelope.find("files");
    const fs::path folder = CorePaths::instance().dataDir() / "archive_files" / signature.substr(0, 32);
    bool placed = false;
    for (auto& f : files) {
        const bool was = f.included;
        f.included = false;
        if (!was || !parsed.signatureValid || stored == envelope.end() || !stored->is_object()) continue;
        if (f.fileId.empty() || !safeName(f.fileId, 128, true) || !safeName(f.extension, 16, false)) continue;
        const auto it = stored->find(f.fileId);
        if (it == stored->end() || !it->is_string()) continue;
        const auto bytes = fromBase64(it->get<std::string>(), kMaxArchiveBytes);
        if (!bytes || !f.extraText || *f.extraText != std::string(kHashPrefix) + sha256Hex(*bytes)) continue;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) throw CoreFailure("cannot create " + folder.string() + ": " + ec.message());
        writeFileAtomically(folder / (f.fileId + (f.extension.empty() ? "" : "." + f.extension)), *bytes);
        f.included = placed = true;
    }
    parsed.data.files = wire::List<wire::ArchiveFileFfi>(std::move(files));
    if (placed) parsed.data.filesDir = folder.string();
}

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
        if (it == envelope.end() || !it->is_string())
            throw CoreFailure("the archive is damaged: no " + std::string(name));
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
    parsed.signatureValid =
        parsed.data.exporterPeerId == signer && signatureHolds(signer, signature, payload);
    fillVerification(parsed.data, signer, parsed.signatureValid);
    placeFiles(parsed, envelope, signature);
    return parsed;
}

}  // namespace

std::uint64_t writeSignedArchive(wire::ArchiveData archive, const fs::path& output,
                                 const std::map<std::string, std::vector<std::uint8_t>>& fileBytes) {
    archive.verification = {};
    archive.filesDir.reset();
    auto files = archive.files.items();
    json stored = json::object();
    for (auto& f : files) {
        const auto it = fileBytes.find(f.fileId);
        f.included = it != fileBytes.end();
        if (!f.included) continue;
        f.extraText = std::string(kHashPrefix) + sha256Hex(it->second);
        stored[f.fileId] = base64Of(it->second);
    }
    archive.files = wire::List<wire::ArchiveFileFfi>(std::move(files));
    const std::string payload = record_json::toJson(archive).dump();
    const auto signature = IdentityService::instance().sign(signedBytes(payload));
    json envelope = {{"format", "tarvex-archive"},
                     {"version", 1},
                     {"signer", archive.exporterPeerId},
                     {"signature", archiveHex(signature)},
                     {"payload", payload}};
    if (!stored.empty()) envelope["files"] = std::move(stored);
    const std::string text = envelope.dump();
    writeFileAtomically(output, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return text.size();
}

wire::ArchiveData readArchive(const fs::path& file) {
    return parse(file).data;
}

wire::ArchiveVerifyResult verifyArchiveFile(const fs::path& file) {
    Parsed parsed = parse(file);
    if (!parsed.signatureValid) throw CoreFailure(kTampered);
    return parsed.data.verification;
}

}  // namespace tarvex::corelib
