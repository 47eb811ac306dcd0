#pragma once
// What the archive screens read from the core: the stored conversations and channels with their
// message counts, whole stored conversations with their reactions, files and edits, a server's
// vault files, and the messages of an imported archive file seen from one participant.

#include <qcoro/qcorotask.h>

#include "archive_records.h"
#include "tarvex/wire/records.h"

namespace tarvex {

// Every direct conversation with at least one stored message, most messages first.
QCoro::Task<std::vector<ArchiveDmEntry>> loadArchiveDmList();
// Per joined server, its text channels the user can see that hold stored messages.
QCoro::Task<std::vector<ArchiveChannelGroup>> loadArchiveChannelList();

QCoro::Task<ArchiveMessages> loadArchiveDmMessages(QString peerId);
// `channelKey` is "<server id>:<channel id>"; the channel id may itself contain ":".
QCoro::Task<ArchiveMessages> loadArchiveChannelMessages(QString channelKey);
QCoro::Task<ArchiveEdits> loadArchiveDmEdits(QString peerId);
QCoro::Task<ArchiveEdits> loadArchiveChannelEdits(QString channelKey);

QCoro::Task<std::vector<VaultFileStatus>> loadVaultFileStatuses(QString serverId);

// Splits a channel key at its first ":"; none when there is no ":".
std::optional<std::pair<QString, QString>> splitChannelKey(const QString& channelKey);

// An imported archive's messages in its order; a message is own when its sender is `ownPeerId`.
// A file is on disk only when the core placed its checked bytes in the archive's folder.
ArchiveMessages convertArchiveMessages(const wire::ArchiveData& data, const QString& ownPeerId);
ArchiveEdits convertArchiveEdits(const wire::List<wire::ArchiveEditFfi>& edits);

}  // namespace tarvex
