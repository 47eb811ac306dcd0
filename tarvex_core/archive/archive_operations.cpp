// The archive operations: signed exports of a direct conversation, a channel or a server from the
// message store, reading and verifying archive files, and the server shard bundles.
//
// Every file a message refers to and the store has a record of is listed; which of them carry
// their bytes is the file mode's: "full" every complete file (while the archive stays readable),
// "images_only" complete images up to kMaxImageBytes, "placeholder" none.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <map>

#include "archive/server_shards.h"
#include "archive/signed_archive.h"
#include "dispatcher.h"
#include "identity/atomic_file.h"
#include "identity/identity_service.h"
#include "media_library/server_access.h"
#include "services/services.h"
#include "store/store_registry.h"
#include "core_clock.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

// Each export calls this first, so an unknown mode fails before the store is read or a file
// written. The quoted mode is cut to 40 bytes to keep the error short whatever was passed.
void checkFileMode(const std::string& mode) {
    if (mode != "full" && mode != "images_only" && mode != "placeholder")
        throw CoreFailure("unknown file mode: " + mode.substr(0, 40));
}

// The limit is inclusive and counts only for "images_only"; in "full" mode a single file is
// bounded by the total alone.
constexpr std::uint64_t kMaxImageBytes = 10u * 1024 * 1024;
// What the bytes of all files may take: the archive, in Base64, stays under what a reader takes.
constexpr std::uint64_t kMaxIncludedBytes = 160u * 1024 * 1024;

// Lists the files the archive's messages refer to and writes it with the bytes the mode takes.
std::uint64_t writeWithFiles(wire::ArchiveData archive, const std::string& output, const std::string& mode) {
    auto store = StoreRegistry::instance().messages();
    std::map<std::string, std::string> onDisk;
    // Only complete files get a path here. A file with a record but no entry in this map is still
    // listed, just without bytes.
    for (const auto& f : store->completeFiles()) onDisk[f.fileId] = f.diskPath;
    std::vector<wire::ArchiveFileFfi> files;
    std::map<std::string, std::vector<std::uint8_t>> bytes;
    std::uint64_t included = 0;
    for (const auto& m : archive.messages.items()) {
        // A file that several messages refer to is listed once, at the place of its first
        // reference.
        if (!m.fileId ||
            std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.fileId == *m.fileId; }))
            continue;
        const auto info = store->fileMetadata(*m.fileId);
        if (!info) continue;
        // Listed before its bytes are considered, so a file left out by the mode, the limits or a
        // failed read still keeps its name, type and size in the archive.
        files.push_back({info->fileId, info->fileName, info->extension, info->mimeType, info->sizeBytes,
                         info->isImage, info->width, info->height, std::nullopt, false});
        const auto path = onDisk.find(info->fileId);
        const bool wanted =
            mode == "full" || (mode == "images_only" && info->isImage && info->sizeBytes <= kMaxImageBytes);
        // A file that would pass the total is skipped, but the loop goes on, so a later, smaller
        // one may still fit: with 150 MiB taken, a 20 MiB file is left out and a 5 MiB file after
        // it is read.
        if (!wanted || path == onDisk.end() || included + info->sizeBytes > kMaxIncludedBytes) continue;
        try {
            // The recorded size may be out of date, so the read is limited to what is left of the
            // total, and the size really read is what gets counted.
            auto read = readSmallFile(path->second, static_cast<std::size_t>(kMaxIncludedBytes - included));
            if (!read) continue;
            included += read->size();
            bytes.emplace(info->fileId, std::move(*read));
        } catch (const CoreFailure&) {
            // Gone or grown since it was recorded: listed without its bytes.
        }
    }
    archive.files = wire::List<wire::ArchiveFileFfi>(std::move(files));
    return writeSignedArchive(std::move(archive), output, bytes);
}

// What one stored message contributes, in either kind of conversation.
struct Source {
    std::string messageId;
    std::string sender;
    // This pointer and the two below point into the stored rows, which have to stay alive and
    // unmoved until addMessages has copied from them. The callers do so by keeping their loaded
    // messages in a local for the whole call.
    const wire::SharedText* text;
    std::int64_t timestamp;
    const std::optional<wire::SharedText>* signature;
    const std::optional<wire::SharedText>* publicKey;
    std::optional<std::int64_t> editedAt, hiddenAt;
    std::optional<std::string> replyToMid, fileId, channelId;
};

