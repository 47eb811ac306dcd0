/*
 * Turns what the core's storage calls return, and what an imported archive carries, into the
 * records of the archive screens. The loaders are coroutines that await the core; those for stored
 * messages go through one template that gathers message and file ids, fetches reactions and files
 * for them, and joins everything in memory. Failed reaction or file lookups only leave those parts
 * out, while errors from the listing, counting, message, edit and vault calls reach whoever awaits
 * the loader. The two convert functions at the end wait for nothing, because an archive already
 * holds its reactions, files and edits.
 */
#include "archive_loaders.h"

#include <QDir>
#include <algorithm>
#include <QFileInfo>
#include <set>

#include "bridge/api/crdt.h"
#include "bridge/api/storage.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

// The fields the store's and the archive's file records share.
template <typename Record>
FileAttachment attachmentBase(const Record& info) {
    FileAttachment file;
    file.fileId = q(info.fileId);
    file.fileName = q(info.fileName);
    file.extension = q(info.extension);
    file.size = info.sizeBytes;
    file.isImage = info.isImage;
    // Absent dimensions leave the attachment's own defaults in place.
    if (info.width) file.width = static_cast<int>(*info.width);
    if (info.height) file.height = static_cast<int>(*info.height);
    return file;
}

FileAttachment attachmentOf(const wire::StoredFileInfo& info) {
    FileAttachment file = attachmentBase(info);
    file.totalChunks = static_cast<int>(info.totalChunks);
    file.chunksReceived = static_cast<int>(info.chunksReceived);
    // Completeness follows from the presence of a completion time, not from comparing the two
    // chunk counts.
    file.isComplete = info.completedAt.has_value();
    file.diskPath = q(info.diskPath);
    file.videoThumb = info.videoThumb;
    file.expiredAt = info.expiredAt;
    return file;
}

// The stored and the archived edit records have the same fields; the replacing text is not kept.
template <typename Edit>
ArchiveEditEntry editEntryOf(const Edit& e) {
    // The values are positional and follow the field order of ArchiveEditEntry. Several neighbours
    // share a type, so reordering that struct would swap them here and still build.
    return {q(e.messageId),     q(e.oldText),   QDateTime::fromMSecsSinceEpoch(e.editedAt),
            q(e.signature),     q(e.publicKey), q(e.prevSignature),
            q(e.prevPublicKey), e.prevTimestamp};
}

// Reactions grouped by message id and reaction; a failed call gives none.
QCoro::Task<std::map<QString, ArchiveReactions>> reactionsOf(std::vector<std::string> messageIds) {
    std::map<QString, ArchiveReactions> grouped;
    if (messageIds.empty()) co_return grouped;
    try {
        auto loading = api::loadReactions(wire::List<wire::Text>(std::move(messageIds)));
        const auto reactions = co_await loading;
        // Both map lookups create their entry on first use. Two peers giving the same reaction to
        // one message therefore end up in one list, in the order the store returned them.
        for (const auto& r : reactions) grouped[q(r.messageId)][q(r.emoji)].append(q(r.peerId));
    } catch (const std::exception&) {
    }
    co_return grouped;
}

// The stored metadata of every distinct file id; missing or failing ones are left out.
QCoro::Task<std::map<QString, FileAttachment>> filesOf(std::vector<QString> fileIds) {
    std::map<QString, FileAttachment> files;
    for (const auto& id : fileIds) {
        // Only found files are remembered: ids a, a, b with a present cost two reads, but an id
        // that is missing or fails is asked for again at each repeat.
        if (files.count(id)) continue;
        // The try sits inside the loop so that one failing file does not cost the others their
        // metadata.
        try {
            auto reading = api::getFileMetadata(s(id));
            const auto info = co_await reading;
            if (info) files[id] = attachmentOf(*info);
        } catch (const std::exception&) {
        }
    }
    co_return files;
}

