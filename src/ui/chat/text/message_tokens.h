#pragma once
// The two machine-made tokens that the composer writes into message text: a custom emote
// "[e:NAME:HASH]" shown inline, and an asset "[a:KIND:HASH:W:H]" (a sticker or a GIF) shown as a
// block. The core stores and forwards message text unchanged; everything that shows or
// summarises a message recognises the tokens through these functions.

#include <QList>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <optional>
#include <utility>

namespace tarvex {

// Group 1 the name, group 2 the hash.
const QRegularExpression& emoteTokenRegex();
// Groups: kind, hash, width, height.
const QRegularExpression& assetTokenRegex();

inline constexpr int kMaxAssetSide = 4096;
inline constexpr double kGifBoxWidth = 300, kGifBoxHeight = 250;
inline constexpr double kStickerBoxSide = 160;
inline constexpr double kStickerRunRadius = 8;

struct AssetToken {
    QString kind;  // "s" sticker, "g" GIF
    QString hash;
    int w = 0;
    int h = 0;
    bool operator==(const AssetToken&) const = default;
};

struct CornerRadii {
    double topLeft = 0, topRight = 0, bottomLeft = 0, bottomRight = 0;
    bool operator==(const CornerRadii&) const = default;
};

// (name, hash) when the whole text is one emote token.
std::optional<std::pair<QString, QString>> parseEmoteToken(const QString& text);
// The record when the whole text is one asset token with both sides at most 4096.
std::optional<AssetToken> parseAssetToken(const QString& text);
// Every valid asset token of the text, left to right; matches with oversized sides are skipped.
QList<AssetToken> parseAssetTokens(const QString& text);
// The asset records when the text holds nothing but asset tokens and whitespace, else none.
std::optional<QList<AssetToken>> blockAssetsOnlyMessage(const QString& text);
bool isStickerOnlyMessage(const QString& text);
// The plain-text form used in notifications: ":name:", "[GIF]", "[Sticker]".
QString emoteTokensToShortcodes(const QString& text);

QSizeF fitAssetBox(double w, double h, double maxWidth, double maxHeight);
QSizeF assetChatBox(const QString& kind, int w, int h);
CornerRadii stickerRunRadius(bool joinsAbove, bool joinsBelow);

// One piece of a one-line preview: text, an inline emote or a small inline asset image.
struct PreviewSpan {
    enum class Kind { text, emote, asset };
    Kind kind = Kind::text;
    QString text;       // text pieces; the emote name for emotes
    QString hash;       // emotes and assets
    QString assetKind;  // assets
    double aspect = 1;  // assets: W / H
    double side = 0;    // emotes: the square's side; assets: the height
    bool operator==(const PreviewSpan&) const = default;
};
// Pieces of a one-line preview at the given font size (14 when the style has none).
QList<PreviewSpan> emotePreviewSpans(const QString& text, std::optional<double> fontSize = std::nullopt);

}  // namespace tarvex
