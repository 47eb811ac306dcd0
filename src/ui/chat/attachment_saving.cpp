/*
 * Works out what a save dialog should suggest for a received file. The name is first stripped of
 * characters that paths or displays treat specially, then its extension is compared with the one
 * detected from the file's bytes and swapped if they differ. The functions keep no state, and the
 * detected extension is passed in by the caller.
 */
#include "attachment_saving.h"

#include <QMimeDatabase>

namespace tarvex {

namespace {

const QString kReserved = QStringLiteral("/\\:*?\"<>|");

QString extensionOf(const QString& name) {
    const auto dot = name.lastIndexOf(u'.');
    // No dot and a lone leading dot both mean no extension, so ".profile" has none.
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

}  // namespace

QString cleanedFileName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        // Format characters include the invisible direction overrides, which can make a name
        // display with a different ending.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            kReserved.contains(c))
            continue;
        out += c;
    }
    out = out.trimmed();
    while (out.startsWith(u'.')) out.remove(0, 1);
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("file") : out.left(200);
}

QString realExtensionOf(const QString& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    // Plain text is treated as unknown, so a source or CSV file keeps its own extension.
    if (!type.isValid() || type.isDefault() || type.name() == QLatin1String("text/plain")) return {};
    QString suffix = type.preferredSuffix().toLower();
    if (suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpe")) suffix = QStringLiteral("jpg");
    return suffix;
}

QString saveDialogFileName(const QString& fileName, const QString& realExtension) {
    const QString clean = cleanedFileName(fileName);
    if (realExtension.isEmpty()) return clean;
    const QString current = extensionOf(clean).toLower();
    const auto same = [](const QString& a, const QString& b) {
        // The two JPEG spellings count as equal, so "a.jpeg" is not renamed.
        const auto norm = [](QString e) { return e == QLatin1String("jpeg") ? QStringLiteral("jpg") : e; };
        return norm(a) == norm(b);
    };
    if (same(current, realExtension)) return clean;
    // The extra 1 drops the dot: "photo.png" holding JPEG data becomes "photo.jpg".
    const QString stem = current.isEmpty() ? clean : clean.left(clean.size() - current.size() - 1);
    return (stem.isEmpty() ? QStringLiteral("file") : stem) + u'.' + realExtension;
}

QStringList saveDialogExtensions(bool isImage, const QString& extension) {
    if (isImage) return {"png", "jpg", "jpeg", "webp", "gif"};
    return extension.isEmpty() ? QStringList() : QStringList{extension.toLower()};
}

}  // namespace tarvex
