#pragma once
// Binds the dock layout's split view to the application state: what the split area shows (the
// left pane from the selection, the right pane and its channel list from the split view holder),
// what the user does in it (focus, divider, the right channel list, its server settings), the
// step that moves the right pane into the single view once the left pane was closed, and the
// closing of the split when the layout mode changes.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <optional>
#include "app/providers/servers/channel_list_notifier.h"
#include "app/providers/base/future_notifier.h"
#include "app/providers/shell/layout_provider.h"
#include "app/providers/shell/split_view_provider.h"

namespace tarvex {

class AppState;
class ShellRouter;
class TarvexShell;
struct ShellViewState;

// The channel a server opens with in the right pane: the one last used in that server when the
// user still sees it, else the first visible text channel, else the first visible channel.
std::optional<QString> rightPaneChannelChoice(const ChannelMap& channels, const std::optional<QString>& last);

// A server picked while the right pane has the focus opens there: its visible channels are read
// from the core and the choice above is shown; when they cannot be read, the server without a
// channel. Nothing of the left side changes and nothing is remembered.
QCoro::Task<void> openServerInRightPane(AppState& state, QString serverId);

class SplitViewBinding : public QObject {
    Q_OBJECT
  public:
    SplitViewBinding(AppState& state, TarvexShell* shell, ShellRouter& router, QObject* parent = nullptr);

    // Writes the split area and the right pane's server (for the bottom bar) into `view`.
    // In the dock layout a pending migration is scheduled for after the current frame.
    void fill(ShellViewState& view);

    // Opens the split view (in the dock layout only) or closes it.
    void toggle();
    // Makes a pane the target of navigation while split.
    void focusPane(int pane);
    // The pending migration step has nothing left to do.
    bool migrationIdle() const;

  signals:
    void changed();

  private:
    void onSplitChanged();
    void onLayoutModeChanged();
    QCoro::Task<void> loadRight(PaneContext context, int generation);
    void scheduleMigration();
    QCoro::Task<void> migrate();
    void openRightServerSettings();
    void createRightChannel();

    AppState& _state;
    QPointer<TarvexShell> _shell;
    ShellRouter& _router;
    std::optional<LayoutMode> _layoutMode;
    // The right pane's channels and layout and the names of all its server's channels, read
    // afresh for every new right pane.
    struct Right {
        std::optional<PaneContext> context;
        bool loaded = false;
        ChannelMap visible;
        QString layoutJson = QStringLiteral("[]");
        std::map<QString, QString> names;
        int generation = 0;
        std::shared_ptr<FutureNotifier<std::uint32_t>> permissions;
    } _right;
    bool _migrating = false;
    bool _migrationQueued = false;
};

}  // namespace tarvex