// Joins stored messages with their reactions and files, keeping the stored order. The vector is
// used by reference after each wait, so it must live until the task has finished; the loaders keep
// the loaded list as a local and await the task before they return.
template <typename Stored>
QCoro::Task<ArchiveMessages> convertStored(const std::vector<Stored>& stored,
                                           QString (*senderOf)(const Stored&)) {
    std::vector<std::string> ids;
    std::vector<QString> fileIds;
    for (const auto& m : stored) {
        // Messages without an id cannot be matched to reactions, so they are not asked about and
        // keep an empty reaction map.
        if (m.messageId) ids.push_back(*m.messageId);
        if (m.fileId) fileIds.push_back(q(*m.fileId));
    }
    auto reacting = reactionsOf(std::move(ids));
    const auto reactions = co_await reacting;
    auto filing = filesOf(std::move(fileIds));
    const auto files = co_await filing;
    ArchiveMessages out;
    out.reserve(stored.size());
    for (const auto& m : stored) {
        ArchiveMessage a;
        a.senderPeerId = senderOf(m);
        a.text = q(m.text);
        a.isOwn = m.isOwn;
        a.timestampMs = m.timestamp;
        a.signature = q(m.signature);
        a.publicKey = q(m.publicKey);
        a.messageId = q(m.messageId);
        a.editedAtMs = m.editedAt;
        a.hiddenAtMs = m.hiddenAt;
        a.replyToMid = q(m.replyToMid);
        if (m.fileId) {
            const auto it = files.find(q(*m.fileId));
            // A file id without metadata leaves the message in the list, just without an
            // attachment.
            if (it != files.end()) a.fileAttachment = it->second;
        }
        if (a.messageId) {
            const auto it = reactions.find(*a.messageId);
            if (it != reactions.end()) a.reactions = it->second;
        }
        out.push_back(std::move(a));
    }
    co_return out;
}

// The two stored record types name the sender's field differently, so the shared template is
// handed a function that picks it: peerId here, senderId for channels.
QString dmSender(const wire::StoredMessage& m) {
    return q(m.peerId);
}

QString channelSender(const wire::StoredChannelMessage& m) {
    return q(m.senderId);
}

// Asks only for messages that have both an id and an edit time, so a conversation without edits
// needs no second call. Unlike the reaction lookup, a failure here is passed on to the caller.
template <typename Stored>
QCoro::Task<ArchiveEdits> editsOf(const std::vector<Stored>& stored) {
    std::vector<std::string> ids;
    for (const auto& m : stored)
        if (m.messageId && m.editedAt) ids.push_back(*m.messageId);
    if (ids.empty()) co_return ArchiveEdits{};
    auto loading = api::loadMessageEdits(wire::List<wire::Text>(std::move(ids)));
    const auto edits = co_await loading;
    ArchiveEdits out;
    // Versions of one message stay in the order the store returned them.
    for (const auto& e : edits) out[q(e.messageId)].push_back(editEntryOf(e));
    co_return out;
}

}  // namespace

// For "srv:a:b" the colon is at 3, so the parts are "srv" and "a:b". Only a missing colon is
// refused: ":x" still splits, into an empty server id and "x".
std::optional<std::pair<QString, QString>> splitChannelKey(const QString& channelKey) {
    const auto colon = channelKey.indexOf(u':');
    if (colon < 0) return std::nullopt;
    return std::make_pair(channelKey.left(colon), channelKey.mid(colon + 1));
}

// Counts each conversation with its own call, one after the other, so the time taken grows with
// the number of peers.
QCoro::Task<std::vector<ArchiveDmEntry>> loadArchiveDmList() {
    auto listing = api::getDmPeerIds();
    const auto ids = co_await listing;
    std::vector<ArchiveDmEntry> entries;
    for (const auto& id : ids) {
        auto counting = api::countDmMessages(id);
        const auto count = co_await counting;
        if (count >= 1) entries.push_back({q(id), static_cast<int>(count)});
    }
    // The stable sort keeps the store's order among equal counts: counts 2, 5, 2 become 5, then
    // the first 2, then the second.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.messageCount > b.messageCount; });
    co_return entries;
}

// Servers and channels keep the order in which the core lists them; nothing is sorted by count
// here.
QCoro::Task<std::vector<ArchiveChannelGroup>> loadArchiveChannelList() {
    auto listing = api::getJoinedServers();
    const auto servers = co_await listing;
    std::vector<ArchiveChannelGroup> groups;
    for (const auto& server : servers) {
        auto reading = api::getServerChannels(server.serverId);
        const auto channels = co_await reading;
        ArchiveChannelGroup group{q(server.serverId), q(server.name), {}};
        for (const auto& channel : channels) {
            // Skipped before counting, which spares a call for channels that would not be listed
            // anyway.
            if (channel.channelType == "voice" || !channel.canView) continue;
            auto counting = api::countChannelMessagesFfi(server.serverId, channel.channelId);
            const auto count = co_await counting;
            if (count == 0) continue;
            // Each entry repeats the server's id and name so that its key() works without the
            // group around it.
            group.channels.push_back({group.serverId, group.serverName, q(channel.channelId), q(channel.name),
                                      static_cast<int>(count)});
        }
        // A server whose channels were all skipped or empty gets no group.
        if (!group.channels.empty()) groups.push_back(std::move(group));
    }
    co_return groups;
}

QCoro::Task<ArchiveMessages> loadArchiveDmMessages(QString peerId) {
    auto loading = api::loadAllDmMessages(s(peerId));
    const auto stored = co_await loading;
    auto converting = convertStored<wire::StoredMessage>(stored.items(), &dmSender);
    co_return co_await converting;
}

