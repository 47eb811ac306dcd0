#pragma once
// Recovery pools: starting one for a server (with the invite link to share), joining one by its
// link, and the dashboard of the running pool.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>
#include <memory>
#include <optional>

#include "app/providers/archive/archive_records.h"
#include "app/providers/base/future_notifier.h"

class QVBoxLayout;

namespace tarvex {

class AppState;
class TarvexDialogRoute;

void showInitiateRecoveryPoolDialog(QWidget* context, AppState& state, const QString& serverId,
                                    const QString& serverName);
void showJoinRecoveryPoolDialog(QWidget* context, AppState& state,
                                std::optional<QString> prefillLink = std::nullopt);

// The flows behind the two dialogs' buttons. `busy` switches the dialog's buttons; the join waits
// up to `polls` times `pollMs` for a member of the pool to answer, and stops and clears a pool
// nobody answered.
struct RecoveryPoolFlows {
    static QCoro::Task<void> initiate(QPointer<TarvexDialogRoute> route, QString serverId, QString serverName,
                                      std::function<void(bool)> busy);
    // What the join dialog does with each turn of a join; none is called once `shown` is gone.
    struct Outcome {
        std::function<void(bool)> busy;
        std::function<void()> joined;
        std::function<void(const QString&)> failed;
    };
    static QCoro::Task<void> join(AppState& state, QPointer<QObject> shown, QString link, Outcome outcome,
                                  int polls = 20, int pollMs = 500);
};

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
