#pragma once
// What the archive screens of both layouts show, worked out apart from their widgets: the stored
// conversation lists after the search and the hidden set, the exports of a conversation, channel
// or server, the toolbar and proofs of a stored conversation, the actions an archived message
// offers, the cards of imported archive files and the state of a server's vault files. The
// desktop dashboard and the phone's archive pages draw these same answers.

#include <QColor>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/providers/archive/archive_records.h"
#include "archive_export_dialog.h"
#include "message_proof.h"
#include "tarvex/wire/records.h"
#include "ui/chat/chat_media_frames.h"

namespace tarvex {

class AppState;
struct ImportedArchivePrep;

// The user's own notes-to-self conversation, and the name a stored direct conversation shows
// ("Saved messages" for that one).
bool isSavedMessagesPeer(AppState& state, const QString& peerId);
QString archiveDmName(AppState& state, const QString& peerId);

// The stored direct conversations whose name contains `query` (lower-cased, not trimmed), in
// their order, split into the shown ones and those in the hidden set.
struct ArchiveDmLists {
    std::vector<ArchiveDmEntry> visible;
    std::vector<ArchiveDmEntry> hidden;
};
ArchiveDmLists filterArchiveDms(const std::vector<ArchiveDmEntry>& entries, const QString& query,
                                const std::function<QString(const QString&)>& nameOf,
                                const std::function<bool(const QString&)>& isHidden);

// A server of the channel list with the channels `query` keeps (a match of the channel's or the
// server's name); the group itself stays whole, for its export.
struct ArchiveChannelMatch {
    ArchiveChannelGroup group;
    std::vector<ArchiveChannelEntry> kept;
};
std::vector<ArchiveChannelMatch> filterArchiveChannels(const std::vector<ArchiveChannelGroup>& groups,
                                                       const QString& query);

ArchiveExportRequest dmExportRequest(const QString& peerId, const QString& title, int messageCount);
ArchiveExportRequest channelExportRequest(const ArchiveChannelEntry& entry);
// Every channel of the server and all their messages, whatever a search keeps.
ArchiveExportRequest serverExportRequest(const ArchiveChannelGroup& group);

// A stored conversation as its viewer shows it: the toolbar's title and subtitle, the messages
// after the sender filter (channels only), the senders to filter by, the export, and who sent
// each message with its proof's context (a direct message's recipient, a channel's key).
struct StoredConversationView {
    bool isDm = false;
    QString peerId;
    QString channelKey;
    QString title;
    std::optional<QString> subtitle;
    ArchiveMessages all;
    ArchiveMessages shown;
    QStringList senders;
    std::map<QString, QString> senderNames;
    ArchiveExportRequest exportRequest;
    std::function<QString(const ArchiveMessage&)> senderOf;
    std::function<MessageProofData(const ArchiveMessage&)> proofOf;
    // Whom the messages' missing emote pictures are asked of: the peer, or the channel's server.
    EmoteScope emoteScope;
};
// `channels` is the stored channel list (for the channel's and server's names; their ids stand in
// when it does not hold the channel).
StoredConversationView storedConversationView(AppState& state, const std::optional<QString>& dmPeer,
                                              const QString& channelKey, ArchiveMessages all,
                                              const std::optional<QString>& senderFilter,
                                              const std::vector<ArchiveChannelGroup>& channels);

// Who sent a message of an imported archive, and its proof: a direct message's context is its
// recipient as the signer saw it; the verdict is the core's own check made as it read the file.
std::function<QString(const ArchiveMessage&)> importedSenderOf();
std::function<MessageProofData(const ArchiveMessage&)> importedProofOf(AppState& state,
                                                                       const ImportedArchivePrep& prep,
                                                                       const wire::ArchiveData& data);

// What an archived message offers: its text to copy (not empty, not a file placeholder), its
// file to save (one kept on disk), its proof (a message with an id).
struct ArchiveMessageOffers {
    bool copy = false;
    bool save = false;
    bool copyImage = false;
    bool proof = false;
};
ArchiveMessageOffers archiveMessageOffers(const ArchiveMessage& message);
// "09:05": the send time on the 24-hour clock, in local time.
QString archiveTimeLabel(qint64 timestampMs);

// An imported archive file's card: its title, the text before its count (a server archive's
// channels, a channel archive's joined server), and its verification state.
QString importedArchiveTitle(AppState& state, const wire::ArchiveVerifyResult& result);
std::optional<QString> importedArchivePrefix(AppState& state, const wire::ArchiveVerifyResult& result);
enum class ImportedArchiveVerdict { verified, invalid, failures };
ImportedArchiveVerdict importedArchiveVerdict(const wire::ArchiveVerifyResult& result);
QColor importedArchiveVerdictColor(ImportedArchiveVerdict verdict, const QColor& accent,
                                   const QColor& danger);
// "2024-03-07": the export day in local time.
QString importedArchiveDate(qint64 ms);
// The file name of a path: the text after its last "/" or "\".
QString archiveFileNameOf(const QString& path);

// A server's vault files: how many can be rebuilt, the shards this device holds, each file's
// state and share of shards at hand, and the files newest first (the list itself stays as it is).
int vaultCompleteCount(const std::vector<VaultFileStatus>& files);
int vaultHeldShards(const std::vector<VaultFileStatus>& files);
enum class VaultShardState { complete, none, partial };
VaultShardState vaultShardState(const VaultFileStatus& file);
QColor vaultShardColor(VaultShardState state, const QColor& secondary);
double vaultShardFraction(const VaultFileStatus& file);
std::vector<VaultFileStatus> vaultFilesNewestFirst(std::vector<VaultFileStatus> files);

}  // namespace tarvex
