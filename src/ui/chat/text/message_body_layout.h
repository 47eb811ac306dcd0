#pragma once
// What a message body is made of before it is drawn: paragraphs of inline pieces, fenced code
// boxes and a lone block asset. The view that paints a body (a bubble, an archive row, a
// profile text block) turns these into text layout; the rules of where line breaks, gaps and
// tiling go live here, so they are the same everywhere and testable without widgets.

#include <QList>
#include <QString>
#include <optional>

#include "markup_tokenizer.h"
#include "message_tokens.h"

namespace tarvex {

// Whether the message's block sticker is tiled to the sticker of the message above or below.
struct StickerTiling {
    bool top = false;
    bool bottom = false;
    bool operator==(const StickerTiling&) const = default;
};

struct InlineStyle {
    bool bold = false;
    bool italic = false;
    bool strikethrough = false;
    bool operator==(const InlineStyle&) const = default;
};

struct InlinePiece {
    enum class Kind { text, code, spoiler, url, mention, emote, asset, suffix };
    Kind kind = Kind::text;
    QString text;  // text, code, spoiler, url (the link), mention (the name), emote (the name)
    InlineStyle style;
    QString emoteHash;
    AssetToken asset;
    bool joinsAbove = false;  // assets: no gap above, square top corners
    bool joinsBelow = false;
    bool operator==(const InlinePiece&) const = default;
};

struct BodySegment {
    enum class Kind { paragraph, codeBlock, loneAsset };
    Kind kind = Kind::paragraph;
    QList<InlinePiece> pieces;  // paragraphs
    QString code;               // code blocks, verbatim
    InlinePiece asset;          // the lone asset
    bool operator==(const BodySegment&) const = default;
};

inline constexpr double kAssetGap = 4;
inline constexpr double kInlineEmoteScale = 1.45;
inline constexpr double kCodeFontSize = 13;

// The gap above and below a block asset: 4 unless it is tiled to its neighbour there.
inline double assetGapAbove(const InlinePiece& asset) {
    return asset.joinsAbove ? 0 : kAssetGap;
}
inline double assetGapBelow(const InlinePiece& asset) {
    return asset.joinsBelow ? 0 : kAssetGap;
}

// Lays out a body: code blocks cut out first, then a lone asset, else one paragraph.
// `suffix` is appended after the body's last text (a bubble's " (edited)").
QList<BodySegment> layoutMessageBody(const QString& text, const MemberNames& memberNames = std::nullopt,
                                     const std::optional<QString>& suffix = std::nullopt,
                                     StickerTiling tiling = {});

// The inline pieces of a token list.
QList<InlinePiece> tokensToPieces(const TokenList& tokens, StickerTiling tiling);

}  // namespace tarvex
