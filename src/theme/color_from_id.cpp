#include "color_from_id.h"

#include <QHash>

#include "contrast.h"

namespace tarvex {

namespace {

// FNV-1a over UTF-16 code units: stable across runs and machines, unlike a seeded hash.
quint32 stableHash(const QString& id) {
    quint32 hash = 2166136261u;
    for (const QChar ch : id) {
        hash ^= ch.unicode();
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

QColor colorFromId(const QString& id) {
    static QHash<QString, QColor> cache;
    const auto it = cache.constFind(id);
    if (it != cache.constEnd()) return *it;
    const QColor color = colorFromHsl(static_cast<double>(stableHash(id) % 360u), 0.5, 0.45);
    cache.insert(id, color);
    return color;
}

QColor bannerColorFromId(const QString& id) {
    return colorFromHsl(static_cast<double>((stableHash(id) % 360u + 40) % 360u), 0.45, 0.35);
}

}  // namespace tarvex
