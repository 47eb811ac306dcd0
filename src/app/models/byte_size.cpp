/*
 * Divides by 1024 until the value is below 1024 or TB is reached.
 */
#include "byte_size.h"

namespace tarvex {

QString formatBytes(qint64 bytes) {
    if (bytes < 1) return QStringLiteral("0 B");
    static const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int steps = 0;
    while (value >= 1024 && steps < 4) {
        value /= 1024;
        ++steps;
    }
    // 1536 gives "1.5 KB", 153600 gives "150 KB".
    const bool whole = steps == 0 || value >= 100;
    return QString::number(value, 'f', whole ? 0 : 1) + QLatin1Char(' ') + QLatin1String(kUnits[steps]);
}

}  // namespace tarvex
