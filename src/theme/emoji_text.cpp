/*
 * Finds the emoji sequences in a text and measures, elides and draws the text with those stretches
 * set in the colour emoji font. emojiRuns() is the base of it all: a text without runs goes to
 * Qt's own metrics and painting, while one with runs is laid out by layOutEmojiText(). Measuring
 * and drawing share that layout, so a width or height computed here matches what is painted. Run
 * positions are UTF-16 units, so a text must not change length between finding its runs and
 * formatting them.
 */
#include "emoji_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <cmath>

#include "tarvex_typography.h"

namespace tarvex {

namespace {

constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kEmojiPresentation = 0xFE0F;
constexpr char32_t kKeycap = 0x20E3;

// Code points drawn as emoji on their own: pictographs, symbols, dingbats, regional indicators.
bool isPictograph(char32_t c) {
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF) ||
           (c >= 0x2300 && c <= 0x23FF) || (c >= 0x25A0 && c <= 0x25FF) || c == 0x2122 || c == 0x2139 ||
           c == 0x203C || c == 0x2049 || c == 0x3030 || c == 0x303D || c == 0x3297 || c == 0x3299;
}

// What continues the emoji before it: selectors, skin tones, the keycap, tags, the joiner.
bool continuesEmoji(char32_t c) {
    return c == kJoiner || c == kEmojiPresentation || c == kKeycap || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F);
}

struct CodePoint {
    char32_t value = 0;
    qsizetype size = 1;
};

// Reads one code point at `i`, which must lie inside the text. A surrogate without its partner
// comes back as a single unit, so a scan still moves forward over malformed text.
CodePoint codePointAt(QStringView text, qsizetype i) {
    const QChar first = text[i];
    if (first.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(first, text[i + 1]), 2};
    return {first.unicode(), 1};
}

}  // namespace

// Scans once from left to right: a code point that can start an emoji opens a run, and the inner
// loop extends it by whatever continues the sequence. The keycap '1', U+FE0F, U+20E3 gives one run
// of length 3; two pictographs bound by a joiner give 2 + 1 + 2 = 5.
QList<EmojiRun> emojiRuns(QStringView text) {
    QList<EmojiRun> runs;
    qsizetype i = 0;
    while (i < text.size()) {
        const CodePoint c = codePointAt(text, i);
        // Size 0 marks the end of the text, where there is no next code point to look at.
        const CodePoint next = i + c.size < text.size() ? codePointAt(text, i + c.size) : CodePoint{0, 0};
        // A digit, '#' or '*' starts an emoji only as a keycap; any symbol does with the selector.
        const bool keycapBase = (c.value < 0x80) && next.size &&
                                (next.value == kKeycap || next.value == kEmojiPresentation) &&
                                (QChar::isDigit(c.value) || c.value == '#' || c.value == '*');
        // U+00A9 alone stays text, for example, but followed by U+FE0F it starts a run.
        const bool selected = c.value >= 0x80 && next.value == kEmojiPresentation;
        if (!isPictograph(c.value) && !keycapBase && !selected) {
            i += c.size;
            continue;
        }
        const qsizetype start = i;
        i += c.size;
        while (i < text.size()) {
            const CodePoint more = codePointAt(text, i);
            if (continuesEmoji(more.value)) {
                i += more.size;
                // A joiner binds the pictograph after it into the same sequence.
                if (more.value == kJoiner && i < text.size() && isPictograph(codePointAt(text, i).value))
                    i += codePointAt(text, i).size;
                continue;
            }
            // Regional indicators pair into a flag.
            if (c.value >= 0x1F1E6 && c.value <= 0x1F1FF && more.value >= 0x1F1E6 && more.value <= 0x1F1FF &&
                i - start == c.size) {
                // The distance check above holds just after the first indicator, so a flag takes
                // exactly two. With four in a row, the third opens a sequence of its own.
                i += more.size;
                continue;
            }
            break;
        }
        // Sequences that touch are merged: two flags side by side, of 4 units each, become one run
        // of length 8. The number of runs is therefore not the number of emoji.
        if (!runs.isEmpty() && runs.last().start + runs.last().length == start)
            runs.last().length += i - start;
        else
            runs.append({start, i - start});
    }
    return runs;
}

// Walks the gaps before, between and after the runs; one character there that is not a space
// settles the answer. An empty or blank text has no runs and gives false.
bool isEmojiOnly(QStringView text) {
    const QList<EmojiRun> runs = emojiRuns(text);
    if (runs.isEmpty()) return false;
    qsizetype at = 0;
    for (const EmojiRun& run : runs) {
        for (; at < run.start; ++at)
            if (!text[at].isSpace()) return false;
        at = run.start + run.length;
    }
    for (; at < text.size(); ++at)
        if (!text[at].isSpace()) return false;
    return true;
}

// Order decides which font supplies a glyph, so the colour font leads. Families already in the
// list are skipped rather than repeated.
QStringList emojiFamiliesBefore(const QStringList& families) {
    QStringList out{QStringLiteral("Noto Color Emoji")};
    out += kEmojiFontFallback;
    for (const QString& family : families)
        if (!out.contains(family)) out << family;
    return out;
}

QFont emojiFont(QFont font) {
    font.setFamilies(
        emojiFamiliesBefore(font.families().isEmpty() ? TarvexTypography::body().families : font.families()));
    return font;
}