QCoro::Task<ArchiveMessages> loadArchiveChannelMessages(QString channelKey) {
    const auto parts = splitChannelKey(channelKey);
    // A key without a colon gives an empty result instead of an error, and the core is not called.
    if (!parts) co_return ArchiveMessages{};
    auto loading = api::loadAllChannelMessages(s(parts->first), s(parts->second));
    const auto stored = co_await loading;
    auto converting = convertStored<wire::StoredChannelMessage>(stored.items(), &channelSender);
    co_return co_await converting;
}

// Reads the whole conversation again, because the ids of the edited messages come from the stored
// messages themselves.
QCoro::Task<ArchiveEdits> loadArchiveDmEdits(QString peerId) {
    auto loading = api::loadAllDmMessages(s(peerId));
    const auto stored = co_await loading;
    auto reading = editsOf(stored.items());
    co_return co_await reading;
}

QCoro::Task<ArchiveEdits> loadArchiveChannelEdits(QString channelKey) {
    const auto parts = splitChannelKey(channelKey);
    if (!parts) co_return ArchiveEdits{};
    auto loading = api::loadAllChannelMessages(s(parts->first), s(parts->second));
    const auto stored = co_await loading;
    auto reading = editsOf(stored.items());
    co_return co_await reading;
}

QCoro::Task<std::vector<VaultFileStatus>> loadVaultFileStatuses(QString serverId) {
    auto loading = api::getVaultFileStatuses(s(serverId));
    const auto files = co_await loading;
    std::vector<VaultFileStatus> out;
    for (const auto& f : files) {
        // Positional again: the order must match VaultFileStatus, where the shard counts are plain
        // ints that could be swapped unnoticed.
        out.push_back({q(f.contentId), q(f.fileName), f.sizeBytes, f.totalShards, f.availableShards,
                       f.recoverable, f.uploadedAt, f.heldShards});
    }
    co_return out;
}

// Joins in memory like the loader for stored messages, but sets the signature check's result too
// and decides ownership by comparing ids.
ArchiveMessages convertArchiveMessages(const wire::ArchiveData& data, const QString& ownPeerId) {
    std::map<QString, const wire::ArchiveFileFfi*> files;
    // The map points into `data` and is used only during this call; the returned records hold
    // their own values. If a file id occurs twice, the later record wins.
    for (const auto& f : data.files) files[q(f.fileId)] = &f;
    const std::optional<QString> folder = q(data.filesDir);
    ArchiveMessages out;
    out.reserve(data.messages.size());
    for (const auto& m : data.messages) {
        ArchiveMessage a;
        a.senderPeerId = q(m.senderPeerId);
        a.text = q(m.text);
        a.isOwn = a.senderPeerId == ownPeerId;
        a.timestampMs = m.timestamp;
        a.signature = q(m.signature);
        a.publicKey = q(m.publicKey);
        a.messageId = q(m.messageId);
        a.editedAtMs = m.editedAt;
        a.hiddenAtMs = m.hiddenAt;
        a.replyToMid = q(m.replyToMid);
        a.signatureValid = m.signatureValid;
        for (const auto& r : m.reactions) a.reactions[q(r.emoji)].append(q(r.reactor));
        if (m.fileId) {
            const auto it = files.find(q(*m.fileId));
            if (it != files.end()) {
                const auto& f = *it->second;
                FileAttachment file = attachmentBase(f);
                // An archive has a file whole or not at all, so it is shown as a single chunk: 1
                // of 1 when included, 0 of 1 when not.
                file.totalChunks = 1;
                file.chunksReceived = f.included ? 1 : 0;
                file.isComplete = f.included;
                // The core names only checked ids and extensions there; the path is still built
                // only from one plain component, so it stays inside the archive's folder.
                const QString name = file.fileId + '.' + file.extension;
                // The id "ab12" with extension "png" passes as "ab12.png". The id "../x" fails
                // because the file name part of "../x.png" is only "x.png", and an empty id fails
                // on the leading dot. A refused name leaves the disk path unset while the
                // attachment is kept.
                if (f.included && folder && QFileInfo(name).fileName() == name && !name.contains(u'/') &&
                    !name.startsWith(u'.'))
                    file.diskPath = QDir(*folder).filePath(name);
                a.fileAttachment = std::move(file);
            }
        }
        out.push_back(std::move(a));
    }
    return out;
}

// Groups the archive's edits by message id, keeping their order within each message.
ArchiveEdits convertArchiveEdits(const wire::List<wire::ArchiveEditFfi>& edits) {
    ArchiveEdits out;
    for (const auto& e : edits) out[q(e.messageId)].push_back(editEntryOf(e));
    return out;
}

}  // namespace tarvex
