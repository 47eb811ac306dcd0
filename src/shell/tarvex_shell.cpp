#include "shell/tarvex_shell.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <utility>
#include "shell/sidebar/channel_sidebar.h"
#include "shell/sidebar/user_bar.h"
#include "shell/strip/server_strip.h"
#include "ui/common/frame/shell_glyph.h"
#include "shell/dashboards/help_panel_slider.h"
#include "ui/common/frame/shell_motion.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/ambient_background.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/panel_resize_handle.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

std::optional<bool> MemberPanelWidthSync::onWidth(bool wide, bool memberPanelOn) {
    if (_lastWide == wide) return std::nullopt;
    _lastWide = wide;
    if (!wide) {
        _wanted = memberPanelOn;
        if (memberPanelOn) return false;
        return std::nullopt;
    }
    if (_wanted && !memberPanelOn) return true;
    return std::nullopt;
}

UnlockingOverlay::UnlockingOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoMousePropagation);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + 12) % 360;
        update();
    });
    timer->start(40);
}

void UnlockingOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    p.fillRect(rect(), withAlpha(theme.background, 0.82));
    const QPointF c = rect().center();
    paintShellGlyph(p, ShellGlyph::lock, QRectF(c.x() - 16, c.y() - 60, 32, 32), theme.accent);
    p.setPen(QPen(theme.accent, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(c.x() - 12, c.y() - 16, 24, 24), -_angle * 16, 270 * 16);
    p.setFont(TarvexTypography::body().font());
    p.setPen(theme.textPrimary);
    p.drawText(QRectF(0, c.y() + 16, width(), 22), Qt::AlignCenter, QStringLiteral("Unlocking…"));
    p.setFont(TarvexTypography::caption().font());
    p.setPen(theme.textSecondary);
    p.drawText(QRectF(0, c.y() + 40, width(), 18), Qt::AlignCenter,
               QStringLiteral("Decrypting your messages"));
}

void UnlockingOverlay::mousePressEvent(QMouseEvent*) {}

