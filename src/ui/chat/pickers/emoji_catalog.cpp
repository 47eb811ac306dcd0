/*
 * Builds the emoji catalogue from text in one pass: parse() follows the group headings and lets
 * parseEntry() judge every other line, dropping those it rejects. The shared catalogue is built on
 * first use and stays constant afterwards. A file that can't be read gives an empty catalogue
 * rather than an error, so callers check isEmpty().
 */
#include "emoji_catalog.h"

#include <QFile>

#include "theme/kit_scale.h"
#include "theme/emoji_text.h"
#include "theme/tarvex_typography.h"

namespace tarvex {

const QString EmojiCatalog::kDefaultPath = QStringLiteral(":/tarvex/emoji/emoji-test.txt");

namespace {

// parseEntry() rejects a whole sequence as soon as one of its code points is in this range, which
// keeps the toned variants out.
bool isSkinTone(char32_t cp) {
    return cp >= 0x1F3FB && cp <= 0x1F3FF;
}

// "1F44B 1F3FB ; fully-qualified # 👋🏻 E1.0 waving hand: light skin tone": the emoji is built from
// the code points, the name taken after the version mark.
bool parseEntry(QStringView line, UnicodeEmoji& out) {
    const qsizetype semi = line.indexOf(u';');
    const qsizetype hash = line.indexOf(u'#');
    // Also catches a missing "#", since its index of -1 lies before the semicolon.
    if (semi < 0 || hash < semi) return false;
    if (line.sliced(semi + 1, hash - semi - 1).trimmed() != u"fully-qualified") return false;
    QString emoji;
    for (QStringView part : line.first(semi).trimmed().split(u' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint cp = part.toUInt(&ok, 16);
        if (!ok || cp == 0 || cp > 0x10FFFF || isSkinTone(cp)) return false;
        const char32_t c = cp;
        emoji += QString::fromUcs4(&c, 1);
    }
    if (emoji.isEmpty()) return false;
    // After "#": the emoji, then "E<version>", then the name.
    const QStringView comment = line.sliced(hash + 1).trimmed();
    // In "👋 E0.6 waving hand" this finds the space before the E; the next space after it ends the
    // version, and the name starts behind that.
    const qsizetype version = comment.indexOf(u" E");
    if (version < 0) return false;
    const qsizetype nameStart = comment.indexOf(u' ', version + 2);
    if (nameStart < 0) return false;
    out.emoji = emoji;
    // search() compares with case, so names are lowered here and queries must come lowered too.
    out.name = comment.sliced(nameStart + 1).trimmed().toString().toLower();
    return !out.name.isEmpty();
}

}  // namespace

QFont pickerEmojiFont(double pixelSize) {
    QFont font = emojiFont(TarvexTypography::body().font());
    // QFont takes only sizes above zero, so tiny scaled values become 1.
    font.setPixelSize(std::max(1, int(KitScale::px(pixelSize))));
    return font;
}

const EmojiCatalog& EmojiCatalog::shared() {
    static const EmojiCatalog catalog = fromFile(kDefaultPath);
    return catalog;
}

EmojiCatalog EmojiCatalog::fromFile(const QString& path) {
    QFile file(path);
    // The real file is about 600 KB; anything far larger is not the emoji data.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 8 * 1024 * 1024) return {};
    return parse(QString::fromUtf8(file.readAll()));
}

EmojiCatalog EmojiCatalog::parse(QStringView text) {
    EmojiCatalog catalog;
    EmojiGroup* current = nullptr;
    bool skipping = true;
    for (QStringView line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty()) continue;
        if (line.startsWith(u"# group:")) {
            const QString name = line.sliced(8).trimmed().toString();
            skipping = name == u"Component";
            if (!skipping) {
                catalog._groups.append(EmojiGroup{name, {}});
                // Points into the list and would dangle after the next append, but that append
                // sets it anew at once.
                current = &catalog._groups.last();
            }
            continue;
        }
        // Subgroup headings and other remarks start with "#" too; entries before the first group
        // have nowhere to go.
        if (line.startsWith(u'#') || skipping || !current) continue;
        UnicodeEmoji entry;
        if (parseEntry(line, entry)) current->entries.append(std::move(entry));
    }
    // With empty groups removed, an empty group list means that there are no emoji at all.
    catalog._groups.removeIf([](const EmojiGroup& g) { return g.entries.isEmpty(); });
    return catalog;
}

int EmojiCatalog::size() const {
    int n = 0;
    for (const EmojiGroup& g : _groups) n += int(g.entries.size());
    return n;
}

QList<UnicodeEmoji> EmojiCatalog::search(const QString& query, int limit) const {
    QList<UnicodeEmoji> matches;
    // Every string contains the empty string, so without this an empty query would match the first
    // entries.
    if (query.isEmpty()) return matches;
    for (const EmojiGroup& g : _groups) {
        for (const UnicodeEmoji& e : g.entries) {
            if (!e.name.contains(query)) continue;
            matches.append(e);
            if (matches.size() >= limit) return matches;
        }
    }
    return matches;
}

}  // namespace tarvex
