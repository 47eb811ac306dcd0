/*
 * Decides what a channel header reports about its connection, its sync and its vault transfers.
 * All but `SyncRetryGate` are stateless functions from observed values to a stage, a look or a
 * text, where an empty optional means nothing is shown. The gate remembers the time of the last
 * accepted retry.
 */
#include "pane_status_rules.h"

#include "tarvex/deployment.h"
#include "theme/tarvex_theme.h"

namespace tarvex {

bool isCustomRelay(const QString& relayDomain) {
    // Built from pointer and length, so the constant needs no terminating zero.
    const QString fallback = QString::fromUtf8(deployment::kDefaultRelayDomain.data(),
                                               qsizetype(deployment::kDefaultRelayDomain.size()));
    return !relayDomain.isEmpty() && relayDomain != fallback;
}

ConnectionStage channelConnectionStage(bool connected, std::optional<bool> otherMemberOnline,
                                       bool customRelay) {
    if (!connected) return ConnectionStage::offline;
    // While the member list is unknown this counts as nobody online, and the relay setting picks
    // the stage.
    if (otherMemberOnline.value_or(false)) return ConnectionStage::encrypted;
    return customRelay ? ConnectionStage::customNetwork : ConnectionStage::alone;
}

std::optional<SyncIndicatorLook> syncIndicatorLook(ServerSyncStatus status,
                                                   const std::optional<SyncProgress>& progress,
                                                   const TarvexTheme& theme) {
    using Mark = SyncIndicatorLook::Mark;
    switch (status) {
        case ServerSyncStatus::idle:
        case ServerSyncStatus::connecting:
            return std::nullopt;
        case ServerSyncStatus::syncing: {
            QString text = QStringLiteral("Syncing...");
            // Counts appear only with a total of at least 1: 3 received of 10 reads "Syncing
            // 3/10...", while a total of 0 keeps the plain text.
            if (progress && progress->total >= 1)
                text = QStringLiteral("Syncing %1/%2...").arg(progress->received).arg(progress->total);
            return SyncIndicatorLook{Mark::spinner, text, theme.accent, false};
        }
        case ServerSyncStatus::synced:
            return SyncIndicatorLook{Mark::dot, QStringLiteral("Synced"), theme.success, false};
        case ServerSyncStatus::retrying:
            return SyncIndicatorLook{Mark::spinner, QStringLiteral("Retrying..."), theme.warning, false};
        case ServerSyncStatus::failed:
            return SyncIndicatorLook{Mark::dot, QStringLiteral("Sync failed"), theme.danger, true};
    }
    return std::nullopt;
}

std::optional<QString> vaultHealthText(int memberCount, const QStringList& uploadPhases, int downloads) {
    if (memberCount < kVaultIndicatorMinMembers) return std::nullopt;
    // Every phase other than these two counts as a running upload, including one this code doesn't
    // know.
    int uploads = 0;
    for (const QString& phase : uploadPhases)
        if (phase != u"complete" && phase != u"failed") ++uploads;
    if (uploads == 0 && downloads == 0) return std::nullopt;
    const auto files = [](int n) {
        return QString::number(n) + (n >= 2 ? QStringLiteral(" files") : QStringLiteral(" file"));
    };
    // 2 uploads and 1 download read "2 uploading, 1 downloading"; 1 download alone reads "1 file
    // downloading", and 3 uploads alone "3 files distributing".
    if (uploads > 0 && downloads > 0)
        return QStringLiteral("%1 uploading, %2 downloading").arg(uploads).arg(downloads);
    if (uploads == 0) return files(downloads) + QStringLiteral(" downloading");
    return files(uploads) + QStringLiteral(" distributing");
}

bool SyncRetryGate::tryRetry(const QDateTime& now) {
    // `secsTo` drops the fraction, so 2.9 seconds count as 2 and are refused. A refusal leaves
    // `_lastRetry` alone, so repeated clicks don't prolong the wait.
    if (_lastRetry && _lastRetry->secsTo(now) < kMinSeconds) return false;
    _lastRetry = now;
    return true;
}

}  // namespace tarvex
