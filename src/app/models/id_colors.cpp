/*
 * Turns an id's hue into a colour at one of two fixed strengths and remembers the result. Both
 * public functions go through the same lookup, each with its own cache.
 */
#include "app/models/id_colors.h"

#include <QHash>

#include "app/models/id_hue.h"

namespace tarvex {
namespace {

QColor compute(const QString& id, double saturation, double lightness) {
    return QColor::fromHslF(float(idHue(id)) / 360.0f, float(saturation), float(lightness));
}

// Process-wide, created on first use and only growing: a colour never changes once given.
QHash<QString, QColor>& _avatarColorCache() {
    static QHash<QString, QColor> cache;
    return cache;
}

QHash<QString, QColor>& _nameColorCache() {
    static QHash<QString, QColor> cache;
    return cache;
}

// The key is the id alone, so a cache must always be used with the same saturation and lightness;
// otherwise the first pair asked for would stick.
QColor cached(QHash<QString, QColor>& cache, const QString& id, double saturation, double lightness) {
    auto it = cache.constFind(id);
    if (it != cache.constEnd()) return *it;
    return *cache.insert(id, compute(id, saturation, lightness));
}

}  // namespace

QColor colorFromId(const QString& id) {
    return cached(_avatarColorCache(), id, 0.5, 0.45);
}

QColor nameColorFromId(const QString& id) {
    return cached(_nameColorCache(), id, 0.6, 0.65);
}

}  // namespace tarvex
