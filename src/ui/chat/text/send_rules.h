#pragma once
// Two rules applied when a message is sent: which web address still needs a link preview after
// the message went out, and whether the text holds more block assets than one message may.

#include <QRegularExpression>
#include <QString>
#include <optional>

namespace tarvex {

// The number of valid block asset tokens (stickers and GIFs) in the text.
int countBlockAssetTokens(const QString& text);
// More than one sticker or GIF: the panes refuse to send with "One sticker or GIF per message".
bool exceedsAssetLimit(const QString& text);

inline constexpr char kAssetLimitText[] = "One sticker or GIF per message";

struct PendingPreviewInput {
    bool hasFetchedPreview = false;
    bool previewsEnabled = true;
    bool previewLoading = false;
    std::optional<QString> detectedUrl;
    QString sentText;
};
// The address whose preview must follow the message, or none.
std::optional<QString> pendingPreviewUrl(const PendingPreviewInput& input,
                                         const QRegularExpression& urlPattern);

}  // namespace tarvex
