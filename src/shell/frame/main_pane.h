#pragma once
// The main pane: one of the dashboards, a tab, the server settings, a channel, a direct
// conversation or a placeholder, chosen by the shell's navigation state in a fixed order
// (`mainPaneRoute`). The screens come from the screen registry; the pane's own placeholders (the
// classic layout's empty pane and a channel that cannot be shown) stand in where the registry has
// no screen or none is given.

#include <QHash>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include "app/models/channel_info.h"
#include "ui/common/shell_rules.h"
#include "theme/tarvex_theme.h"
#include "ui/routes/screen_route.h"

class QVBoxLayout;

namespace tarvex {

class ScreenRegistry;
struct ScreenContext;

struct MainPaneState {
    MainPaneInputs navigation;
    QHash<QString, ChannelInfo> visibleChannels;
    bool dockMode = false;
};

// The route the main pane shows for the navigation state: the first that applies of the four
// tabs, the server settings of a known server, the selected channel (its placeholder when it is
// not among the visible channels or no server is selected; a voice channel's stage; else its
// conversation), the selected peer's conversation, and otherwise home (dock) or empty (classic).
ScreenRoute mainPaneRoute(const MainPaneState& state);

class MainPane : public QWidget {
    Q_OBJECT
  public:
    // A pane made `held` builds nothing until it is let go.
    explicit MainPane(QWidget* parent = nullptr, bool held = false);
    void setState(const MainPaneState& state);
    // Where the pane's screens come from; without it every route shows the pane's placeholders.
    void setScreens(const ScreenRegistry* registry, ScreenContext* context);

    // While held, nothing the pane shows is built: a blank stand-in takes its place (the shell
    // holds the pane while it is still fully transparent at start, until the first frame is up).
    // Letting go builds what the stand-in held the place of.
    void letGo();

    const ScreenRoute& route() const { return _route; }
    QString key() const { return _route.key(); }
    // The shown screen; asking for it builds a held screen at once.
    QWidget* content() const;
    // The texts of the current content, for placeholders.
    QStringList texts() const;

  signals:
    void memberPanelToggleRequested();

  protected:
    // A new theme builds the shown screen again in its colours.
    void changeEvent(QEvent* event) override;

  private:
    void show(const ScreenRoute& route);
    QWidget* build();
    QWidget* channelPlaceholder(const std::optional<ChannelInfo>& channel);
    QWidget* centred(const QString& heading, const QString& line);

    MainPaneState _state;
    ScreenRoute _route;
    bool _shown = false;
    bool _rebuildQueued = false;
    bool _held = false;
    bool _standIn = false;
    // The colours the shown content was built in.
    struct BuiltIn {
        TarvexTheme theme;
        QPalette palette;
    };
    std::optional<BuiltIn> _builtIn;
    QPointer<QWidget> _content;
    QVBoxLayout* _layout;
    const ScreenRegistry* _registry = nullptr;
    ScreenContext* _context = nullptr;
};

}  // namespace tarvex
