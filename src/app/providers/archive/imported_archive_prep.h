#pragma once
// Turns a loaded archive file into what its viewer shows: the messages of the conversation or the
// chosen channel, the sender filter's list, the edit history, the context signature proofs name,
// the toolbar's title and the two lines of the verification banner.

#include <functional>

#include "archive_records.h"
#include "tarvex/wire/records.h"

namespace tarvex {

struct ImportedArchivePrep {
    bool isDm = false;
    bool isServer = false;
    std::optional<QString> selectedChannelId;
    ArchiveMessages messages;     // shown: after the channel choice and the sender filter
    ArchiveMessages allMessages;  // after the channel choice only
    QStringList senders;          // distinct senders of `allMessages`, sorted (none for a DM)
    std::map<QString, QString> senderNames;
    ArchiveEdits messageEdits;
    QString otherPeerId;  // a direct conversation's other person, as the viewer sees it
    QString contextId;
    QString contextType;
    QString title;
    std::optional<QString> subtitle;
    bool signatureValid = false;
    QString signatureLine;
    bool hasFailures = false;
    QString messagesLine;
};

// The person across a direct conversation from the viewer: the exporter when the viewer is the
// conversation's peer, else the peer.
QString archiveDmOtherPerson(const QString& exporterPeerId, const QString& dmPeerId,
                             const QString& ownPeerId);

ImportedArchivePrep prepareImportedArchive(const wire::ArchiveData& data,
                                           const std::function<QString(const QString&)>& nameOf,
                                           const std::optional<QString>& senderFilter,
                                           const QString& ownPeerId, bool compact,
                                           const std::optional<QString>& selectedChannelId);

}  // namespace tarvex
