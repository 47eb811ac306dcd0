/*
 * Turns message text into the segments a view paints. layoutMessageBody chooses the path, and
 * ordinary text goes through cachedTokenize and then tokensToPieces, which flattens nested tokens
 * into one list of styled pieces. PieceBuilder does the flattening and carries state from one
 * token to the next, so tokens must reach it in text order. Where a block asset shares its line
 * with other content, the builder adds text pieces holding a line break to set it apart.
 */
#include "message_body_layout.h"

#include <QRegularExpression>

namespace tarvex {

namespace {

// The body is matched lazily, so a block ends at the first closing fence after it opens. A fence
// that is never closed matches nothing and stays ordinary text.
const QRegularExpression& codeBlockPattern() {
    static const QRegularExpression re(QStringLiteral("```(\\w*)\\n?([\\s\\S]*?)```"));
    return re;
}

// Spaces and tabs only, at the very start of the string: a line break written after an asset must
// survive the strip.
const QRegularExpression& leadingHSpaces() {
    static const QRegularExpression re(QStringLiteral("^[ \\t]+"));
    return re;
}

InlinePiece textPiece(const QString& text, InlineStyle style = {}) {
    InlinePiece piece;
    piece.text = text;
    piece.style = style;
    return piece;
}

InlinePiece suffixPiece(const QString& text) {
    InlinePiece piece;
    piece.kind = InlinePiece::Kind::suffix;
    piece.text = text;
    return piece;
}

// Looks at the last piece only, and only when it is text; a code piece that ends in a line break
// does not count.
bool endsWithLineBreak(const QList<InlinePiece>& pieces) {
    return !pieces.isEmpty() && pieces.last().kind == InlinePiece::Kind::text &&
           pieces.last().text.endsWith(u'\n');
}

struct PieceBuilder {
    StickerTiling tiling;
    QList<InlinePiece> out;
    // Set after an asset that got a line break of its own, so that blanks between the asset and
    // the next text don't indent the new line.
    bool stripLeadingBlanks = false;

    // Walks one level of the token tree; styled tokens call it again for their children. The strip
    // flag is cleared after each token except the one that just set it: after an inline asset, "
    // a" becomes "a", and the text after that keeps its blanks.
    void add(const TokenList& tokens, InlineStyle style) {
        for (const auto& token : tokens) {
            const bool keepStrip = addToken(token, style);
            if (!keepStrip) stripLeadingBlanks = false;
        }
    }

    // True when the token set the strip flag for the next token.
    bool addToken(const MarkupToken& token, InlineStyle style) {
        InlinePiece piece;
        piece.style = style;
        piece.text = token.text;
        switch (token.kind) {
            case TokenKind::plain: {
                QString text = token.text;
                // Text made of blanks alone becomes an empty piece and still uses up the flag.
                if (stripLeadingBlanks) text.remove(leadingHSpaces());
                out.append(textPiece(text, style));
                return false;
            }
            // `style` is this call's own copy, so a change here reaches the children but not the
            // siblings, and nested styles add up.
            case TokenKind::bold:
                style.bold = true;
                add(token.children.value_or(TokenList{}), style);
                return false;
            case TokenKind::italic:
                style.italic = true;
                add(token.children.value_or(TokenList{}), style);
                return false;
            case TokenKind::strikethrough:
                style.strikethrough = true;
                add(token.children.value_or(TokenList{}), style);
                return false;
            case TokenKind::code:
                piece.kind = InlinePiece::Kind::code;
                break;
            case TokenKind::spoiler:
                piece.kind = InlinePiece::Kind::spoiler;
                break;
            case TokenKind::url:
                piece.kind = InlinePiece::Kind::url;
                break;
            case TokenKind::mention:
                piece.kind = InlinePiece::Kind::mention;
                break;
            case TokenKind::customEmote:
                piece.kind = InlinePiece::Kind::emote;
                piece.emoteHash = token.emoteHash;
                break;
            case TokenKind::asset:
                return addAsset(token, style);
        }
        out.append(piece);
        return false;
    }

