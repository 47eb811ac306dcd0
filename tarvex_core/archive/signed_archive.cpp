#include "archive/signed_archive.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>

#include "archive/record_json.h"
#include "base64.h"
#include "core_failure.h"
#include "core_paths.h"
#include "debug_log.h"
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

// The kinds of file a conversation's archive may carry: pictures, video, sound and plain
// documents. Anything else (programs, scripts, shortcuts) is listed without its bytes.
bool archivedFileKind(std::string extension) {
    static const std::set<std::string> kKinds = {
        "png", "jpg", "jpeg", "gif", "webp", "bmp", "avif", "heic", "heif", "tif", "tiff", "mp4", "webm",
        "mov", "mkv", "m4v",  "mp3", "ogg",  "oga", "opus", "wav",  "flac", "m4a", "aac",  "txt", "pdf"};
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return kKinds.contains(extension);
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
        if (!f.extension.empty() && !archivedFileKind(f.extension)) {
            logs::core.write("left out the archived file " + f.fileId +
                             ": no kind of file an archive carries (." + f.extension + ")");
            continue;
        }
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

// Parsed, a text of many small values takes many times its size in memory (an archive of 256 MB
// of empty lists would take some 5 GB): an archive whose parsed form would take more than this many
// times its file's size, with a megabyte to spare, is refused before anything is parsed.
constexpr std::size_t kParsedBytesPerFileByte = 4;
constexpr std::size_t kParsedSpareBytes = 1 << 20;

void requireParsableWithin(std::string_view text, std::size_t fileBytes) {
    const auto needed = parsedJsonBytes(text);
    if (needed <= kParsedBytesPerFileByte * fileBytes + kParsedSpareBytes) return;
    const auto mb = [](std::size_t n) { return std::to_string((n + (1 << 20) - 1) >> 20); };
    throw CoreFailure(
        "the archive cannot be read: it is made of too many small values (reading it would take " +
        mb(needed) + " MB of memory for a file of " + mb(fileBytes) + " MB)");
}

// Each text member "payload" of the envelope (the parse keeps the last of several), unescaped and
// handed to `check`, read straight from the file's bytes without parsing the envelope, which would
// hold the payload twice more while it reads it. A file that is no such object is left to the
// parse that follows, which says what is wrong with it.
void forEachPayloadIn(std::string_view text, const std::function<void(const std::string&)>& check) {
    std::size_t i = 0;
    const auto skipSpace = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
            ++i;
    };
    // The text starting at i, unescaped (a \u escape as one character: only its size counts here).
    const auto readText = [&]() -> std::optional<std::string> {
        if (i >= text.size() || text[i] != '"') return std::nullopt;
        auto end = i + 1;
        while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
        std::string out;
        out.reserve(std::min(end, text.size()) - i);
        for (++i; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] != '\\') {
                out += text[i];
            } else if (++i < text.size()) {
                const char e = text[i];
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
                if (e == 'u') i += 4;
            }
        }
        if (i >= text.size()) return std::nullopt;
        ++i;
        return out;
    };
    // Past one value of any kind: a text, an object or array (texts inside skipped whole), a scalar.
    const auto skipValue = [&] {
        std::size_t depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                for (++i; i < text.size() && text[i] != '"'; ++i)
                    if (text[i] == '\\') ++i;
                ++i;
                if (depth == 0) return;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0) return;
                if (--depth == 0) {
                    ++i;
                    return;
                }
            } else if (c == ',' && depth == 0) {
                return;
            }
            ++i;
        }
    };
    skipSpace();
    if (i >= text.size() || text[i] != '{') return;
    ++i;
    for (;;) {
        skipSpace();
        const auto key = readText();
        skipSpace();
        if (!key || i >= text.size() || text[i] != ':') return;
        ++i;
        skipSpace();
        if (*key == "payload" && i < text.size() && text[i] == '"') {
            const auto payload = readText();
            if (!payload) return;
            check(*payload);
        } else {
            skipValue();
        }
        skipSpace();
        if (i >= text.size() || text[i] != ',') return;
        ++i;
    }
}

Parsed parse(const fs::path& file) {
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
        bytes = readSmallFile(file, kMaxArchiveBytes);
    } catch (const CoreFailure&) {
        throw CoreFailure("cannot read the archive file (it must be smaller than 256 MB)");
    }
    if (!bytes) throw CoreFailure("the archive file does not exist");
    const auto fileBytes = bytes->size();
    const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), fileBytes);
    requireParsableWithin(raw, fileBytes);
    forEachPayloadIn(raw, [&](const std::string& payload) { requireParsableWithin(payload, fileBytes); });
    const json envelope = parseShallowJson(*bytes);
    bytes.reset();
    if (!envelope.is_object() || envelope.value("format", json()) != "tarvex-archive")
        throw CoreFailure(kNotArchive);
    if (envelope.value("version", json()) != 1)
        throw CoreFailure("this archive was written by a newer version");
    const auto field = [&](const char* name) -> const std::string& {
        const auto it = envelope.find(name);
        if (it == envelope.end() || !it->is_string())
            throw CoreFailure("the archive is damaged: no " + std::string(name));
        return it->get_ref<const std::string&>();
    };
    const std::string signer = field("signer");
    const std::string signature = field("signature");
    const auto& payload = field("payload");  // not copied: as large as the file

    Parsed parsed;
    try {
        parsed.data = record_json::fromJson<wire::ArchiveData>(parseShallowJson(payload), "archive");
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
    return parse(file).data.verification;
}

}  // namespace tarvex::corelib
