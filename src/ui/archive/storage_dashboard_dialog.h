#pragma once
// The storage dashboard of one server's shared vault: what the members pledged and use, the
// user's own pledge, the retention policy, the health of the vault's shards, and what this
// device keeps on disk with its clean-up (`DeviceStorageCard`).

#include <QWidget>
#include <memory>
#include <optional>

#include "core/providers/base/future_notifier.h"
#include "core/providers/servers/server_families.h"
#include "tarvex/wire/records.h"

class QVBoxLayout;

namespace tarvex {

class AppState;

class StorageDashboardContent : public QWidget {
    Q_OBJECT
  public:
    StorageDashboardContent(AppState& state, QString serverId, QWidget* parent = nullptr);

    int memberCount() const;
    // Loads the figures, the retention settings and the free space again.
    QCoro::Task<void> loadData();

  private:
    void rebuild();
    QWidget* section(const QString& title, QWidget* body);
    QWidget* serverOverview(int members);
    QWidget* yourStorage();
    QWidget* retentionPolicy();
    QWidget* vaultHealth(int members);
    QWidget* memberPledges(int members);
    QCoro::Task<void> editPledge();
    void editRetention(const QString& key, const QString& current);
    QCoro::Task<void> applyRetention(QString key, QString value);

    AppState& _state;
    QString _serverId;
    std::optional<wire::StorageStatsFfi> _stats;
    QString _retentionFiles = QStringLiteral("365d");
    QString _retentionMessages = QStringLiteral("365d");
    quint64 _freeBytes = 0;
    QVBoxLayout* _column;
    std::shared_ptr<FutureNotifier<MemberList>> _members;
    std::shared_ptr<FutureNotifier<QString>> _role;
};

void showStorageDashboardDialog(QWidget* context, AppState& state, const QString& serverId);

}  // namespace tarvex
