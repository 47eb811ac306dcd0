#pragma once
// Binds the shell's views to the application state: the strip, the channel sidebar, the main pane
// and the user bar are read from the holders, and what the user does in them (select a server, a
// channel or Home, create or join a server) goes back to the holders and the core.

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>
#include "app/providers/servers/server_families.h"
#include "ui/common/shell_rules.h"
#include "tarvex/wire/records.h"

namespace tarvex {

class AppState;
class ShellSelection;
class TarvexShell;
struct ChannelSidebarState;
struct ShellViewState;

class ShellBinding : public QObject {
    Q_OBJECT
  public:
    ShellBinding(AppState& state, TarvexShell* shell, QObject* parent = nullptr);

    ShellSelection* selection() const { return _selection; }
    // Writes what the holders hold into the parts of `view` this binding owns.
    void fill(ShellViewState& view) const;

    // Fetches the server's channels and layout, then selects it with the channel used last in it
    // (else the layout's first text channel, else the first one).
    QCoro::Task<void> selectServer(QString serverId);
    // A server the user picked on the strip or the bar: in the right pane of the split view while
    // that has the focus, else selected.
    QCoro::Task<void> pickServer(QString serverId);
    void selectHome();
    // Opens a full-pane tab in place of what the main pane showed: the split view closes, no
    // server, channel list, channel or server settings stay, and the open direct conversation only
    // where `tabKeepsSelectedPeer` says so. The conference tab also reads its rooms again.
    void openTab(ShellTab tab, TabSource source);
    // Where a tab opened without a button of its own comes from: the strip in the classic layout,
    // else a bar.
    TabSource tabSource() const;
    // Selects the server when another one is selected, then the channel.
    QCoro::Task<void> openChannel(QString serverId, QString channelId);
    // Selects the server when another one is selected, then opens its settings.
    QCoro::Task<void> openServerSettings(QString serverId);
    // Opens the direct conversation with a peer (no server, channel or tab stays selected), or
    // shows it in the split view's right pane while that has the focus.
    void openDmConversation(const QString& peerId);
    // Home with nothing selected: no tab, peer, server, channel or server settings.
    void clearToHome();
    void toggleSavedMessages(const QString& savedMessagesId);
    // Reads the selected server's members from the core again.
    void reloadMembers();
    // Creates a server by name (or joins one by id), lists it and selects it (unless `select` is
    // false).
    QCoro::Task<void> createServer(QString name, bool select = true);
    QCoro::Task<void> joinServer(QString serverId);
    // The create-or-join dialog ("New"), over the shell.
    void openCreateDialog();
    // What the create-or-join dialogs of both layouts ask for, with failures shown over the shell:
    // a new server (selected when `select`, else "Server created" once made), and a join
    // ("Joining server..." while the request goes out).
    void requestCreateServer(QString name, bool select);
    void requestJoinServer(QString serverId);

  signals:
    // A holder the views read from changed.
    void changed();

  private:
    // Selects the server unless it is the selected one; false when the binding went meanwhile.
    QCoro::Task<bool> ensureServerSelected(QString serverId);
    void onSelectionOrServersChanged();
    // The direct-message home: the accepted friends with their newest messages, saved messages.
    void fillHomeList(ChannelSidebarState& sidebar) const;

    AppState& _state;
    QPointer<TarvexShell> _shell;
    ShellSelection* _selection = nullptr;
    // The selected server's member list from the members' holder, which the event hub and the
    // moderation dialogs mark stale: a role or membership change regroups the member panel.
    std::optional<QString> _membersServer;
    std::shared_ptr<FutureNotifier<MemberList>> _members;
    QMetaObject::Connection _membersChanged;
};

}  // namespace tarvex
