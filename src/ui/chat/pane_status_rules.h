#pragma once
// The channel header's status rules: the connection stage of a server, the sync indicator's
// look, the vault activity text and the throttle on retrying a sync.

#include <QColor>
#include <QDateTime>
#include <QStringList>
#include <optional>

#include "app/providers/network/sync_progress_notifier.h"
#include "app/providers/network/sync_status_notifier.h"
#include "ui/components/connection_progress.h"

namespace tarvex {

struct TarvexTheme;

// `otherMemberOnline` is none while the member list is still loading (step 2 is then skipped).
ConnectionStage channelConnectionStage(bool connected, std::optional<bool> otherMemberOnline,
                                       bool customRelay);

struct SyncIndicatorLook {
    enum class Mark { none, spinner, dot };
    Mark mark = Mark::none;
    QString text;
    QColor color;
    bool retryButton = false;
    bool operator==(const SyncIndicatorLook&) const = default;
};
// None for idle and connecting: nothing is shown.
std::optional<SyncIndicatorLook> syncIndicatorLook(ServerSyncStatus status,
                                                   const std::optional<SyncProgress>& progress,
                                                   const TarvexTheme& theme);

inline constexpr int kVaultIndicatorMinMembers = 6;
// The tooltip of the vault activity icon, or none when it is hidden. `uploadPhases` are the
// phases of the server's active uploads.
std::optional<QString> vaultHealthText(int memberCount, const QStringList& uploadPhases, int downloads);

// At most one sync request per 3 whole seconds.
class SyncRetryGate {
  public:
    static constexpr qint64 kMinSeconds = 3;
    // True (and remembers `now`) when a request may go out.
    bool tryRetry(const QDateTime& now);

  private:
    std::optional<QDateTime> _lastRetry;
};

inline constexpr char kNsfwText[] = "NSFW";

// Whether the relay domain setting names another relay than the deployment's own (an empty value
// is the setting not loaded yet, which is the default).
bool isCustomRelay(const QString& relayDomain);

}  // namespace tarvex
