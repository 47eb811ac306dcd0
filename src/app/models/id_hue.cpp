/*
 * Folds an id into 32 bits, byte by byte.
 */
#include "app/models/id_hue.h"

#include <QByteArray>

namespace tarvex {

quint32 idHash(const QString& id) {
    quint32 hash = 2166136261u;
    for (const char byte : id.toUtf8()) {
        // The cast prevents sign extension.
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace tarvex
