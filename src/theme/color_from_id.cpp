#include "color_from_id.h"

#include <QHash>

#include "contrast.h"

namespace tarvex {

QColor colorFromId(const QString& id) {
    static QHash<QString, QColor> cache;
    const auto it = cache.constFind(id);
    if (it != cache.constEnd()) return *it;
    // FNV-1a over UTF-16 code units: stable across runs and machines, unlike a seeded hash.
    quint32 hash = 2166136261u;
    for (const QChar ch : id) {
        hash ^= ch.unicode();
        hash *= 16777619u;
    }
    const QColor color = colorFromHsl(static_cast<double>(hash % 360u), 0.5, 0.45);
    cache.insert(id, color);
    return color;
}

}  // namespace tarvex
