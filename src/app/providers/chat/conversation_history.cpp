/*
 * Converts the core's stored reactions and file records into the values that messages carry.
 * loadStoredExtras ties this together for a history load: it fetches reactions through
 * loadReactionsFor and groupReactions, then builds attachments with attachmentFromStored, and
 * turns core errors into missing entries. sentFileAttachment makes the same kind of attachment
 * from local data, without a stored record.
 */
#include "app/providers/chat/conversation_history.h"
#include "app/providers/chat/conversation_map.h"

#include <exception>
#include <set>

#include "bridge/api/storage.h"

namespace tarvex::conversation {

std::map<QString, ReactionMap> groupReactions(const std::vector<wire::StoredReaction>& rows) {
    std::map<QString, ReactionMap> grouped;
    for (const auto& row : rows) {
        ReactionMap& map = grouped[QString::fromStdString(row.messageId)];
        // withReaction returns a new map, so the result must be assigned back. The lookup above
        // creates an empty map for the first row of a message.
        map = map.withReaction(QString::fromStdString(row.emoji), QString::fromStdString(row.peerId));
    }
    return grouped;
}

// A file counts as complete when the record has a completion time, whatever the chunk counts say.
// Width and height keep their defaults when the record has none.
FileAttachment attachmentFromStored(const wire::StoredFileInfo& info, bool withShare) {
    FileAttachment file;
    file.fileId = QString::fromStdString(info.fileId);
    file.fileName = QString::fromStdString(info.fileName);
    file.extension = QString::fromStdString(info.extension);
    file.size = info.sizeBytes;
    file.totalChunks = static_cast<int>(info.totalChunks);
    file.chunksReceived = static_cast<int>(info.chunksReceived);
    file.isImage = info.isImage;
    if (info.width) file.width = static_cast<int>(*info.width);
    if (info.height) file.height = static_cast<int>(*info.height);
    file.isComplete = info.completedAt.has_value();
    file.diskPath = q(info.diskPath);
    file.videoThumb = info.videoThumb;
    file.expiredAt = info.expiredAt;
    if (withShare) {
        file.shareRootHash = q(info.shareRootHash);
        file.shareKeyHex = q(info.shareKeyHex);
        file.thumbB64 = q(info.thumbB64);
    }
    return file;
}

FileAttachment sentFileAttachment(const QString& fileId, const QString& fileName, quint64 size,
                                  const QString& extension, bool isImage, const QString& diskPath) {
    FileAttachment file;
    file.fileId = fileId;
    file.fileName = fileName;
    file.extension = extension;
    file.size = size;
    file.isImage = isImage;
    file.diskPath = diskPath;
    file.isComplete = true;
    return file;
}

QCoro::Task<std::map<QString, ReactionMap>> loadReactionsFor(std::vector<std::string> messageIds) {
    auto call = api::loadReactions(wire::List<std::string>(std::move(messageIds)));
    const auto rows = co_await call;
    co_return groupReactions(rows.items());
}

// Reactions and files fail separately: an error in one leaves the other in place, so a history
// still loads with gaps.
QCoro::Task<StoredExtras> loadStoredExtras(std::vector<std::string> messageIds,
                                           std::vector<std::string> fileIds, bool withShare) {
    StoredExtras extras;
    // Without ids there is nothing to look up, and the core call is saved.
    if (!messageIds.empty()) {
        try {
            auto reactions = loadReactionsFor(std::move(messageIds));
            extras.reactions = co_await reactions;
        } catch (const std::exception&) {
            // Messages then show without reactions; the next load tries again.
        }
    }
    std::set<std::string> seen;
    for (const auto& fileId : fileIds) {
        // Several messages may refer to one file: the ids a, b, a lead to two calls, and both
        // messages find a's entry in the map.
        if (!seen.insert(fileId).second) continue;
        // The try stands inside the loop so that one failing file does not stop those after it.
        try {
            auto call = api::getFileMetadata(fileId);
            const auto info = co_await call;
            if (info)
                extras.files.emplace(QString::fromStdString(fileId), attachmentFromStored(*info, withShare));
        } catch (const std::exception&) {
            // The message shows without its attachment.
        }
    }
    co_return extras;
}

}  // namespace tarvex::conversation
