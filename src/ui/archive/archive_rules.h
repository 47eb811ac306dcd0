#pragma once
// The text and number rules of the archive, vault and storage screens, kept apart from their
// widgets.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/providers/archive/storage_usage.h"  // formatBytes

namespace tarvex {

// The vault and storage dashboard form: "B" whole, then one decimal in "KB", "MB" or "GB".
QString formatStorageBytes(quint64 bytes);

// Rows of `texts` that contain `query`, case-insensitively; an empty query matches none.
std::vector<int> searchMatchIndices(const QStringList& texts, const QString& query);

enum class VaultFileCategory { videos, audio, images, documents, other };
QString categoryLabel(VaultFileCategory category);
VaultFileCategory categorize(const QString& fileName);
// "Mar 7, 2025" for a time in seconds since the epoch, in local time.
QString vaultDateText(qint64 seconds);

// The suggested name of a file written for `title` (a conversation or a server): word
// characters, blanks and "-" kept, blank runs as one "_", lower-cased, then `extension`.
QString suggestedFileName(const QString& title, const QString& extension);
// "1024 KB" up to one mebibyte, then "1.0 MB".
QString writtenSizeText(quint64 bytes);

// The erasure-coding scheme for a server of `members`: data and parity counts (none up to five
// members, where every member keeps a whole copy) and its label.
struct VaultScheme {
    std::optional<int> dataShards;
    std::optional<int> parityShards;
    QString label;
    // (k + m) / k, or none for whole copies.
    std::optional<double> overhead() const;
};
VaultScheme vaultSchemeFor(int members);
// "Permanent" or "<n> days".
QString retentionText(const QString& value);

// The fingerprint of a Base64 public key: its first 16 bytes in upper-case hex, four digits a
// group; none for a key that is not Base64 or is shorter.
std::optional<QString> publicKeyFingerprint(const std::optional<QString>& publicKey);
// A value longer than 48 characters as its first 24, "..." and its last 24.
QString shortenedValue(const QString& value);

}  // namespace tarvex