TarvexShell::TarvexShell(QWidget* parent) : QWidget(parent) {
    _stack = new QStackedLayout(this);
    _stack->setStackingMode(QStackedLayout::StackOne);
    // The width alone picks the phone shell; the desktop's minimum size must not hold the window wide.
    _stack->setSizeConstraint(QLayout::SetNoConstraint);
    // The desktop layout's popups (menus, suggestion lists, pickers, toasts, dialogs) stand in its
    // frame, over the layout and its glow, and hide with it while the phone shell has the window.
    _desktopFrame = new QWidget(this);
    markAsOverlay(_desktopFrame);
    // A frame gives its layout the whole of its room, as the stack does, whatever that layout's
    // minimum.
    auto* frameLayout = new QStackedLayout(_desktopFrame);
    frameLayout->setSizeConstraint(QLayout::SetNoConstraint);
    _desktop = new QWidget(_desktopFrame);
    frameLayout->addWidget(_desktop);
    auto* column = new QVBoxLayout(_desktop);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _friendsBar = new FriendsBar(_desktop);
    column->addWidget(_friendsBar);
    auto* middle = new QHBoxLayout();
    middle->setSpacing(0);
    _strip = new ServerStrip(_desktop);
    // The channel sidebar with its seam, and the member panel with its seam on its left edge,
    // each in the slider that brings it in from its side.
    auto* sidebarRow = new QWidget(_desktop);
    auto* sidebarLayout = new QHBoxLayout(sidebarRow);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    _sidebar = new ChannelSidebar(sidebarRow);
    _sidebarSeam = new PanelResizeHandle(false, QStringLiteral("Resize the channel list"), sidebarRow);
    sidebarLayout->addWidget(_sidebar);
    sidebarLayout->addWidget(_sidebarSeam);
    _sidebarSeam->setPanel(_sidebar);
    _sidebarSlider = new SlidingPanel(sidebarRow, false, _desktop);
    // The main area: the main pane, or in the dock layout the split view in its place.
    _mainArea = new QWidget(_desktop);
    auto* areaLayout = new QHBoxLayout(_mainArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->setSpacing(0);
    // The main pane fades in well after the first frame: what it shows is built once that is up.
    _mainPane = new MainPane(_mainArea, true);
    _splitArea = new SplitChatArea(_mainArea);
    _splitArea->hide();
    areaLayout->addWidget(_mainPane);
    areaLayout->addWidget(_splitArea);
    auto* memberRow = new QWidget(_desktop);
    auto* memberLayout = new QHBoxLayout(memberRow);
    memberLayout->setContentsMargins(0, 0, 0, 0);
    memberLayout->setSpacing(0);
    _memberSeam = new PanelResizeHandle(true, QStringLiteral("Resize the member list"), memberRow);
    _memberPanel = new MemberPanel(memberRow);
    memberLayout->addWidget(_memberSeam);
    _memberSeam->setPanel(_memberPanel);
    memberLayout->addWidget(_memberPanel);
    _memberSlider = new SlidingPanel(memberRow, true, _desktop);
    middle->addWidget(_strip);
    middle->addWidget(_sidebarSlider);
    // Under the main area, the voice panel the dock layout shows while no sidebar carries one.
    auto* mainColumn = new QVBoxLayout();
    mainColumn->setContentsMargins(0, 0, 0, 0);
    mainColumn->setSpacing(0);
    mainColumn->addWidget(_mainArea, 1);
    _dockVoicePanel = new VoiceChannelPanel(_desktop, VoiceChannelPanel::Form::row);
    _dockVoicePanel->setObjectName(QStringLiteral("dockVoicePanel"));
    mainColumn->addWidget(_dockVoicePanel);
    middle->addLayout(mainColumn, 1);
    middle->addWidget(_memberSlider);
    _helpSlider = new HelpPanelSlider(_desktop);
    middle->addWidget(_helpSlider);
    column->addLayout(middle, 1);
    _bottomBar = new BottomBar(_desktop);
    column->addWidget(_bottomBar);
    _stack->addWidget(_desktopFrame);
    // Over the classic and dock layouts: the accent and indigo glows, barely there.
    _ambient = new AmbientBackground(_desktop, std::nullopt, QColor(0x63, 0x66, 0xF1), 0.04);

    // The phone shell stands in a frame of its own likewise.
    _phoneFrame = new QWidget(this);
    markAsOverlay(_phoneFrame);
    _phoneFrameLayout = new QStackedLayout(_phoneFrame);
    _phoneFrameLayout->setSizeConstraint(QLayout::SetNoConstraint);
    _phone = new QWidget(_phoneFrame);
    _phoneFrameLayout->addWidget(_phone);
    auto* phoneColumn = new QVBoxLayout(_phone);
    auto* phoneText = new QLabel(QStringLiteral("Tarvex"), _phone);
    phoneText->setAlignment(Qt::AlignCenter);
    phoneText->setFont(TarvexTypography::heading().font());
    phoneColumn->addStretch(1);
    phoneColumn->addWidget(phoneText);
    // Until the application puts the phone shell here: what it holds and how to leave it.
    for (const QString& line :
         {QStringLiteral("Chats, servers, friends and calls laid out for a narrow window"),
          QStringLiteral("Widen the window to use the desktop layout")}) {
        auto* hint = new QLabel(line, _phone);
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        hint->setFont(TarvexTypography::body().font());
        phoneColumn->addWidget(hint);
    }
    phoneColumn->addStretch(1);
    _stack->addWidget(_phoneFrame);
    _reveal = new StartupReveal(this);
    connect(_reveal, &StartupReveal::changed, this, &TarvexShell::applyReveal);
    connect(_mainPane, &MainPane::memberPanelToggleRequested, this,
            [this] { emit memberPanelFlagRequested(!_state.memberPanelOn); });
    setState({});
}

bool TarvexShell::showsPhoneShell() const {
    return _stack->currentWidget() == _phoneFrame;
}

void TarvexShell::setPhoneShellFactory(std::function<QWidget*()> make) {
    _makePhone = std::move(make);
    if (showsPhoneShell()) phoneShell();
}

QWidget* TarvexShell::phoneShell() {
    if (auto make = std::exchange(_makePhone, nullptr)) setPhoneShell(make());
    return _phone;
}

void TarvexShell::setPhoneShell(QWidget* phone) {
    _makePhone = nullptr;
    QWidget* standIn = _phone;
    _phone = phone;
    phone->setParent(_phoneFrame);
    _phoneFrameLayout->addWidget(phone);
    _phoneFrameLayout->setCurrentWidget(phone);
    _phoneFrameLayout->removeWidget(standIn);
    delete standIn;
}

bool TarvexShell::showsSplit() const {
    return _state.layoutMode == LayoutMode::dock && _state.split.split.isSplit();
}

bool TarvexShell::memberPanelVisible() const {
    // The split view has no member panel.
    return !showsSplit() && _state.strip.selectedServerId && _state.memberPanelOn && !_state.stageShowsVideo;
}

void TarvexShell::setState(const ShellViewState& state) {
    _state = state;
    applyLayout();
}

bool TarvexShell::sidebarVisible() const {
    return _state.layoutMode != LayoutMode::dock || _state.sidebar.server;
}

void TarvexShell::applyLayout() {
    const bool dock = _state.layoutMode == LayoutMode::dock;
    _ambient->setCustomBackground(_state.customBackground);
    _friendsBar->setVisible(dock);
    _friendsBar->setState(_state.friendsBar);
    _bottomBar->setVisible(dock);
    _strip->setVisible(!dock);
    _strip->setState(_state.strip);
    _bottomBar->setState(_state.strip);
    _bottomBar->setIdentity(_state.identity);
    // A sliding-out sidebar keeps showing the server it showed.
    const bool sidebarShown = sidebarVisible();
    if (sidebarShown) {
        ChannelSidebarState sidebar = _state.sidebar;
        sidebar.dockMode = dock;
        sidebar.showUserBar = !dock;
        _sidebar->setState(sidebar);
        _sidebar->userBar()->setState(_state.userBar);
        _sidebar->voicePanel()->setState(_state.voicePanel);
        _sidebarSeam->setCurrentWidth(sidebar.width);
    }
    _sidebarSlider->setShown(sidebarShown);
    _sidebarSlider->refresh();
    // The voice channel's controls stay within reach in every view: in the sidebar where it shows,
    // else under the main area.
    _dockVoicePanel->setState(sidebarShown ? VoicePanelState{} : _state.voicePanel);
    MainPaneState pane = _state.mainPane;
    pane.dockMode = dock;
    _mainPane->setState(pane);
    const bool split = showsSplit();
    if (split) _splitArea->setState(_state.split);
    if (split != _splitShown) {
        // Entering and leaving the split view cross-fade the main area.
        const QPixmap before = snapshot(_mainArea);
        _splitShown = split;
        _mainPane->setVisible(!split);
        _splitArea->setVisible(split);
        crossFade(_mainArea, before, split ? static_cast<QWidget*>(_splitArea) : _mainPane);
    }
    // Likewise the member panel keeps the last server's members while it slides out.
    const bool members = memberPanelVisible();
    MemberPanelState memberState = _state.members;
    memberState.width = _state.memberPanelWidth;
    if (members) {
        _memberPanel->setState(memberState);
    } else if (_memberPanel->width() != int(memberState.width)) {
        MemberPanelState held = _memberPanel->state();
        held.width = memberState.width;
        _memberPanel->setState(held);
    }
    _memberSeam->setCurrentWidth(_state.memberPanelWidth);
    // Opening the split view takes the member panel away at once.
    _memberSlider->setShown(members, !showsSplit());
    _memberSlider->refresh();
    _helpSlider->setOpen(_state.strip.helpPanelOpen);
    update();
}

void TarvexShell::showEvent(QShowEvent*) {
    // After the first frame.
    if (!_reveal->isDone()) QTimer::singleShot(0, this, [this] { _reveal->start(); });
    applyReveal();
}

void TarvexShell::applyReveal() {
    const auto fade = setRevealOpacity;
    const bool dock = _state.layoutMode == LayoutMode::dock;
    // The friends bar drops in from above and the bottom bar rises from below, each growing to
    // its height as it fades in; the main area fades in after them.
    const double friends = _reveal->interval(0.0, 0.25);
    const double bottom = _reveal->interval(0.05, 0.3);
    ZoomedMetrics::setFixedHeight(_friendsBar, FriendsBar::kHeight * friends);
    ZoomedMetrics::setFixedHeight(_bottomBar, BottomBar::kHeight * bottom);
    fade(_friendsBar, friends);
    fade(_bottomBar, bottom);
    const double mainPane = dock ? _reveal->interval(0.2, 0.6) : _reveal->interval(0.3, 0.7);
    if (mainPane > 0) _mainPane->letGo();
    fade(_mainPane, mainPane);
    fade(_sidebar, _reveal->interval(0.12, 0.3));
    fade(_memberPanel, _reveal->interval(0.45, 0.6));
}

void TarvexShell::setUnlocking(bool on) {
    if (on == _unlocking) return;
    _unlocking = on;
    if (on) {
        _overlay = new UnlockingOverlay(this);
        _overlay->setGeometry(rect());
        _overlay->show();
        _overlay->raise();
    } else {
        delete _overlay;
        _overlay = nullptr;
    }
}

void TarvexShell::resizeEvent(QResizeEvent* event) {
    const double width = event->size().width();
    if (isPhoneWidth(width)) phoneShell();
    _stack->setCurrentWidget(isPhoneWidth(width) ? _phoneFrame : _desktopFrame);
    if (_overlay) _overlay->setGeometry(rect());
    if (!isPhoneWidth(width)) {
        if (const auto flag = _widthSync.onWidth(isWideWidth(width), _state.memberPanelOn)) {
            // Changed after the current frame, never while laying out.
            QTimer::singleShot(0, this, [this, on = *flag] { emit memberPanelFlagRequested(on); });
        }
    }
}

void TarvexShell::paintEvent(QPaintEvent*) {
    if (!_painted) {
        _painted = true;
        // On the event loop's turn after the first frame.
        QTimer::singleShot(0, _mainPane, [pane = _mainPane] { pane->letGo(); });
    }
    QPainter p(this);
    const TarvexTheme& theme = TarvexTheme::of(this);
    p.fillRect(rect(), theme.background);
}

}  // namespace tarvex

#include "moc_tarvex_shell.cpp"
