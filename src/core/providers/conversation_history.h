#pragma once
// What a history load fetches beside the stored messages themselves: the reactions of the loaded
// ids (one core call) and the attachments of the referenced files (one call per distinct file).
// Shared by the direct and the channel conversation holders.

#include <QString>
#include <map>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

#include "core/models/file_attachment.h"
#include "core/models/reaction_map.h"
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
QCoro::Task<StoredExtras> loadStoredExtras(std::vector<std::string> messageIds, std::vector<std::string> fileIds,
                                           bool withShare);

// The reactions alone; throws the core's error.
QCoro::Task<std::map<QString, ReactionMap>> loadReactionsFor(std::vector<std::string> messageIds);

}  // namespace tarvex::conversation
