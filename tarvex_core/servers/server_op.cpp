/*
 * Turns operations into the bytes that are signed, the hash that names them and the JSON payload
 * that members exchange. signedBytes is the base of the first two: verify checks the signature
 * over it, and hash adds the signature to it. A change to its field order or format therefore
 * breaks the signatures and hashes already stored. encodeOps and decodeOps carry the fields
 * without checking signatures, so a decoded operation still has to pass verify.
 */
#include "servers/server_op.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "identity/peer_id.h"
#include "json_depth.h"

namespace tarvex::corelib {

namespace {

// Signed as the first field, so a signature made with the same key for another purpose does not
// pass as an operation.
constexpr std::string_view kDomain = "tarvex-server-op/1";
// A batch carries at most a server's whole log; this bounds what one payload may make us parse.
constexpr std::size_t kMaxPayloadBytes = 64 * 1024 * 1024;

// The length goes first, four bytes with the lowest first (300 becomes 2c 01 00 00), so ab
// followed by c and a followed by bc give different bytes.
void appendField(std::vector<std::uint8_t>& out, std::string_view field) {
    const auto size = static_cast<std::uint32_t>(field.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
    out.insert(out.end(), field.begin(), field.end());
}

}  // namespace

std::vector<std::uint8_t> ServerOp::signedBytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(kDomain.size() + serverId.size() + author.size() + kind.size() + body.size() + 64);
    for (const std::string_view field : {kDomain, std::string_view(serverId), std::string_view(author)})
        appendField(out, field);
    appendField(out, std::to_string(seq));
    appendField(out, std::to_string(lamport));
    appendField(out, kind);
    appendField(out, body);
    // Operations without a lane keep the bytes they were signed with.
    if (!lane.empty()) appendField(out, lane);
    return out;
}

std::string ServerOp::hash() const {
    auto bytes = signedBytes();
    bytes.insert(bytes.end(), signature.begin(), signature.end());
    return blake2bHex(bytes);
}

bool ServerOp::verify() const {
    // The libsodium call reads a fixed number of signature bytes, so a shorter vector would be
    // read past its end.
    if (signature.size() != crypto_sign_BYTES) return false;
    const auto key = publicKeyFromPeerId(author);
    if (!key) return false;
    const auto bytes = signedBytes();
    return crypto_sign_verify_detached(signature.data(), bytes.data(), bytes.size(), key->data()) == 0;
}

bool logOrderLess(const ServerOp& a, const ServerOp& b) {
    if (a.lamport != b.lamport) return a.lamport < b.lamport;
    if (a.author != b.author) return a.author < b.author;
    // Hashing is left for the tie, which two lanes of one author can reach by using the same time.
    return a.hash() < b.hash();
}

std::vector<std::uint8_t> encodeOps(const std::vector<ServerOp>& ops) {
    auto list = nlohmann::json::array();
    for (const auto& op : ops) {
        // The body travels as a JSON string, not as nested JSON, so the exact text that was signed
        // comes back.
        nlohmann::json item{{"server", op.serverId},     {"author", op.author}, {"seq", op.seq},
                            {"lamport", op.lamport},     {"kind", op.kind},     {"body", op.body},
                            {"sig", toHex(op.signature)}};
        if (!op.lane.empty()) item["lane"] = op.lane;
        list.push_back(std::move(item));
    }
    const auto text = nlohmann::json{{"ops", std::move(list)}}.dump();
    return {text.begin(), text.end()};
}

std::vector<ServerOp> decodeOps(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxPayloadBytes) throw CoreFailure("server operations payload too large");
    const auto json = parseShallowJson(bytes);
    if (!json.is_object() || !json.contains("ops") || !json["ops"].is_array())
        throw CoreFailure("malformed server operations payload");
    std::vector<ServerOp> ops;
    for (const auto& item : json["ops"]) {
        // One bad item rejects the whole payload. fromHex throws CoreFailure itself, which this
        // catch lets through.
        try {
            ops.push_back({item.at("server").get<std::string>(), item.at("author").get<std::string>(),
                           item.at("seq").get<std::uint64_t>(), item.at("lamport").get<std::uint64_t>(),
                           item.at("kind").get<std::string>(), item.at("body").get<std::string>(),
                           fromHex(item.at("sig").get<std::string>()), item.value("lane", std::string())});
        } catch (const nlohmann::json::exception&) {
            throw CoreFailure("malformed server operation");
        }
    }
    return ops;
}

std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const auto byte : bytes) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 15]);
    }
    return out;
}

std::vector<std::uint8_t> fromHex(const std::string& text) {
    // Upper-case digits are refused, so bytes have a single hex form, the one toHex writes.
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) throw CoreFailure("malformed hex text");
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) throw CoreFailure("malformed hex text");
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return out;
}

std::string blake2bHex(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 32> digest{};
    // The null key makes the hash unkeyed; 32 bytes of digest give 64 hex digits.
    crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
    return toHex(digest);
}

}  // namespace tarvex::corelib