// A message stored without an id gets one from its row: row 42 becomes "local-42". The same string
// is then used to look up its reactions and edits.
std::string idOf(const std::optional<wire::SharedText>& messageId, std::int64_t rowId) {
    return messageId ? messageId->str() : "local-" + std::to_string(rowId);
}

// Adds the messages with their reactions, edits and keys to the archive.
void addMessages(wire::ArchiveData& archive, const std::vector<Source>& sources) {
    std::vector<std::string> ids;
    for (const auto& s : sources) ids.push_back(s.messageId);
    auto store = StoreRegistry::instance().messages();
    std::map<std::string, std::vector<wire::ArchiveReactionFfi>> reactions;
    // Loaded for all ids in one call and grouped by message, so each message below can pick out
    // its own.
    for (const auto& r : store->loadReactions(ids))
        reactions[r.messageId].push_back({r.emoji, r.peerId, r.createdAt, std::nullopt, std::nullopt});

    // Works on copies of the archive's lists and puts them back at the end. What is already there
    // is kept, which lets a server export call this once per channel and gather everything in one
    // archive.
    auto messages = archive.messages.items();
    auto keys = archive.publicKeys.items();
    for (const auto& s : sources) {
        // The map's operator[] gives an empty list for a message without reactions.
        messages.push_back({s.messageId, s.sender, *s.text, s.timestamp, *s.signature, *s.publicKey,
                            s.editedAt, s.hiddenAt, s.replyToMid, s.fileId, s.channelId,
                            wire::List<wire::ArchiveReactionFfi>(reactions[s.messageId]), std::nullopt});
        // The first key met for a sender is the one listed, also across channels, as the list
        // starts with the keys gathered earlier. A different key on a later message is not added
        // here, but stays on that message.
        if (*s.publicKey &&
            std::none_of(keys.begin(), keys.end(), [&](const auto& k) { return k.peerId == s.sender; }))
            keys.push_back({s.sender, **s.publicKey});
    }
    auto edits = archive.edits.items();
    for (const auto& e : store->loadMessageEdits(ids))
        edits.push_back({e.messageId, e.oldText, e.newText, e.editedAt, e.signature, e.publicKey,
                         e.prevSignature, e.prevPublicKey, e.prevTimestamp});
    archive.messages = wire::List<wire::ArchiveMessageFfi>(std::move(messages));
    archive.publicKeys = wire::List<wire::ArchivePubKeyFfi>(std::move(keys));
    archive.edits = wire::List<wire::ArchiveEditFfi>(std::move(edits));
}

// Returns how many messages were added, which the callers use as a test for emptiness or as the
// channel's count. The tag is for server archives, where messages of several channels share one
// list and each has to name its own; a channel archive names its channel once, at the top.
std::uint32_t addChannel(wire::ArchiveData& archive, const std::string& serverId,
                         const std::string& channelId, bool tagChannel) {
    const auto stored = StoreRegistry::instance().messages()->loadAllChannelMessages(serverId, channelId);
    std::vector<Source> sources;
    for (const auto& m : stored)
        sources.push_back({idOf(m.messageId, m.id), m.senderId, &m.text, m.timestamp, &m.signature,
                           &m.publicKey, m.editedAt, m.hiddenAt, m.replyToMid, m.fileId,
                           tagChannel ? std::optional(channelId) : std::nullopt});
    addMessages(archive, sources);
    return static_cast<std::uint32_t>(stored.size());
}

wire::ArchiveData newArchive(std::string kind) {
    wire::ArchiveData archive{};
    archive.kind = std::move(kind);
    archive.exporterPeerId = IdentityService::instance().unlockedPeerId();
    // Taken when the archive is begun, before messages are gathered and files read, so it is
    // slightly earlier than the writing.
    archive.signedAt = nowMs();
    return archive;
}

