#pragma once
// Recovery pools: starting one for a server (with the invite link to share), joining one by its
// link, and the dashboard of the running pool.

#include <QWidget>
#include <memory>
#include <optional>

#include "core/providers/archive/archive_records.h"
#include "core/providers/base/future_notifier.h"

class QVBoxLayout;

namespace tarvex {

class AppState;

void showInitiateRecoveryPoolDialog(QWidget* context, AppState& state, const QString& serverId,
                                    const QString& serverName);
void showJoinRecoveryPoolDialog(QWidget* context, AppState& state,
                                std::optional<QString> prefillLink = std::nullopt);

// A peer id longer than `keep` * 2 as its first and last `keep` characters around "...".
QString shortenedId(const QString& id, int keep);

class RecoveryPoolDashboard : public QWidget {
    Q_OBJECT
  public:
    explicit RecoveryPoolDashboard(AppState& state, QWidget* parent = nullptr);

  private:
    void rebuild();
    QCoro::Task<void> stop(bool initiator);

    AppState& _state;
    QVBoxLayout* _column;
    QString _serverId;
    std::shared_ptr<FutureNotifier<std::vector<VaultFileStatus>>> _files;
};

}  // namespace tarvex
