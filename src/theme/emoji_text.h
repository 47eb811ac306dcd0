#pragma once
// Where a text holds emoji, so that each one is drawn from the colour emoji font: the text fonts
// (DejaVu among them) carry monochrome glyphs for many emoji, which the family order would pick
// before the colour font.

#include <QFont>
#include <QList>
#include <QStringList>
#include <QStringView>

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

}  // namespace tarvex