namespace {

// Drops an ampersand and keeps the character after it, so "&Save" becomes "Save" and "A && B"
// becomes "A & B". A lone ampersand at the end stays.
QString withoutMnemonics(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// The text laid out in lines with its emoji runs in the colour font: one line per line break,
// wrapped at `wrapWidth` when it is positive. Lines start at x 0, one under the other.
struct EmojiLines {
    qreal width = 0;
    qreal height = 0;
};

// Formats just the emoji runs, then stacks the lines and returns the widest natural width and the
// summed height. The layout stays filled, so a caller may move its lines and draw it; `layout`
// must already hold its final text.
EmojiLines layOutEmojiText(QTextLayout& layout, const QFont& font, qreal wrapWidth) {
    QList<QTextLayout::FormatRange> formats;
    const QStringList families =
        emojiFamiliesBefore(font.families().isEmpty() ? QStringList{font.family()} : font.families());
    for (const EmojiRun& run : emojiRuns(layout.text())) {
        QTextLayout::FormatRange range;
        range.start = int(run.start);
        range.length = int(run.length);
        range.format.setFontFamilies(families);
        formats << range;
    }
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(wrapWidth > 0 ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    EmojiLines lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Without wrapping, a width this large lets a line end at a line separator alone.
        line.setLineWidth(wrapWidth > 0 ? wrapWidth : 1e6);
        line.setPosition({0, lines.height});
        lines.height += line.height();
        lines.width = std::max(lines.width, line.naturalTextWidth());
    }
    layout.endLayout();
    return lines;
}

// QTextLayout breaks at U+2028 but not at a newline. The swap is one unit for one, so positions in
// the text stay valid.
QString shownLines(QString text) {
    return text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

}  // namespace

int emojiTextAdvance(const QFont& font, const QString& text) {
    if (emojiRuns(text).isEmpty()) return QFontMetrics(font).horizontalAdvance(text);
    QTextLayout layout(shownLines(text), font);
    // Rounded up, so that a box of this whole width holds the text; with several lines it is the
    // widest one.
    return int(std::ceil(layOutEmojiText(layout, font, 0).width));
}

QSizeF emojiWrappedTextSize(const QFont& font, const QString& text, qreal wrapWidth) {
    if (emojiRuns(text).isEmpty())
        return QFontMetricsF(font)
            .boundingRect(QRectF(0, 0, wrapWidth, 1e6), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text)
            .size();
    QTextLayout layout(shownLines(text), font);
    // layOutEmojiText() reads a width of 0 or less as no wrapping, so a collapsed width is raised
    // to 1 to keep wrapping on.
    const EmojiLines lines = layOutEmojiText(layout, font, std::max<qreal>(wrapWidth, 1));
    return {lines.width, lines.height};
}

// Collects the places where a cut may fall, then bisects for the last one whose start plus
// ellipsis still fits. Each trial is laid out afresh, since the width with mixed fonts cannot be
// summed from single characters.
QString emojiElidedText(const QFont& font, const QString& text, int width) {
    if (emojiTextAdvance(font, text) <= width) return text;
    if (emojiRuns(text).isEmpty()) return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
    // The longest start, ending between two characters, that fits with the ellipsis.
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder returns -1 when it runs out. The full length is left out, because the whole text
    // was already found too wide.
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < text.size(); at = finder.toNextBoundary())
        ends << at;
    const QString ellipsis(QChar(0x2026));
    qsizetype low = 0;
    qsizetype high = ends.size();
    while (low < high) {
        // `low` counts the cuts known to fit. Rounding up is needed for the loop to end: with low
        // 2 and high 3 it tries 3, whereas rounding down would try 2 for ever.
        const qsizetype mid = (low + high + 1) / 2;
        if (emojiTextAdvance(font, text.left(ends[mid - 1]) + ellipsis) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    // If not even the first character fits, the ellipsis stands alone, even where it is wider than
    // `width`.
    return low == 0 ? ellipsis : text.left(ends[low - 1]) + ellipsis;
}

void drawEmojiText(QPainter& painter, const QRectF& rect, int flags, const QString& text) {
    if (emojiRuns(text).isEmpty()) {
        painter.drawText(rect, flags, text);
        return;
    }
    // Ampersands are touched only when the flags ask for mnemonics; a name such as "A & B" is
    // otherwise drawn as written.
    const QString plain =
        (flags & (Qt::TextShowMnemonic | Qt::TextHideMnemonic)) ? withoutMnemonics(text) : text;
    QTextLayout layout(shownLines(plain), painter.font(), painter.device());
    const EmojiLines lines =
        layOutEmojiText(layout, painter.font(), (flags & Qt::TextWordWrap) ? rect.width() : 0);
    // Left and right swap under a right-to-left painter unless the flags hold Qt::AlignAbsolute.
    const Qt::Alignment align = QStyle::visualAlignment(painter.layoutDirection(), Qt::Alignment(flags));
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        // Lines are aligned by hand, as an unwrapped one is laid out far wider than `rect`. A line
        // too wide gives negative room, so right alignment lets it run out on the left.
        const qreal room = rect.width() - line.naturalTextWidth();
        const qreal x = (align & Qt::AlignRight) ? room : (align & Qt::AlignHCenter) ? room / 2 : 0;
        line.setPosition({x, line.position().y()});
    }
    const qreal roomBelow = rect.height() - lines.height;
    const qreal y = (flags & Qt::AlignBottom) ? roomBelow : (flags & Qt::AlignVCenter) ? roomBelow / 2 : 0;
    const bool clip =
        !(flags & Qt::TextDontClip) && (lines.width > rect.width() || lines.height > rect.height());
    // Intersecting keeps a clip the caller had set, and the painter is saved only when there is
    // one to undo.
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    layout.draw(&painter, rect.topLeft() + QPointF(0, y));
    if (clip) painter.restore();
}

void drawElidedEmojiText(QPainter& painter, const QRectF& rect, int flags, const QString& text) {
    // Dropping the fraction of the width makes the cut err on the narrow side: 99.9 is treated as
    // 99.
    drawEmojiText(painter, rect, flags, emojiElidedText(painter.font(), text, int(rect.width())));
}

}  // namespace tarvex
