#pragma once
// What the message proof dialog shows and writes: the message's signature data as its caller
// found it, and the self-contained proof file built from the core's answer.

#include <QString>
#include <optional>

#include "app/models/file_attachment.h"
#include "app/providers/archive/archive_records.h"
#include "tarvex/wire/records.h"

namespace tarvex {

struct MessageProofData {
    QString peerId;
    QString senderName;
    QString text;
    qint64 timestampMs = 0;
    std::optional<QString> signature;
    std::optional<QString> publicKey;
    std::optional<QString> messageId;
    QString contextId;
    QString contextType;  // "dm" or "ch"
    std::optional<FileAttachment> fileAttachment;
    // The core's own check of this message, made as it read an archive file; when present the
    // dialog shows it instead of asking the core again.
    std::optional<bool> precomputedValid;

    bool isSigned() const { return signature.has_value() && publicKey.has_value(); }
};

// The proof data of an archived message sent by `sender` in the context `contextId`: its own
// time (the edit time for an edited one), signature, key, id and file.
MessageProofData proofDataOf(const ArchiveMessage& message, const QString& sender, const QString& senderName,
                             const QString& contextId, const QString& contextType);

// The proof file: JSON with two-space indent and its keys in a fixed order.
QString proofJsonString(const MessageProofData& data, const wire::MessageProofV2& proof);
// "tarvex-proof-<message id>.json", the time standing in for a missing id.
QString proofFileName(const MessageProofData& data);
// "2025-03-07T09:05:00.000Z (1741338300000)"
QString proofTimestampText(qint64 timestampMs);

}  // namespace tarvex
