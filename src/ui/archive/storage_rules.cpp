/*
 * Turns the vault's numbers into what the storage views show, and carries figures and settings to
 * and from the core. The calculations work on the values passed in and keep no state. The
 * coroutines go through `api`, log a std::exception and hand back an empty or false result, so
 * callers test the result instead of catching. Pledges are bytes in the core and megabytes of
 * 1048576 bytes in the dialog, converted in both directions here.
 */
#include "storage_rules.h"

#include <QDateTime>

#include "bridge/api/crdt.h"
#include "tarvex/log_area.h"

namespace tarvex {

// A scheme without an overhead leaves the capacity and fraction at 0. With an overhead of 1.5,
// 3000 pledged bytes hold 2000 bytes of files, and 500 stored bytes give a fraction of 0.25. The
// fraction may exceed 1 here.
VaultCapacity vaultCapacityFor(int members, quint64 pledgedBytes, quint64 storedBytes) {
    VaultCapacity capacity;
    capacity.scheme = vaultSchemeFor(members);
    if (const auto overhead = capacity.scheme.overhead()) {
        const double effective = static_cast<double>(pledgedBytes) / *overhead;
        capacity.effectiveBytes = static_cast<quint64>(effective);
        capacity.fraction = effective > 0 ? static_cast<double>(storedBytes) / effective : 0;
    }
    return capacity;
}

VaultHealth vaultHealthFor(int members, const VaultServerStatus& status) {
    VaultHealth health;
    if (members < kErasureMembers) {
        health.line = QStringLiteral("Full replication");
        health.caption =
            QStringLiteral("Every member stores all files. Erasure coding activates at 6+ members.");
        return health;
    }
    int active = 0;
    bool failed = false;
    for (const auto& [id, upload] : status.activeUploads) {
        // One failed upload decides the line, even while other transfers still run; it stays set
        // through the rest of the loop. Finished and failed uploads are not counted as active,
        // while each download entry counts.
        failed = failed || upload.phase == QLatin1String("failed");
        if (upload.phase != QLatin1String("complete") && upload.phase != QLatin1String("failed")) ++active;
    }
    const int transfers = active + static_cast<int>(status.activeDownloads.size());
    if (failed) {
        health.tone = VaultHealth::Tone::failed;
        health.line = QStringLiteral("Distribution failed");
    } else if (transfers > 0) {
        health.tone = VaultHealth::Tone::busy;
        health.line =
            QStringLiteral("%1 transfer%2 in progress").arg(transfers).arg(transfers >= 2 ? "s" : "");
    } else {
        health.line = QStringLiteral("All shards healthy");
    }
    const int shards = status.shardsStoredLocally;
    health.caption = QStringLiteral("%1 shard%2 stored locally").arg(shards).arg(shards == 1 ? "" : "s");
    return health;
}

bool mayEditRetention(const QString& role) {
    return role == QLatin1String("owner") || role == QLatin1String("admin");
}

const std::vector<RetentionChoice>& retentionChoices() {
    static const std::vector<RetentionChoice> choices = {
        {QStringLiteral("permanent"), QStringLiteral("Permanent")},
        {QStringLiteral("30d"), QStringLiteral("30 days")},
        {QStringLiteral("90d"), QStringLiteral("90 days")},
        {QStringLiteral("180d"), QStringLiteral("180 days")},
        {QStringLiteral("365d"), QStringLiteral("365 days")},
    };
    return choices;
}

// Surrounding spaces are accepted: " 1024 " gives 1024. Empty text, letters, decimals and numbers
// too large for 64 bits fail the conversion, and "511" fails the minimum.
std::optional<quint64> pledgeMegabytes(const QString& typed) {
    bool ok = false;
    const qulonglong mb = typed.trimmed().toULongLong(&ok);
    if (!ok || mb < kMinPledgeMb) return std::nullopt;
    return mb;
}

QString initialPledgeText(const std::optional<wire::StorageStatsFfi>& stats) {
    // Integer division drops a part megabyte: 537395200 bytes (512.5 MB) reads "512".
    return stats ? QString::number(stats->myPledgeBytes / 1048576) : QString::number(kMinPledgeMb);
}

QCoro::Task<std::optional<StorageFigures>> loadStorageFigures(QString serverId) {
    const std::string id = serverId.toStdString();
    try {
        // The calls are made before the first co_await, so issuing one does not wait for another's
        // answer.
        auto statsCall = api::getStorageStats(id);
        auto filesCall = api::getServerSetting(id, std::string("retention_files"));
        auto messagesCall = api::getServerSetting(id, std::string("retention_messages"));
        StorageFigures figures;
        figures.stats = co_await statsCall;
        figures.retentionFiles = QString::fromStdString(co_await filesCall);
        figures.retentionMessages = QString::fromStdString(co_await messagesCall);
        if (figures.retentionFiles.isEmpty()) figures.retentionFiles = QStringLiteral("365d");
        if (figures.retentionMessages.isEmpty()) figures.retentionMessages = QStringLiteral("365d");
        co_return figures;
    } catch (const std::exception& e) {
        logs::storage.info() << "Storage figures failed: " + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> storeStoragePledge(QString serverId, quint64 megabytes) {
    try {
        auto setting =
            api::setStoragePledge(serverId.toStdString(), static_cast<wire::U64>(megabytes * 1048576ULL));
        co_await setting;
        co_return true;
    } catch (const std::exception& e) {
        logs::app.info() << "Failed to set pledge: " + QString::fromUtf8(e.what());
    }
    co_return false;
}

QCoro::Task<bool> storeRetention(QString serverId, QString key, QString value) {
    const std::string id = serverId.toStdString();
    try {
        // The value goes first and its time second, under the same key with "_since" added
        // ("retention_files_since"), so a refused value leaves the old time in place.
        auto setting = api::updateServerSetting(id, key.toStdString(), value.toStdString());
        co_await setting;
        auto since = api::updateServerSetting(id, (key + QStringLiteral("_since")).toStdString(),
                                              std::to_string(QDateTime::currentSecsSinceEpoch()));
        co_await since;
        co_return true;
    } catch (const std::exception& e) {
        logs::app.info() << "Failed to update retention: " + QString::fromUtf8(e.what());
    }
    co_return false;
}

}  // namespace tarvex
