#pragma once
// What a history load fetches beside the stored messages themselves: the reactions of the loaded
// ids (one core call) and the attachments of the referenced files (one call per distinct file).
// Shared by the direct and the channel conversation holders.

#include <QString>
#include <cstddef>
#include <map>
#include <qcoro/qcorotask.h>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/qt_text.h"
#include "app/models/file_attachment.h"
#include "app/models/reaction_map.h"
#include "app/providers/chat/conversation_map.h"
#include "tarvex/wire/records.h"

namespace tarvex::conversation {

struct StoredExtras {
    std::map<QString, ReactionMap> reactions;
    std::map<QString, FileAttachment> files;
};

// Reactions grouped by message id, then by emoji, reactors in result order.
std::map<QString, ReactionMap> groupReactions(const std::vector<wire::StoredReaction>& rows);

// A stored file record as a chat attachment; `withShare` carries the share root hash, key and
// inline thumbnail (a merge after a sync leaves them out).
FileAttachment attachmentFromStored(const wire::StoredFileInfo& info, bool withShare = true);

// A failing reaction call leaves the reactions empty; a file whose metadata is missing or whose
// call fails is left out. Never throws a core error.
QCoro::Task<StoredExtras> loadStoredExtras(std::vector<std::string> messageIds,
                                           std::vector<std::string> fileIds, bool withShare);

// The reactions alone; throws the core's error.
QCoro::Task<std::map<QString, ReactionMap>> loadReactionsFor(std::vector<std::string> messageIds);

// The store answers the newest `limit` rows, oldest first: the page is the rows before this end,
// what lies above the `skipNewest` newest.
inline std::size_t pageEnd(std::size_t rows, int skipNewest) {
    return rows > std::size_t(skipNewest) ? rows - std::size_t(skipNewest) : 0;
}

// The message and file ids the page's rows refer to, as `loadStoredExtras` takes them.
struct StoredRefs {
    std::vector<std::string> messageIds, fileIds;
};
template <typename Rows>
StoredRefs storedRefs(const Rows& rows, std::size_t end) {
    StoredRefs refs;
    for (std::size_t i = 0; i < end; ++i) {
        if (rows[i].messageId) refs.messageIds.push_back(*rows[i].messageId);
        if (rows[i].fileId) refs.fileIds.push_back(*rows[i].fileId);
    }
    return refs;
}

// What a stored row gives a direct or a channel message alike, its attachment taken from `extras`;
// the id, the sender and the reactions are each kind's own.
template <typename Message, typename Stored>
void fillFromStored(Message& message, const Stored& m, const StoredExtras& extras) {
    message.text = q(m.text);
    message.isOwn = m.isOwn;
    message.timestamp = fromMillis(m.timestamp);
    message.signature = q(m.signature);
    message.publicKey = q(m.publicKey);
    if (m.editedAt) message.editedAt = fromMillis(*m.editedAt);
    message.replyToMid = q(m.replyToMid);
    if (m.fileId) {
        const auto file = extras.files.find(q(*m.fileId));
        if (file != extras.files.end()) message.fileAttachment = file->second;
    }
    message.linkPreview = m.linkPreview;
}

// A file the user sent from this device: complete, at `diskPath`.
FileAttachment sentFileAttachment(const QString& fileId, const QString& fileName, quint64 size,
                                  const QString& extension, bool isImage, const QString& diskPath);

}  // namespace tarvex::conversation
