#pragma once
// Where a text holds emoji, so that each one is drawn from the colour emoji font: the text fonts
// (DejaVu among them) carry monochrome glyphs for many emoji, which the family order would pick
// before the colour font.

#include <QFont>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <QStringView>

class QPainter;

namespace tarvex {

// One emoji run of a text: `start` and `length` in UTF-16 units. A run holds whole sequences
// (a flag, a keycap, skin tones, joined families, variation selectors).
struct EmojiRun {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const EmojiRun&) const = default;
};

// The emoji runs of `text`, in order; none for a text without emoji.
QList<EmojiRun> emojiRuns(QStringView text);
// The text is emoji alone (spaces aside) and holds at least one.
bool isEmojiOnly(QStringView text);

// The families an emoji run is drawn with: the colour emoji font first, then `families` for what
// that font lacks.
QStringList emojiFamiliesBefore(const QStringList& families);
// `font` asking for the colour emoji font first.
QFont emojiFont(QFont font);

// Plain text as a label or a painted name shows it, with every emoji run from the colour emoji font
// (which is wider than the text fonts' black-and-white glyphs): its width in `font`, the text cut
// with an ellipsis to fit `width` (at a character's end, never inside an emoji), and drawing it
// as `QPainter::drawText(rect, flags, text)` does with the painter's font and pen. Line breaks and
// `Qt::TextWordWrap` break lines; mnemonic ampersands are dropped. A text without emoji takes
// Qt's own path.
int emojiTextAdvance(const QFont& font, const QString& text);
// The size the text takes wrapped at `wrapWidth`, as drawEmojiText with Qt::TextWordWrap draws it.
QSizeF emojiWrappedTextSize(const QFont& font, const QString& text, qreal wrapWidth);
QString emojiElidedText(const QFont& font, const QString& text, int width);
void drawEmojiText(QPainter& painter, const QRectF& rect, int flags, const QString& text);
// One line cut with an ellipsis to the width of `rect`, drawn as above.
void drawElidedEmojiText(QPainter& painter, const QRectF& rect, int flags, const QString& text);

}  // namespace tarvex
