#pragma once
// The records the archive screens show: stored conversations and channels with their counts,
// archived messages (from the local store or from an imported archive file, one record for both
// kinds of conversation), earlier versions of edited messages and the files of a server's vault.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "app/models/file_attachment.h"

namespace tarvex {

struct ArchiveDmEntry {
    QString peerId;
    int messageCount = 0;
    bool operator==(const ArchiveDmEntry&) const = default;
};

struct ArchiveChannelEntry {
    QString serverId;
    QString serverName;
    QString channelId;
    QString channelName;
    int messageCount = 0;
    // "<server id>:<channel id>"
    QString key() const { return serverId + ':' + channelId; }
    bool operator==(const ArchiveChannelEntry&) const = default;
};

struct ArchiveChannelGroup {
    QString serverId;
    QString serverName;
    std::vector<ArchiveChannelEntry> channels;
    bool operator==(const ArchiveChannelGroup&) const = default;
};

// One earlier version of an edited message.
struct ArchiveEditEntry {
    QString messageId;
    QString oldText;
    QDateTime editedAt;
    std::optional<QString> signature;
    std::optional<QString> publicKey;
    std::optional<QString> previousSignature;
    std::optional<QString> previousPublicKey;
    std::optional<qint64> previousTimestamp;
    bool operator==(const ArchiveEditEntry&) const = default;
};
using ArchiveEdits = std::map<QString, std::vector<ArchiveEditEntry>>;

// Reaction -> reactor peer ids in the order they were given.
using ArchiveReactions = std::map<QString, QStringList>;

struct ArchiveMessage {
    QString senderPeerId;
    QString text;
    bool isOwn = false;
    qint64 timestampMs = 0;
    std::optional<QString> signature;
    std::optional<QString> publicKey;
    std::optional<QString> messageId;
    std::optional<qint64> editedAtMs;
    std::optional<qint64> hiddenAtMs;
    std::optional<QString> replyToMid;
    std::optional<FileAttachment> fileAttachment;
    ArchiveReactions reactions;
    // The core's check of the message's own signature as it read an archive file; absent for
    // messages of the local store and for unsigned or deleted ones.
    std::optional<bool> signatureValid;

    bool isSigned() const { return signature && publicKey; }
    bool operator==(const ArchiveMessage&) const = default;
};
using ArchiveMessages = std::vector<ArchiveMessage>;

// One file of a server's vault as the core reports it.
struct VaultFileStatus {
    QString contentId;
    QString fileName;
    quint64 sizeBytes = 0;
    int shardCount = 0;
    int availableShards = 0;
    bool reconstructable = false;
    qint64 timestamp = 0;
    int heldShards = 0;  // on this device: what a shard bundle carries
    bool operator==(const VaultFileStatus&) const = default;
};

}  // namespace tarvex
