#pragma once
// The Archive tab's vault: for every joined server a section (open at first when the server has
// vault files) listing each file newest first with its share of shards at hand, and, on a held
// press of its header, the server's shard export, shard import and recovery pool. While a pool
// runs the pool's dashboard takes the whole view.

#include <QWidget>
#include <memory>
#include <optional>

#include "app/providers/archive/archive_records.h"
#include "app/providers/base/future_notifier.h"

class QVBoxLayout;

namespace tarvex {

class AppState;

class MobileVaultSection : public QWidget {
    Q_OBJECT
  public:
    MobileVaultSection(AppState& state, QString serverId, QString serverName, QWidget* parent = nullptr);
    bool isExpanded() const { return _expanded.value_or(false); }
    void showActions();

  private:
    void rebuild();

    AppState& _state;
    QString _serverId;
    QString _serverName;
    std::optional<bool> _expanded;
    QVBoxLayout* _column;
    std::shared_ptr<FutureNotifier<std::vector<VaultFileStatus>>> _files;
};

class MobileVaultFilesView : public QWidget {
    Q_OBJECT
  public:
    explicit MobileVaultFilesView(AppState& state, QWidget* parent = nullptr);

  private:
    void rebuild();

    AppState& _state;
    QVBoxLayout* _column;
    int _shown = -1;
    QStringList _servers;
};

}  // namespace tarvex
