#pragma once
// The vault activity since the application started, per server: uploads with their phase,
// progress and confirmed shards, downloads in progress, and the shards this installation stored
// for others. The event hub feeds it with the core's vault and shard events.

#include <QString>
#include <map>
#include <optional>

#include "app/providers/base/state_holder.h"

namespace tarvex {

struct VaultTransferStatus {
    QString contentId;
    QString phase = QStringLiteral("distributing");
    double progress = 0;
    int shardsConfirmed = 0;
    std::optional<QString> error;

    struct Changes {
        std::optional<QString> error{};
        std::optional<QString> phase{};
        std::optional<double> progress{};
        std::optional<int> shardsConfirmed{};
    };
    // An absent change keeps the value, so an error once set stays.
    VaultTransferStatus copyWith(const Changes& changes) const;

    bool operator==(const VaultTransferStatus&) const = default;
};

struct VaultServerStatus {
    std::map<QString, VaultTransferStatus> activeUploads;
    std::map<QString, VaultTransferStatus> activeDownloads;
    int shardsStoredLocally = 0;

    bool operator==(const VaultServerStatus&) const = default;
};

using VaultStatusMap = std::map<QString, VaultServerStatus>;

class VaultStatusNotifier : public StateNotifier<VaultStatusMap> {
    Q_OBJECT
  public:
    explicit VaultStatusNotifier(QObject* parent = nullptr) : StateNotifier(VaultStatusMap{}, parent) {}

    // A server without an entry reads as empty.
    VaultServerStatus of(const QString& serverId) const;

    void onUploadProgress(const QString& serverId, const QString& contentId, const QString& phase,
                          double progress);
    void onUploadComplete(const QString& serverId, const QString& contentId);
    void onUploadFailed(const QString& serverId, const QString& contentId, const QString& error);
    void onShardAckReceived(const QString& serverId, const QString& contentId, bool success);
    void onShardStored(const QString& serverId);
    void onDownloadProgress(const QString& serverId, const QString& contentId, const QString& phase,
                            double progress);
    void onDownloadComplete(const QString& serverId, const QString& contentId);
    void onDownloadFailed(const QString& serverId, const QString& contentId, const QString& error);

  private:
    template <typename F>
    void change(const QString& serverId, F&& edit);
};

}  // namespace tarvex
