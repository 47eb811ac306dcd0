#pragma once
// Texts the settings sections format numbers into.

#include <QString>
#include <cstdint>

#include "app/providers/archive/storage_usage.h"  // formatBytes

namespace tarvex {

// Megabytes as gigabytes with exactly one decimal, halves rounding up ("0.3" for 256).
QString gigabytesText(long long megabytes);
// The slider labels of the cache limits.
QString autoDownloadDescription(long long megabytes);
QString vaultCapLabel(long long megabytes);
QString assetCapLabel(long long megabytes);
// "Backup exported (1.5 MB)".
QString backupExportedText(std::uint64_t bytes);

}  // namespace tarvex
