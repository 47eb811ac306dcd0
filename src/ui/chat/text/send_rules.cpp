/*
 * Counts parsed asset tokens for the send limit and picks the address whose preview is still owed,
 * leaving out links into the application itself.
 */
#include "send_rules.h"

#include "message_tokens.h"
#include "tarvex_link.h"

namespace tarvex {

int countBlockAssetTokens(const QString& text) {
    return static_cast<int>(parseAssetTokens(text).size());
}

bool exceedsAssetLimit(const QString& text) {
    return countBlockAssetTokens(text) > 1;
}

std::optional<QString> pendingPreviewUrl(const PendingPreviewInput& input,
                                         const QRegularExpression& urlPattern) {
    if (!input.previewsEnabled || input.hasFetchedPreview) return std::nullopt;
    std::optional<QString> candidate;
    if (input.previewLoading && input.detectedUrl) {
        candidate = input.detectedUrl;
    } else if (const auto m = urlPattern.match(input.sentText); m.hasMatch()) {
        candidate = m.captured(0);
    }
    if (!candidate || candidate->startsWith(QLatin1String("tarvex://")) ||
        !extractTarvexLinks(*candidate).isEmpty())
        return std::nullopt;
    return candidate;
}

}  // namespace tarvex
