#pragma once
// The desktop shell: by window width the phone shell (below 600 logical pixels) or one of the two
// desktop layouts, classic (server strip, channel sidebar, main pane, member panel) or dock
// (friends bar, sliding channel sidebar, main pane, member panel, bottom bar), with the unlocking
// overlay stacked over everything while the identity is being opened. Each of the two layouts
// stands in a frame that holds its popups, so that the layout not shown shows nothing.

#include <QWidget>
#include <functional>
#include "shell/strip/bottom_bar.h"
#include "ui/common/sidebar/channel_sidebar_state.h"
#include "app/providers/shell/layout_provider.h"
#include "shell/people/friends_bar.h"
#include "shell/frame/main_pane.h"
#include "shell/people/member_panel.h"
#include "shell/frame/split_chat_area.h"
#include "ui/common/strip/strip_state.h"
#include "shell/sidebar/user_bar.h"

class QHBoxLayout;
class QStackedLayout;

namespace tarvex {

class AmbientBackground;
class ChannelSidebar;
class VoiceChannelPanel;
class PanelResizeHandle;
class ServerStrip;
class SlidingPanel;
class HelpPanelSlider;
class StartupReveal;

struct ShellViewState {
    LayoutMode layoutMode = LayoutMode::dock;
    StripState strip;
    ChannelSidebarState sidebar;
    MainPaneState mainPane;
    UserBarState userBar;
    VoicePanelState voicePanel;
    BottomBarIdentity identity;
    FriendsBarState friendsBar;
    MemberPanelState members;
    bool memberPanelOn = true;
    // The user sits in the selected voice channel and it shows a share or a camera.
    bool stageShowsVideo = false;
    double memberPanelWidth = 240;
    // A custom background image is set: the layouts carry no ambient glow.
    bool customBackground = false;
    // The dock layout's split view; split while it has a right pane.
    SplitAreaState split;
};

// Turns the member panel off when the window becomes narrow and back on when it widens again,
// if it was on before; a hand-made change in between is kept until the width class changes.
class MemberPanelWidthSync {
  public:
    // The flag to set, or none when nothing changes.
    std::optional<bool> onWidth(bool wide, bool memberPanelOn);

  private:
    std::optional<bool> _lastWide;
    bool _wanted = true;
};

// Covers the window while the identity is being decrypted and takes all input.
class UnlockingOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit UnlockingOverlay(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    int _angle = 0;
};

class TarvexShell : public QWidget {
    Q_OBJECT
  public:
    explicit TarvexShell(QWidget* parent = nullptr);

    void setState(const ShellViewState& state);
    const ShellViewState& state() const { return _state; }
    void setUnlocking(bool on);
    bool isUnlocking() const { return _unlocking; }

    bool showsPhoneShell() const;
    // Puts the phone layout's root in place of the stand-in shown below 600 logical pixels.
    void setPhoneShell(QWidget* phone);
    // The phone layout's root is made by `make` the first time the shell is narrow (or is asked for
    // it), not while the window starts: a wide window never builds it.
    void setPhoneShellFactory(std::function<QWidget*()> make);
    // The phone layout's root (made now if it is still to come).
    QWidget* phoneShell();
    ServerStrip* serverStrip() const { return _strip; }
    BottomBar* bottomBar() const { return _bottomBar; }
    ChannelSidebar* channelSidebar() const { return _sidebar; }
    // The voice channel panel under the main area, shown in the dock layout while the user is in
    // a voice channel and no sidebar (with its own panel) is shown.
    VoiceChannelPanel* dockVoicePanel() const { return _dockVoicePanel; }
    MainPane* mainPane() const { return _mainPane; }
    SplitChatArea* splitArea() const { return _splitArea; }
    // The dock layout shows the split view in place of the main pane.
    bool showsSplit() const;
    FriendsBar* friendsBar() const { return _friendsBar; }
    MemberPanel* memberPanel() const { return _memberPanel; }
    // The sliders around the member panel and, in the dock layout, the channel sidebar.
    SlidingPanel* memberSlider() const { return _memberSlider; }
    HelpPanelSlider* helpSlider() const { return _helpSlider; }
    SlidingPanel* sidebarSlider() const { return _sidebarSlider; }
    PanelResizeHandle* sidebarSeam() const { return _sidebarSeam; }
    PanelResizeHandle* memberSeam() const { return _memberSeam; }
    bool memberPanelVisible() const;
    StartupReveal* reveal() const { return _reveal; }
    // Whether the channel sidebar stands in the layout (in the dock layout only with a server).
    bool sidebarVisible() const;
    AmbientBackground* ambient() const { return _ambient; }

  signals:
    // The member panel flag the width rule wants (after the current frame).
    void memberPanelFlagRequested(bool on);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    void applyLayout();
    void applyReveal();

    ShellViewState _state;
    bool _unlocking = false;
    MemberPanelWidthSync _widthSync;
    QStackedLayout* _stack;
    QWidget* _desktopFrame;
    QWidget* _desktop;
    QWidget* _phoneFrame;
    QStackedLayout* _phoneFrameLayout;
    QWidget* _phone;
    std::function<QWidget*()> _makePhone;
    FriendsBar* _friendsBar;
    ServerStrip* _strip;
    ChannelSidebar* _sidebar;
    PanelResizeHandle* _sidebarSeam;
    SlidingPanel* _sidebarSlider;
    QWidget* _mainArea;
    VoiceChannelPanel* _dockVoicePanel;
    MainPane* _mainPane;
    SplitChatArea* _splitArea;
    bool _splitShown = false;
    PanelResizeHandle* _memberSeam;
    MemberPanel* _memberPanel;
    SlidingPanel* _memberSlider;
    HelpPanelSlider* _helpSlider;
    BottomBar* _bottomBar;
    AmbientBackground* _ambient;
    UnlockingOverlay* _overlay = nullptr;
    StartupReveal* _reveal;
    bool _painted = false;
};

}  // namespace tarvex
