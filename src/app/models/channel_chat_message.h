#pragma once
// One entry of a channel conversation or of a meeting chat. Unlike a direct message it names its
// sender, since a channel has many writers, and it always has an id.

#include <QDateTime>
#include <QString>
#include <optional>

#include "app/models/file_attachment.h"
#include "app/models/reaction_map.h"
#include "tarvex/wire/records.h"

namespace tarvex {

struct ChannelChatMessage {
    // The sender's identity; the local identity for own messages.
    QString peerId{};
    QString text{};
    bool isOwn = false;
    QDateTime timestamp = QDateTime::currentDateTime();
    std::optional<QString> signature{};
    std::optional<QString> publicKey{};
    QString messageId{};
    std::optional<QDateTime> editedAt{};
    std::optional<QDateTime> hiddenAt{};
    std::optional<QString> replyToMid{};
    ReactionMap reactions{};
    std::optional<FileAttachment> fileAttachment{};
    std::optional<wire::LinkPreviewRef> linkPreview{};
    std::optional<bool> archiveSignatureValid{};

    // As for a direct message, plus the attachment, which a channel's file header can fill in
    // after the message itself arrived.
    struct Changes {
        std::optional<QString> text{};
        std::optional<QDateTime> timestamp{};
        std::optional<QString> signature{};
        std::optional<QString> publicKey{};
        std::optional<QDateTime> editedAt{};
        std::optional<ReactionMap> reactions{};
        std::optional<FileAttachment> fileAttachment{};
        std::optional<wire::LinkPreviewRef> linkPreview{};
        bool clearLinkPreview = false;
    };
    ChannelChatMessage copyWith(const Changes& changes) const;

    bool operator==(const ChannelChatMessage&) const = default;
};

}  // namespace tarvex
