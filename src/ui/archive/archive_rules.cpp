/*
 * Turns raw archive and vault values into display text and small decisions: sizes, dates, file
 * categories, search matches, storage schemes, retention and key fingerprints. The functions keep
 * no changing state and depend on their arguments alone, apart from the local time zone used for
 * dates. Two pairs belong together: categorize picks the category that categoryLabel names, and
 * vaultSchemeFor fills the shard counts from which overhead is worked out.
 */
#include "archive_rules.h"

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace tarvex {

// Steps are powers of 1024 with one decimal above the byte range: 1023 gives "1023 B", 1536 gives
// "1.5 KB".
QString formatStorageBytes(quint64 bytes) {
    const double value = static_cast<double>(bytes);
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576) return QString::number(value / 1024, 'f', 1) + QStringLiteral(" KB");
    if (bytes >= 1073741824ULL) return QString::number(value / 1073741824.0, 'f', 1) + QStringLiteral(" GB");
    return QString::number(value / 1048576, 'f', 1) + QStringLiteral(" MB");
}

std::vector<int> searchMatchIndices(const QStringList& texts, const QString& query) {
    std::vector<int> out;
    // Every text contains the empty string, so without this an empty query would match all rows.
    if (query.isEmpty()) return out;
    const QString needle = query.toLower();
    for (int i = 0; i < texts.size(); ++i)
        if (texts[i].toLower().contains(needle)) out.push_back(i);
    return out;
}

QString categoryLabel(VaultFileCategory category) {
    switch (category) {
        case VaultFileCategory::videos:
            return QStringLiteral("Videos");
        case VaultFileCategory::audio:
            return QStringLiteral("Audio");
        case VaultFileCategory::images:
            return QStringLiteral("Images");
        case VaultFileCategory::documents:
            return QStringLiteral("Documents");
        case VaultFileCategory::other:
            break;
    }
    // Reached by the category other and by a value outside the enum.
    return QStringLiteral("Other");
}

VaultFileCategory categorize(const QString& fileName) {
    // Only the part after the last dot counts, so "a.tar.gz" is looked up as "gz" and becomes
    // other. Without a dot lastIndexOf gives -1, and the whole name is compared.
    const QString ext = fileName.mid(fileName.lastIndexOf(u'.') + 1).toLower();
    static const struct {
        VaultFileCategory category;
        QStringList extensions;
    } kTable[] = {
        {VaultFileCategory::videos, {"mp4", "webm", "mov", "mkv", "avi", "m4v"}},
        {VaultFileCategory::audio, {"mp3", "ogg", "wav", "flac", "m4a", "aac", "wma"}},
        {VaultFileCategory::images, {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"}},
        {VaultFileCategory::documents, {"pdf", "doc", "docx", "xls", "xlsx", "txt", "md"}},
    };
    for (const auto& row : kTable)
        if (row.extensions.contains(ext)) return row.category;
    return VaultFileCategory::other;
}

QString vaultDateText(qint64 seconds) {
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The day is the one in the user's time zone, so the same second can read as different dates
    // on two machines.
    const QDate d = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().date();
    return QLatin1String(kMonths[d.month() - 1]) + ' ' + QString::number(d.day()) + QStringLiteral(", ") +
           QString::number(d.year());
}

QString suggestedFileName(const QString& title, const QString& extension) {
    QString kept;
    for (const QChar c : title) {
        const bool word =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
        // Keeps ASCII letters, digits, underscore, hyphen and whitespace. Dropping the rest before
        // whitespace is joined turns "a / b" into "a_b", not "a__b".
        if (word || c.isSpace() || c == u'-') kept += c;
    }
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    kept.replace(kSpaces, QStringLiteral("_"));
    // The extension is added as given, so it must bring its own dot; a title with nothing to keep
    // leaves just the extension.
    return kept.toLower() + extension;
}

// Kilobytes are whole numbers here, unlike in formatStorageBytes: 1536 bytes give "2 KB". Exactly
// 1048576 still reads "1024 KB".
QString writtenSizeText(quint64 bytes) {
    if (bytes > 1048576)
        return QString::number(static_cast<double>(bytes) / 1048576, 'f', 1) + QStringLiteral(" MB");
    return QString::number(std::llround(static_cast<double>(bytes) / 1024)) + QStringLiteral(" KB");
}

// Stored size relative to the data: 3 data and 2 parity shards give 5 / 3, about 1.67. Full
// replication has no shard counts and so no value.
std::optional<double> VaultScheme::overhead() const {
    if (!dataShards || !parityShards) return std::nullopt;
    return static_cast<double>(*dataShards + *parityShards) / *dataShards;
}

VaultScheme vaultSchemeFor(int members) {
    if (members <= 5) return {std::nullopt, std::nullopt, QStringLiteral("Full Replication")};
    static const struct {
        int upTo;
        int k;
        int m;
    } kSteps[] = {{8, 3, 2}, {15, 5, 3}, {30, 8, 4}, {60, 10, 5}, {150, 12, 6}, {500, 16, 8}};
    int k = 20;
    int m = 10;
    // The steps must stay in rising order, as the first that fits wins: 8 members get 3 and 2, 9
    // get 5 and 3. Above 500 the preset 20 and 10 remain.
    for (const auto& step : kSteps) {
        if (members <= step.upTo) {
            k = step.k;
            m = step.m;
            break;
        }
    }
    return {k, m, QStringLiteral("Erasure Coding (k=%1/m=%2)").arg(k).arg(m)};
}

QString retentionText(const QString& value) {
    if (value.isEmpty() || value == QLatin1String("permanent")) return QStringLiteral("Permanent");
    QString days = value;
    // "30d" becomes "30 days"; the rest of the value is shown unchecked.
    days.remove(u'd');
    return days + QStringLiteral(" days");
}

std::optional<QString> publicKeyFingerprint(const std::optional<QString>& publicKey) {
    if (!publicKey) return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(publicKey->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Invalid base64 or fewer than 16 bytes yields no fingerprint, which guarantees the 32 hex
    // digits that the loop below cuts into eight groups of four.
    if (!decoded || decoded.decoded.size() < 16) return std::nullopt;
    const QString hex = QString::fromLatin1(decoded.decoded.left(16).toHex()).toUpper();
    QStringList groups;
    for (int i = 0; i < 32; i += 4) groups << hex.mid(i, 4);
    return groups.join(u' ');
}

// Up to 48 characters pass unchanged; a 64-character value becomes 51, its first and last 24
// around the dots.
QString shortenedValue(const QString& value) {
    if (value.size() <= 48) return value;
    return value.left(24) + QStringLiteral("...") + value.right(24);
}

}  // namespace tarvex
