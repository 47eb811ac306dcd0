#pragma once
// The Unicode emoji the picker offers, read from the emoji test data of Debian's Unicode package,
// which the build puts into the program: fully-qualified emoji in the data's order, grouped, without
// skin-tone variants and without the component group; names in lower case ("grinning face", "flag: france").

#include <QFont>
#include <QList>
#include <QString>
#include <QStringView>

namespace tarvex {

// The emoji itself (or a custom emote token, for recents) and its name (empty for a recent emoji).
struct UnicodeEmoji {
    QString emoji;
    QString name;
    bool operator==(const UnicodeEmoji&) const = default;
};

struct EmojiGroup {
    QString name;
    QList<UnicodeEmoji> entries;
    bool operator==(const EmojiGroup&) const = default;
};

// The font emoji are drawn in where the text is only emoji (picker cells, suggestions): the colour
// emoji font first, since the text fonts carry monochrome outlines of some emoji.
QFont pickerEmojiFont(double pixelSize);

class EmojiCatalog {
  public:
    static constexpr int kMaxSearchMatches = 160;
    // The emoji test data the build put into the program.
    static const QString kDefaultPath;

    // Read once for the process from the built-in data.
    static const EmojiCatalog& shared();
    static EmojiCatalog fromFile(const QString& path);
    static EmojiCatalog parse(QStringView text);

    const QList<EmojiGroup>& groups() const { return _groups; }
    bool isEmpty() const { return _groups.isEmpty(); }
    int size() const;
    // Entries whose name holds `query` (already trimmed and lower-cased), in catalogue order.
    QList<UnicodeEmoji> search(const QString& query, int limit = kMaxSearchMatches) const;

  private:
    QList<EmojiGroup> _groups;
};

}  // namespace tarvex
