#pragma once
// The phone's Storage page of one server's vault: the server's use of it, the user's own pledge
// and use (from six members on), the retention policy (changed by owners and admins), the health
// of the vault's transfers and the average pledge. The figures and the rules are the desktop
// storage dashboard's (`storage_rules.h`).

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/providers/base/future_notifier.h"
#include "app/providers/servers/server_families.h"
#include "tarvex/wire/records.h"
#include "ui/archive/storage_dashboard_dialog.h"
#include "ui/components/kit_icon.h"

class QVBoxLayout;

namespace tarvex {

class AppState;

class MobileServerStorage : public QWidget {
    Q_OBJECT
  public:
    MobileServerStorage(AppState& state, const QString& serverId, QWidget* parent = nullptr);

    bool isLoading() const { return _loading; }
    // Reads the figures and the retention values again (the spinner only before the first).
    QCoro::Task<void> loadData();

  private:
    void rebuild();
    int memberCount() const;
    QWidget* card(KitIcon icon, const QString& title, QWidget* body);
    StorageUsageBar* usageBar(const QString& slot, double fraction);
    QWidget* serverOverview(int members);
    QWidget* yourStorage();
    QWidget* retention();
    QWidget* vaultHealth(int members);
    QWidget* memberPledges(int members);
    QCoro::Task<void> editPledge();
    QCoro::Task<void> editRetention(QString key, QString current);

    AppState& _state;
    QString _serverId;
    std::optional<wire::StorageStatsFfi> _stats;
    QString _retentionFiles = QStringLiteral("365d");
    QString _retentionMessages = QStringLiteral("365d");
    bool _loading = true;
    QVBoxLayout* _column;
    StorageBarSlots _bars;
    std::shared_ptr<FutureNotifier<MemberList>> _members;
    std::shared_ptr<FutureNotifier<QString>> _role;
};

}  // namespace tarvex
