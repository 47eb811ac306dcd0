/*
 * Turns sizes into short display texts, with the megabyte helpers counting 1024 MB to the
 * gigabyte.
 */
#include "settings_format.h"

#include <cmath>

namespace tarvex {

QString gigabytesText(long long megabytes) {
    // Tenths of a gigabyte, halves up, in whole numbers so that 0.25 does not fall to 0.2.
    const long long tenths = (megabytes * 10 * 2 + 1024) / (1024 * 2);
    // For 1536 MB tenths is 15, which prints as "1.5".
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
}

QString autoDownloadDescription(long long megabytes) {
    if (megabytes <= 0)
        return QStringLiteral(
            "Off: files show a download button instead (voice messages still play automatically)");
    return QStringLiteral("Files up to %1 MB auto-download").arg(megabytes);
}

// 1023 gives "1023 MB" and 1024 gives "1.0 GB".
QString vaultCapLabel(long long megabytes) {
    return megabytes < 1024 ? QStringLiteral("%1 MB").arg(megabytes)
                            : gigabytesText(megabytes) + QStringLiteral(" GB");
}

QString assetCapLabel(long long megabytes) {
    return vaultCapLabel(megabytes);
}

QString backupExportedText(std::uint64_t bytes) {
    // Dividing as double keeps the fraction: 1572864 bytes give "1.5".
    return QStringLiteral("Backup exported (") +
           QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB)");
}

}  // namespace tarvex
