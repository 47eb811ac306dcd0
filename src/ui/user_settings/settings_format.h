#pragma once
// Texts the settings sections format numbers into.

#include <QString>
#include <cstdint>

namespace tarvex {

// "0 B" below one byte; else divided by 1024 at most four times into KB, MB, GB, TB, with one
// decimal above bytes while below 100.
QString formatBytes(std::uint64_t bytes);
// Megabytes as gigabytes with exactly one decimal, halves rounding up ("0.3" for 256).
QString gigabytesText(long long megabytes);
// The slider labels of the cache limits.
QString autoDownloadDescription(long long megabytes);
QString vaultCapLabel(long long megabytes);
QString assetCapLabel(long long megabytes);
// "Backup exported (1.5 MB)".
QString backupExportedText(std::uint64_t bytes);

}  // namespace tarvex
