#pragma once
// One entry of a direct conversation. A record never changes once built: an edit, a reaction, a
// signature or a link preview produces a new record through `copyWith`, and the holder replaces
// the old one in its list.

#include <QDateTime>
#include <QString>
#include <optional>

#include "app/models/file_attachment.h"
#include "app/models/reaction_map.h"
#include "tarvex/wire/records.h"

namespace tarvex {

struct ChatMessage {
    // Message tokens (emotes, stickers, GIF blocks, mentions) included.
    QString text{};
    bool isOwn = false;
    QDateTime timestamp = QDateTime::currentDateTime();
    std::optional<QString> signature{};
    std::optional<QString> publicKey{};
    // Direct messages may lack an id.
    std::optional<QString> messageId{};
    std::optional<QDateTime> editedAt{};
    // Only messages shown from an archive carry it.
    std::optional<QDateTime> hiddenAt{};
    std::optional<QString> replyToMid{};
    ReactionMap reactions{};
    std::optional<FileAttachment> fileAttachment{};
    std::optional<wire::LinkPreviewRef> linkPreview{};
    // The signature check of a message shown from an imported archive; absent elsewhere.
    std::optional<bool> archiveSignatureValid{};

    // What a copy changes; a field left absent keeps the current value, so a copy can never
    // drop a signature, an edit time or the reactions. Only the link preview can be removed.
    struct Changes {
        std::optional<QString> text{};
        std::optional<QDateTime> timestamp{};
        std::optional<QString> signature{};
        std::optional<QString> publicKey{};
        std::optional<QDateTime> editedAt{};
        std::optional<ReactionMap> reactions{};
        std::optional<wire::LinkPreviewRef> linkPreview{};
        // Wins over `linkPreview`.
        bool clearLinkPreview = false;
    };
    ChatMessage copyWith(const Changes& changes) const;

    bool operator==(const ChatMessage&) const = default;
};

}  // namespace tarvex