std::vector<wire::ArchiveChannelInfoFfi> channelsOf(const std::string& text) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an array.
    // Broken JSON and JSON of the wrong shape therefore end in the same error.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    const std::string bad = "the channels must be a JSON array of objects with channel_id and channel_name";
    if (!j.is_array()) throw CoreFailure(bad);
    std::vector<wire::ArchiveChannelInfoFfi> channels;
    for (const auto& c : j) {
        // The object test has to come first, because value() throws on anything else. A missing
        // key yields null, which fails the string test just as a value of the wrong type does. An
        // empty array passes and gives no channels.
        if (!c.is_object() || !c.value("channel_id", nlohmann::json()).is_string() ||
            !c.value("channel_name", nlohmann::json()).is_string())
            throw CoreFailure(bad);
        // The count starts at zero and is filled in by the server export once the channel's
        // messages are loaded.
        channels.push_back({c["channel_id"].get<std::string>(), c["channel_name"].get<std::string>(), 0});
    }
    return channels;
}

}  // namespace

void registerArchiveOperations(Dispatcher& dispatcher) {
    dispatcher.serve<ops::ExportDmArchive>([](const ops::ExportDmArchive::Args& a) {
        checkFileMode(a.fileMode);
        auto archive = newArchive("dm");
        const auto stored = StoreRegistry::instance().messages()->loadAllDmMessages(a.peerId);
        // Thrown before anything is written, so an export with nothing in it leaves no output
        // file.
        if (stored.empty()) throw CoreFailure("no messages with that peer are stored");
        archive.dmPeerId = a.peerId;
        std::vector<Source> sources;
        // The user's own messages are put under the exporter's peer id and the others under the
        // row's peer, so that each side of the conversation has its own sender.
        for (const auto& m : stored)
            sources.push_back({idOf(m.messageId, m.id), m.isOwn ? archive.exporterPeerId : m.peerId.str(),
                               &m.text, m.timestamp, &m.signature, &m.publicKey, m.editedAt, m.hiddenAt,
                               m.replyToMid, m.fileId, std::nullopt});
        addMessages(archive, sources);
        return writeWithFiles(std::move(archive), a.outputPath, a.fileMode);
    });
    dispatcher.serve<ops::ExportChannelArchive>([](const ops::ExportChannelArchive::Args& a) {
        checkFileMode(a.fileMode);
        auto archive = newArchive("channel");
        archive.serverId = a.serverId;
        archive.channelId = a.channelId;
        archive.channelName = a.channelName;
        // This call also fills the archive; the count only decides whether there is anything to
        // write.
        if (addChannel(archive, a.serverId, a.channelId, false) == 0)
            throw CoreFailure("no messages of that channel are stored");
        return writeWithFiles(std::move(archive), a.outputPath, a.fileMode);
    });
    dispatcher.serve<ops::ExportServerArchive>([](const ops::ExportServerArchive::Args& a) {
        checkFileMode(a.fileMode);
        // Parsed before the archive is begun, so a malformed list fails before any messages are
        // loaded.
        auto channels = channelsOf(a.channelsJson);
        auto archive = newArchive("server");
        archive.serverId = a.serverId;
        archive.serverName = a.serverName;
        // Taken by reference because the count is written back into the list. A channel without
        // messages stays listed with a count of zero, unlike in the single channel export, where
        // that is an error.
        for (auto& c : channels) c.extraCount = addChannel(archive, a.serverId, c.channelId, true);
        archive.channels = wire::List<wire::ArchiveChannelInfoFfi>(std::move(channels));
        return writeWithFiles(std::move(archive), a.outputPath, a.fileMode);
    });
    dispatcher.serve<ops::LoadArchive>(
        [](const ops::LoadArchive::Args& a) { return readArchive(a.archivePath); });
    dispatcher.serve<ops::VerifyArchive>(
        [](const ops::VerifyArchive::Args& a) { return verifyArchiveFile(a.archivePath); });

    dispatcher.serve<ops::ExportServerShards>([](const ops::ExportServerShards::Args& a) {
        // The result is not used, so this check can stop the export only by throwing, and it has
        // to run before the bundle is made.
        requireServer(a.serverId, false);
        return exportServerShardBundle(a.serverId, a.outputPath);
    });
    // Only the path is passed on, so which server the shards belong to has to come from the bundle
    // itself.
    dispatcher.serve<ops::ImportServerShards>(
        [](const ops::ImportServerShards::Args& a) { return importServerShardBundle(a.bundlePath); });
}

}  // namespace tarvex::corelib
