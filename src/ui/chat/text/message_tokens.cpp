/*
 * Recognises emote and asset tokens in message text and works out how large they are drawn. The
 * shared patterns find candidates anywhere in a text; recordOf then applies the size limit that
 * the asset pattern does not express. The parse functions, the sticker checks, the plain-text form
 * and the preview spans are built on these. Nothing is kept between calls but the patterns, which
 * are built on first use.
 */
#include "message_tokens.h"

#include <algorithm>

namespace tarvex {

const QRegularExpression& emoteTokenRegex() {
    static const QRegularExpression re(QStringLiteral(R"(\[e:([a-z0-9_]{2,24}):([0-9a-f]{64})\])"));
    return re;
}

// Sides have one to four digits and no leading zero, so a match is never 0 and W / H can be
// computed without a check.
const QRegularExpression& assetTokenRegex() {
    static const QRegularExpression re(
        QStringLiteral(R"(\[a:(s|g):([0-9a-f]{64}):([1-9][0-9]{0,3}):([1-9][0-9]{0,3})\])"));
    return re;
}

namespace {

// The patterns are not anchored because searches share them; this check makes up for it. A leading
// space or a second token after the first fails it.
bool matchesWhole(const QRegularExpressionMatch& m, const QString& text) {
    return m.hasMatch() && m.capturedStart() == 0 && m.capturedEnd() == text.size();
}

std::optional<AssetToken> recordOf(const QRegularExpressionMatch& m) {
    const int w = m.captured(3).toInt();
    const int h = m.captured(4).toInt();
    // The pattern lets through up to 9999, so 4096 passes and 5000 is refused here.
    if (w > kMaxAssetSide || h > kMaxAssetSide) return std::nullopt;
    return AssetToken{m.captured(1), m.captured(2), w, h};
}

}  // namespace

std::optional<std::pair<QString, QString>> parseEmoteToken(const QString& text) {
    const auto m = emoteTokenRegex().match(text);
    if (!matchesWhole(m, text)) return std::nullopt;
    return std::pair{m.captured(1), m.captured(2)};
}

std::optional<AssetToken> parseAssetToken(const QString& text) {
    const auto m = assetTokenRegex().match(text);
    if (!matchesWhole(m, text)) return std::nullopt;
    return recordOf(m);
}

QList<AssetToken> parseAssetTokens(const QString& text) {
    QList<AssetToken> out;
    auto it = assetTokenRegex().globalMatch(text);
    while (it.hasNext()) {
        if (auto record = recordOf(it.next())) out.append(*record);
    }
    return out;
}

std::optional<QList<AssetToken>> blockAssetsOnlyMessage(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    auto records = parseAssetTokens(trimmed);
    if (records.isEmpty()) return std::nullopt;
    QString rest = trimmed;
    rest.remove(assetTokenRegex());
    // Only whitespace may remain once the tokens are gone, so several assets on separate lines
    // still qualify, while a single letter beside them does not.
    if (!rest.trimmed().isEmpty()) return std::nullopt;
    return records;
}

// blockAssetsOnlyMessage never returns an empty list, which matters because all_of is true for
// one. A single GIF among stickers makes this false.
bool isStickerOnlyMessage(const QString& text) {
    const auto records = blockAssetsOnlyMessage(text);
    return records && std::all_of(records->begin(), records->end(),
                                  [](const AssetToken& a) { return a.kind == QLatin1String("s"); });
}

QString emoteTokensToShortcodes(const QString& text) {
    QString out = text;
    out.replace(emoteTokenRegex(), QStringLiteral(":\\1:"));
    QString result;
    qsizetype cursor = 0;
    // Copies the text between tokens and puts a label in place of each one. The pattern alone
    // decides here, so the size limit of parseAssetToken does not apply.
    auto it = assetTokenRegex().globalMatch(out);
    while (it.hasNext()) {
        const auto m = it.next();
        result += out.mid(cursor, m.capturedStart() - cursor);
        result += m.captured(1) == QLatin1String("g") ? QStringLiteral("[GIF]") : QStringLiteral("[Sticker]");
        cursor = m.capturedEnd();
    }
    result += out.mid(cursor);
    return result;
}

QSizeF fitAssetBox(double w, double h, double maxWidth, double maxHeight) {
    // Without usable sides there is no aspect ratio, so the whole box is taken.
    if (w <= 0 || h <= 0) return {maxWidth, maxHeight};
    const double aspect = w / h;
    // Width is limited first and never enlarged, then height if it still overflows. 600 x 400 in
    // 300 x 250 gives 300 x 200; 400 x 800 in 160 x 160 first gives 160 x 320, then 80 x 160.
    double width = std::min(maxWidth, w);
    double height = width / aspect;
    if (height > maxHeight) {
        height = maxHeight;
        width = aspect * maxHeight;
    }
    return {width, height};
}

QSizeF assetChatBox(const QString& kind, int w, int h) {
    if (kind == QLatin1String("g")) return fitAssetBox(w, h, kGifBoxWidth, kGifBoxHeight);
    // Every kind other than "g" gets the square sticker box.
    return fitAssetBox(w, h, kStickerBoxSide, kStickerBoxSide);
}

// Corners on a joined side are square, so stacked stickers read as one strip.
CornerRadii stickerRunRadius(bool joinsAbove, bool joinsBelow) {
    const double top = joinsAbove ? 0 : kStickerRunRadius;
    const double bottom = joinsBelow ? 0 : kStickerRunRadius;
    return {top, top, bottom, bottom};
}

QList<PreviewSpan> emotePreviewSpans(const QString& text, std::optional<double> fontSize) {
    const double size = fontSize.value_or(14);
    struct Found {
        qsizetype start, end;
        QString token;
    };
    std::vector<Found> matches;
    for (const auto* re : {&emoteTokenRegex(), &assetTokenRegex()}) {
        auto it = re->globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            matches.push_back({m.capturedStart(), m.capturedEnd(), m.captured(0)});
        }
    }
    // Emotes were collected before assets, so the list must be put in text order before the cursor
    // walks it.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Found& a, const Found& b) { return a.start < b.start; });

    QList<PreviewSpan> out;
    qsizetype cursor = 0;
    for (const auto& match : matches) {
        if (match.start < cursor) continue;
        if (match.start > cursor)
            out.append({PreviewSpan::Kind::text, text.mid(cursor, match.start - cursor)});
        // An asset side is a height and an emote side a square: at size 14 they are 25.2 and 18.9.
        // An asset over the size limit fails both parsers and stays as raw text.
        if (const auto asset = parseAssetToken(match.token)) {
            out.append({PreviewSpan::Kind::asset,
                        {},
                        asset->hash,
                        asset->kind,
                        double(asset->w) / double(asset->h),
                        1.8 * size});
        } else if (const auto emote = parseEmoteToken(match.token)) {
            out.append({PreviewSpan::Kind::emote, emote->first, emote->second, {}, 1, 1.35 * size});
        } else {
            out.append({PreviewSpan::Kind::text, match.token});
        }
        cursor = match.end;
    }
    // Text after the last token; a text without tokens comes out whole here, and an empty one
    // gives no spans.
    if (cursor < text.size()) out.append({PreviewSpan::Kind::text, text.mid(cursor)});
    return out;
}

}  // namespace tarvex
