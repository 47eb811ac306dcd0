#pragma once
// What the desktop's storage dashboard and the phone's Storage page share, kept apart from their
// widgets: the vault's capacity and health for a member count, who may change the retention, its
// choices, and the reads and writes of the figures, the pledge and the retention.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/providers/archive/vault_status_notifier.h"
#include "archive_rules.h"
#include "tarvex/wire/records.h"

namespace tarvex {

// From six members on the vault spreads shards; below, every member keeps whole copies.
constexpr int kErasureMembers = 6;
constexpr quint64 kMinPledgeMb = 512;

// The server's use of the vault: the scheme, the capacity left after its overhead and the stored
// share of it (0 when nothing is pledged, and always 0 for whole copies).
struct VaultCapacity {
    VaultScheme scheme;
    quint64 effectiveBytes = 0;
    double fraction = 0;
};
VaultCapacity vaultCapacityFor(int members, quint64 pledgedBytes, quint64 storedBytes);

// The health line of the vault: whole copies below six members; from six on a failed
// distribution, transfers under way, or all shards healthy, and the shards kept here.
struct VaultHealth {
    enum class Tone { healthy, busy, failed };
    Tone tone = Tone::healthy;
    QString line;
    QString caption;
};
VaultHealth vaultHealthFor(int members, const VaultServerStatus& status);

// Owners and admins change the retention.
bool mayEditRetention(const QString& role);

struct RetentionChoice {
    QString value;
    QString label;
};
// "permanent", 30, 90, 180 and 365 days, in the order offered.
const std::vector<RetentionChoice>& retentionChoices();

// A pledge typed in whole megabytes, taken from 512 on; none for anything else.
std::optional<quint64> pledgeMegabytes(const QString& typed);
// The pledge a dialog starts from: the current one in whole megabytes, 512 without figures.
QString initialPledgeText(const std::optional<wire::StorageStatsFfi>& stats);

// The figures and the two retention values ("365d" for an empty one), read together; none when
// any read fails (logged).
struct StorageFigures {
    wire::StorageStatsFfi stats;
    QString retentionFiles;
    QString retentionMessages;
};
QCoro::Task<std::optional<StorageFigures>> loadStorageFigures(QString serverId);
// Stores the pledge; false (logged) when the core refuses it.
QCoro::Task<bool> storeStoragePledge(QString serverId, quint64 megabytes);
// Writes the retention value and the time of the change; false (logged) when either write fails.
QCoro::Task<bool> storeRetention(QString serverId, QString key, QString value);

}  // namespace tarvex