    bool addAsset(const MarkupToken& token, InlineStyle style) {
        const auto record = parseAssetToken(token.text);
        // A token can fit the pattern and still be refused, for example for a side over 4096; it
        // then shows as its raw text instead of vanishing.
        if (!record) {
            out.append(textPiece(token.text, style));
            return false;
        }
        InlinePiece piece;
        piece.kind = InlinePiece::Kind::asset;
        piece.text = token.text;
        piece.asset = *record;
        // Tiling to a neighbouring message counts only on a side where nothing else shares the
        // asset's line.
        piece.joinsAbove = tiling.top && token.startsLine;
        piece.joinsBelow = tiling.bottom && token.endsLine;
        // An asset right after another finds the break that one added and adds no second: "a" and
        // two assets on one line give a, break, asset, break, asset.
        if (!token.startsLine && !endsWithLineBreak(out)) out.append(textPiece(QStringLiteral("\n")));
        out.append(piece);
        if (!token.endsLine) {
            out.append(textPiece(QStringLiteral("\n")));
            stripLeadingBlanks = true;
            return true;
        }
        return false;
    }
};

BodySegment paragraph(QList<InlinePiece> pieces) {
    BodySegment segment;
    segment.pieces = std::move(pieces);
    return segment;
}

QString trimEnd(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace()) --end;
    return text.left(end);
}

QString trimStart(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace()) ++start;
    return text.mid(start);
}

// Walks the fences left to right; previousEnd marks where the text not yet laid out begins.
// Stretches of whitespace yield no paragraph, so two blocks parted by empty lines give two boxes
// with nothing between.
QList<BodySegment> layoutWithCodeBlocks(const QString& text, const std::optional<QString>& suffix) {
    QList<BodySegment> out;
    qsizetype previousEnd = 0;
    auto it = codeBlockPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedStart() > previousEnd) {
            const QString before = trimEnd(text.mid(previousEnd, m.capturedStart() - previousEnd));
            if (!before.isEmpty()) out.append(paragraph(tokensToPieces(*cachedTokenize(before), {})));
        }
        QString code = m.captured(2);
        // Drops just the one line break before the closing fence, so a blank last line inside the
        // block is kept.
        if (code.endsWith(u'\n')) code.chop(1);
        BodySegment box;
        box.kind = BodySegment::Kind::codeBlock;
        box.code = code;
        out.append(box);
        previousEnd = m.capturedEnd();
    }
    const QString after = trimStart(text.mid(previousEnd));
    if (!after.isEmpty()) {
        auto pieces = tokensToPieces(*cachedTokenize(after), {});
        if (suffix) pieces.append(suffixPiece(*suffix));
        out.append(paragraph(std::move(pieces)));
    } else if (suffix) {
        // With no text after the last block, the suffix gets a paragraph of its own, since a code
        // box holds no pieces.
        out.append(paragraph({suffixPiece(*suffix)}));
    }
    return out;
}

}  // namespace

QList<InlinePiece> tokensToPieces(const TokenList& tokens, StickerTiling tiling) {
    PieceBuilder builder{tiling};
    builder.add(tokens, {});
    return builder.out;
}

QList<BodySegment> layoutMessageBody(const QString& text, const MemberNames& memberNames,
                                     const std::optional<QString>& suffix, StickerTiling tiling) {
    if (codeBlockPattern().match(text).hasMatch()) return layoutWithCodeBlocks(text, suffix);

    // A suffix needs a paragraph to stand in, so it rules out the lone asset. Two or more assets
    // take the paragraph path as well.
    if (!suffix) {
        const auto assets = blockAssetsOnlyMessage(text);
        if (assets && assets->size() == 1) {
            BodySegment lone;
            lone.kind = BodySegment::Kind::loneAsset;
            lone.asset.kind = InlinePiece::Kind::asset;
            lone.asset.asset = assets->first();
            lone.asset.joinsAbove = tiling.top;
            lone.asset.joinsBelow = tiling.bottom;
            return {lone};
        }
    }
    auto pieces = tokensToPieces(*cachedTokenize(text, memberNames), tiling);
    if (suffix) pieces.append(suffixPiece(*suffix));
    return {paragraph(std::move(pieces))};
}

}  // namespace tarvex
