// The file of a channel message as a history page carries it: the header its post announced,
// for a member who joined after the post and so never got the "file-header".

#include <algorithm>

#include "core_clock.h"
#include "core_failure.h"
#include "debug_log.h"
#include "files/file_transfer.h"
#include "messaging/payload_json.h"
#include "store/message_store.h"
#include "store/store_registry.h"
#include "vault/vault_files.h"

namespace tarvex::corelib {

namespace {

using messaging::payload::optionalTextField;
using nlohmann::json;

// A negative, fractional or quoted number counts as absent, so a caller's one test covers both a
// missing and a mistyped field.
std::optional<std::uint64_t> unsignedField(const json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

// A value above 32 bits is dropped instead of narrowed: 4294967296 would otherwise be stored as 0.
std::optional<std::uint32_t> dimension(const json& j, const char* key) {
    const auto n = unsignedField(j, key);
    return n && *n <= UINT32_MAX ? std::optional(static_cast<std::uint32_t>(*n)) : std::nullopt;
}

// Uppercase hex digits are refused, so an accepted digest has a single spelling.
bool isHexDigest(const std::string& s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

// A file recorded under another context than a channel yields no header, so a history page cannot
// carry it even if its id is asked for.
std::optional<json> FileTransfer::historyHeaderOf(const std::string& fileId) {
    auto& store = *StoreRegistry::instance().messages();
    const auto record = store.fileMetadata(fileId);
    if (!record || record->contextType != "channel") return std::nullopt;
    return postHeader(*record, record->totalChunks, store.announcedSha256(fileId));
}

// The test of message.fileId is what lets recordHistoryHeader dereference it unchecked. Only a
// CoreFailure becomes false here; another exception type passes on to the caller.
bool FileTransfer::recordFromHistory(const json& h, const wire::StoredChannelMessage& message) {
    if (!message.fileId || !h.is_object()) return false;
    try {
        return recordHistoryHeader(h, message);
    } catch (const CoreFailure& e) {
        logs::file.write(message.fileId->str() + ": the file of a history page is not recorded: " + e.what());
        return false;
    }
}

// The checks come before saveFile, so a refused header leaves no record behind. The header comes
// from the member who supplied the page, while the message supplies the ids, author and time that
// are stored.
bool FileTransfer::recordHistoryHeader(const json& h, const wire::StoredChannelMessage& message) {
    const std::string fileId = message.fileId->str();
    const std::string serverId = message.serverId.str(), channelId = message.channelId.str();
    const auto skip = [&](const char* why) {
        logs::file.write(fileId + ": the file of a history page is not recorded: " + why);
        return false;
    };
    // A header without an "id" is refused here too, because an empty optional never equals a
    // string.
    if (!isPlainId(fileId) || optionalTextField(h, "id") != fileId) return skip("another file's header");
    auto& store = *StoreRegistry::instance().messages();
    if (store.fileMetadata(fileId)) return false;  // recorded already: its post's header came
    const auto size = unsignedField(h, "size");
    const auto chunks = unsignedField(h, "chunks");
    const auto sha256 = optionalTextField(h, "sha256");
    const auto name = optionalTextField(h, "name");
    const auto shareRoot = optionalTextField(h, "shareRoot");
    const auto shareKey = optionalTextField(h, "shareKey");
    // Either share field alone makes this a content share, which must then announce zero chunks.
    const bool withBytes = !shareRoot && !shareKey;
    if (!size || !chunks || !name || (sha256 && !isHexDigest(*sha256))) return skip("malformed");
    // With bytes, the chunk count must be the one the size gives and the size at most 34 MiB
    // (35651584 bytes). A share skips that size limit.
    if (withBytes ? (*chunks != chunked::chunksOf(*size) || *size > kMaxFileBytes) : *chunks != 0)
        return skip("malformed");
    if (optionalTextField(h, "server") != serverId || optionalTextField(h, "channel") != channelId)
        return skip("the header names another channel");

    wire::StoredFileInfo f{};
    f.fileId = fileId;
    // A name that is too long or holds a backslash is replaced whole, not shortened; other names
    // go through safeName.
    f.fileName = name->size() > kMaxNameBytes || name->find('\\') != std::string::npos
                     ? std::string("file")
                     : vault::safeName(*name);
    const auto dot = f.fileName.rfind('.');
    // Only the part after the last dot counts: "a.tar.gz" gives "gz", and a name without a dot
    // gives an empty extension.
    f.extension = dot == std::string::npos ? std::string() : f.fileName.substr(dot + 1);
    f.sizeBytes = *size;
    const auto image = h.find("image");
    f.isImage = image != h.end() && image->is_boolean() && image->get<bool>();
    f.width = dimension(h, "width");
    f.height = dimension(h, "height");
    f.messageId = message.messageId ? message.messageId->str() : fileId;
    f.senderId = message.senderId.str();  // the post's author, whoever handed the page on
    f.createdAt = message.timestamp;
    f.contextType = "channel";
    f.contextId = serverId + ":" + channelId;
    if (const auto thumb = h.find("videoThumb"); thumb != h.end() && thumb->is_object())
        f.videoThumb = videoThumbFromJson(thumb->dump());
    f.shareRootHash = shareRoot;
    f.shareKeyHex = shareKey;
    // The limit is doubled because the poster is text here: 16384 bytes take 21848 characters in
    // base64. A larger poster is left out, and the file is still recorded.
    if (const auto poster = optionalTextField(h, "thumb"); poster && poster->size() <= 2 * kMaxPosterBytes)
        f.thumbB64 = poster;
    // The narrowing loses nothing: the count is 0 for a share, or was matched above against a size
    // of at most 34 MiB.
    f.totalChunks = static_cast<std::uint32_t>(*chunks);
    f.chunksReceived = 0;
    store.saveFile(f);
    // The digest is kept apart from the record; historyHeaderOf reads it back when this device
    // hands the page's header on.
    if (sha256) store.setAnnouncedSha256(fileId, *sha256);
    return true;
}

}  // namespace tarvex::corelib
