/*
 * Declares two widgets that nest: an outer view keeping a column of children, and a section bound
 * to one server that holds its own expanded state and a notifier for that server's file statuses.
 * Both keep a reference to the application state, so that state must outlive them.
 */
#pragma once
// The vault files of every joined server, one collapsible section each, with the shard bundle and
// recovery pool actions.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/providers/archive/archive_records.h"
#include "app/providers/base/future_notifier.h"

class QVBoxLayout;

namespace tarvex {

class AppState;
class TarvexButton;

class ServerVaultSection : public QWidget {
    Q_OBJECT
  public:
    ServerVaultSection(AppState& state, QString serverId, QString serverName, QWidget* parent = nullptr);
    bool isExpanded() const { return _expanded.value_or(false); }
    void toggle();

  private:
    void rebuild();
    // The button is held weakly because it may be destroyed while the coroutine is suspended.
    QCoro::Task<void> download(VaultFileStatus file, QPointer<TarvexButton> button);

    AppState& _state;
    QString _serverId;
    QString _serverName;
    // Empty counts as collapsed in isExpanded().
    std::optional<bool> _expanded;
    QVBoxLayout* _column;
    std::shared_ptr<FutureNotifier<std::vector<VaultFileStatus>>> _files;
};

class VaultFilesView : public QWidget {
    Q_OBJECT
  public:
    explicit VaultFilesView(AppState& state, QWidget* parent = nullptr);

  private:
    void rebuild();

    AppState& _state;
    QVBoxLayout* _column;
    QStringList _shown;
};

}  // namespace tarvex
