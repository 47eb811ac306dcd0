/*
 * Turns raw values (ids, platform keys, colour strings, byte counts) into display text or a
 * colour, with no state beyond constant tables.
 */
#include "short_peer_id_suffix.h"

#include <QHash>
#include <cmath>

namespace tarvex {

QString shortPeerIdSuffix(const QString& peerId) {
    if (peerId.size() <= 10) return peerId;
    return QStringLiteral("\u2026") + peerId.right(6);
}

QString platformLabel(const QString& key) {
    static const QHash<QString, QString> kNames = {
        {"pc", "Windows"}, {"mac", "macOS"},         {"linux", "Linux"},     {"playstation", "PlayStation"},
        {"xbox", "Xbox"},  {"nintendo", "Nintendo"}, {"android", "Android"}, {"ios", "iOS"},
    };
    // The lookup is case-sensitive: "pc" gives "Windows", but "PC" comes back unchanged.
    return kNames.value(key, key);
}

QColor parseLabelColor(const QString& text) {
    static const QColor kFallback = QColor::fromRgba(0xFF78909C);
    QString hex = text;
    if (hex.startsWith('#')) hex.remove(0, 1);
    if (hex.size() != 6 && hex.size() != 8) return kFallback;
    bool ok = false;
    const quint32 value = hex.toUInt(&ok, 16);
    // toUInt accepts a sign or "0x"; a label colour is hex digits only.
    for (const QChar c : hex) {
        // The loop can only clear ok, so text has to pass both toUInt and this test.
        if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c)) ok = false;
    }
    if (!ok) return kFallback;
    // "#FF0000" has no alpha, so the OR makes it 0xFFFF0000; "80FF0000" keeps its alpha of 0x80.
    return QColor::fromRgba(hex.size() == 6 ? 0xFF000000u | value : value);
}

QString formatMegabytes(qint64 bytes) {
    const double mb = static_cast<double>(bytes) / 1048576.0;
    // 1536 MB becomes "1.5 GB", while 300.4 MB rounds to "300 MB".
    if (mb >= 1024) return QString::number(mb / 1024.0, 'f', 1) + QStringLiteral(" GB");
    return QString::number(std::llround(mb)) + QStringLiteral(" MB");
}

}  // namespace tarvex
