#pragma once
// The dock layout's split view: the left pane (the ordinary selection), a draggable divider, the
// right pane's own narrow channel list and the right pane. Both panes build their screens through
// the screen registry from a route; one pane at a time is focused, marked by an accent line along
// its top edge.

#include <QPointer>
#include <QWidget>
#include <optional>
#include "ui/common/sidebar/channel_sidebar_state.h"
#include "app/providers/shell/split_view_provider.h"
#include "shell/frame/main_pane.h"
#include "ui/routes/screen_route.h"

class QHBoxLayout;
class QVariantAnimation;

namespace tarvex {

class ChannelSidebar;
class ScreenRegistry;
struct ScreenContext;

// The route a split pane shows for what it holds: a channel's conversation titled `channelTitle`,
// a direct conversation, or the empty pane ("Select a conversation").
ScreenRoute paneRoute(const PaneContext& context, int pane, const QString& channelTitle = {});

// What the left pane holds: the selected channel when it is visible and a server is selected (a
// voice channel shows its text conversation here), else the selected peer, else nothing.
PaneContext leftPaneContext(const MainPaneState& state);

struct SplitAreaState {
    SplitViewState split;
    // The left pane: the server settings of the selected server when they are open, else the
    // route of `leftPaneContext`.
    ScreenRoute left;
    // The right pane; none while the name of its channel is being looked up (nothing is shown).
    std::optional<ScreenRoute> right;
    // The right pane's server, with its channels once they are loaded; none hides the list.
    std::optional<ChannelSidebarState> rightSidebar;
};

// 6 pixels wide; the accent while hovered or dragged. A horizontal drag reports each move.
class SplitDivider : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 6;
    explicit SplitDivider(QWidget* parent = nullptr);
    bool isActive() const { return _hovered || _dragging; }

  signals:
    void dragged(double dx);

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void setActive(bool hovered, bool dragging);

    bool _hovered = false;
    bool _dragging = false;
    double _lastX = 0;
    double _shown = 0;  // 0 idle .. 1 active, animated
    QVariantAnimation* _fade;
};

// One pane of the split: its screen, the focus line along its top edge, and a press that no
// control inside took asks for the focus.
class SplitPaneBox : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFocusLine = 2;
    SplitPaneBox(int pane, QWidget* parent = nullptr);

    void setScreens(const ScreenRegistry* registry, ScreenContext* context);
    // Rebuilds only when the route names another screen; none shows nothing.
    void setRoute(const std::optional<ScreenRoute>& route);
    void setFocused(bool focused);
    bool isFocused() const { return _focused; }
    const std::optional<ScreenRoute>& route() const { return _route; }
    QWidget* content() const { return _content; }

  signals:
    void pressed(int pane);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QWidget* build();

    int _pane;
    bool _focused = false;
    bool _built = false;
    double _line = 0;  // 0 transparent .. 1 accent, animated
    QVariantAnimation* _fade;
    std::optional<ScreenRoute> _route;
    QPointer<QWidget> _content;
    const ScreenRegistry* _registry = nullptr;
    ScreenContext* _context = nullptr;
};

class SplitChatArea : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kRightSidebarWidth = 200;
    explicit SplitChatArea(QWidget* parent = nullptr);

    void setScreens(const ScreenRegistry* registry, ScreenContext* context);
    void setState(const SplitAreaState& state);
    const SplitAreaState& state() const { return _state; }

    SplitPaneBox* leftPane() const { return _left; }
    SplitPaneBox* rightPane() const { return _right; }
    SplitDivider* divider() const { return _divider; }
    ChannelSidebar* rightSidebar() const { return _sidebar; }

  signals:
    void focusRequested(int pane);
    // The divider's new position for a drag (p + dx / width), unclamped.
    void dividerPositionProposed(double fraction);

  private:
    SplitAreaState _state;
    QHBoxLayout* _row;
    SplitPaneBox* _left;
    SplitDivider* _divider;
    ChannelSidebar* _sidebar;
    SplitPaneBox* _right;
};

}  // namespace tarvex
