#include "emoji_text.h"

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

CodePoint codePointAt(QStringView text, qsizetype i) {
    const QChar first = text[i];
    if (first.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(first, text[i + 1]), 2};
    return {first.unicode(), 1};
}

}  // namespace

QList<EmojiRun> emojiRuns(QStringView text) {
    QList<EmojiRun> runs;
    qsizetype i = 0;
    while (i < text.size()) {
        const CodePoint c = codePointAt(text, i);
        const CodePoint next = i + c.size < text.size() ? codePointAt(text, i + c.size) : CodePoint{0, 0};
        // A digit, '#' or '*' starts an emoji only as a keycap; any symbol does with the selector.
        const bool keycapBase = (c.value < 0x80) && next.size &&
                                (next.value == kKeycap || next.value == kEmojiPresentation) &&
                                (QChar::isDigit(c.value) || c.value == '#' || c.value == '*');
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
                i += more.size;
                continue;
            }
            break;
        }
        if (!runs.isEmpty() && runs.last().start + runs.last().length == start)
            runs.last().length += i - start;
        else
            runs.append({start, i - start});
    }
    return runs;
}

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

}  // namespace tarvex
