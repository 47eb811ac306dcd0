/*
 * Lays out two chat panes side by side, with a divider and an optional channel list between them.
 * State comes down through `setState`, which hands each pane its route, weight and focus; presses
 * and drags go back up as signals. The area never applies a drag or a focus change itself, so
 * nothing moves until a new state arrives. Each pane keeps its screen until its route names a
 * different one. `leftPaneContext` and `paneRoute` turn navigation state into such routes.
 */
#include "shell/frame/split_chat_area.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include "shell/sidebar/channel_sidebar.h"
#include "app/reduce_motion_controller.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/panes/header_button.h"
#include "ui/chat/panes/pane_empty_view.h"
#include "ui/routes/screen_registry.h"

namespace tarvex {

namespace {

constexpr int kActiveMs = 150;

// `value` is written on every step of the animation, so it must live as long as `owner`; the
// callers pass a member of the owner itself.
QVariantAnimation* makeFade(QWidget* owner, double* value) {
    auto* fade = new QVariantAnimation(owner);
    QObject::connect(fade, &QVariantAnimation::valueChanged, owner, [owner, value](const QVariant& v) {
        *value = v.toDouble();
        owner->update();
    });
    return fade;
}

// Runs `fade` from `*value` to `target` over the line's time, or jumps with reduce motion.
void fadeTo(QVariantAnimation* fade, double* value, double target, QWidget* owner) {
    // Stopping first lets a fade turn around midway: one halted at 0.4 on its way to 1 runs back
    // from 0.4, without a jump.
    fade->stop();
    const int ms = ReduceMotionController::duration(kActiveMs);
    if (ms <= 0) {
        *value = target;
        owner->update();
        return;
    }
    fade->setStartValue(*value);
    fade->setEndValue(target);
    fade->setDuration(ms);
    fade->start();
}

}  // namespace

// A channel needs both its ids and wins over a peer. A server without a channel falls through to
// the peer, and a missing or empty peer id gives the empty route. The pane number is set in every
// case.
ScreenRoute paneRoute(const PaneContext& context, int pane, const QString& channelTitle) {
    ScreenRoute route;
    route.pane = pane;
    if (context.serverId && context.channelId) {
        route.kind = RouteKind::conversation;
        route.conversation = ConversationKey::channel(*context.serverId, *context.channelId);
        route.title = channelTitle;
    } else if (context.peerId && !context.peerId->isEmpty()) {
        route.kind = RouteKind::conversation;
        route.conversation = ConversationKey::direct(*context.peerId);
    } else {
        route.kind = RouteKind::empty;
    }
    return route;
}

// A selected channel counts only with a server selected and while it is among the visible
// channels. Otherwise the selected peer is taken, and with neither the context stays blank, which
// `paneRoute` turns into the empty route.
PaneContext leftPaneContext(const MainPaneState& state) {
    const MainPaneInputs& nav = state.navigation;
    if (nav.selectedChannelId && nav.selectedServerId &&
        state.visibleChannels.contains(*nav.selectedChannelId)) {
        return PaneContext{nav.selectedServerId, nav.selectedChannelId, std::nullopt, false};
    }
    if (nav.selectedPeerId) return PaneContext{std::nullopt, std::nullopt, nav.selectedPeerId, false};
    return {};
}

SplitDivider::SplitDivider(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("split-divider"));
    setFixedWidth(kWidth);
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QStringLiteral("Resize the split view"));
    _fade = makeFade(this, &_shown);
}

void SplitDivider::setActive(bool hovered, bool dragging) {
    const bool was = isActive();
    _hovered = hovered;
    _dragging = dragging;
    // The fade starts only when the answer of `isActive()` changes, so a call that leaves it the
    // same does not restart a running one.
    if (was != isActive()) fadeTo(_fade, &_shown, isActive() ? 1 : 0, this);
}

void SplitDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    if (_shown > 0) p.fillRect(rect(), withAlpha(theme.accent, 0.3 * _shown));
    // The grip: 1 pixel in the border colour at rest, 2 pixels of accent while active.
    const double w = 1 + _shown;
    QColor grip = theme.border;
    const QColor accent = theme.accent;
    // Each colour channel moves from border to accent by the same fraction as the width: at 0.5
    // the grip is 1.5 pixels wide and midway between the two colours.
    grip.setRedF(grip.redF() + (accent.redF() - grip.redF()) * _shown);
    grip.setGreenF(grip.greenF() + (accent.greenF() - grip.greenF()) * _shown);
    grip.setBlueF(grip.blueF() + (accent.blueF() - grip.blueF()) * _shown);
    p.setPen(Qt::NoPen);
    p.setBrush(grip);
    p.drawRoundedRect(QRectF((width() - w) / 2, (height() - 40) / 2.0, w, 40), 1, 1);
}

void SplitDivider::enterEvent(QEnterEvent*) {
    setActive(true, _dragging);
}
void SplitDivider::leaveEvent(QEvent*) {
    setActive(false, _dragging);
}

void SplitDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Global coordinates, because the divider itself moves during a drag and a position local to
    // it would shift along.
    _lastX = event->globalPosition().x();
    setActive(_hovered, true);
}

void SplitDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragging) return;
    const double x = event->globalPosition().x();
    const double dx = x - _lastX;
    // Each signal carries only the step since the last move: going from 100 to 105 and then to 108
    // sends 5 and 3.
    _lastX = x;
    if (dx != 0) emit dragged(dx);
}

void SplitDivider::mouseReleaseEvent(QMouseEvent*) {
    setActive(_hovered, false);
}

SplitPaneBox::SplitPaneBox(int pane, QWidget* parent) : QWidget(parent), _pane(pane) {
    setObjectName(pane == 0 ? QStringLiteral("split-left") : QStringLiteral("split-right"));
    auto* column = new QVBoxLayout(this);
    // The top margin keeps the content off the strip where `paintEvent` draws the focus line.
    column->setContentsMargins(0, kFocusLine, 0, 0);
    column->setSpacing(0);
    _fade = makeFade(this, &_line);
}

void SplitPaneBox::setScreens(const ScreenRegistry* registry, ScreenContext* context) {
    _registry = registry;
    _context = context;
    // Clearing this makes `setRoute` build again although the route is the same, since the screen
    // must now come from the new registry.
    _built = false;
    setRoute(_route);
}

void SplitPaneBox::setRoute(const std::optional<ScreenRoute>& route) {
    // Two absent routes count as the same. When both sides agree on having a value and `route` has
    // one, `_route` has one too, so it can be dereferenced.
    const bool same = route.has_value() == _route.has_value() && (!route || route->sameScreen(*_route));
    if (_built && same) return;
    _route = route;
    _built = true;
    if (_content) {
        // The old content may be handling the click that led here: it goes once that returns.
        layout()->removeWidget(_content);
        _content->hide();
        _content->deleteLater();
    }
    _content = build();
    layout()->addWidget(_content);
}

QWidget* SplitPaneBox::build() {
    // A blank widget stands in for a missing route, so `setRoute` still has something to put in
    // the layout.
    if (!_route) return new QWidget(this);
    // Tested before the registry, so the empty view shows even when no screens have been given.
    if (_route->kind == RouteKind::empty) {
        return makePaneEmptyView(HeaderGlyph::message, QString(), QStringLiteral("Select a conversation"),
                                 this);
    }
    if (!_registry || !_context) return new QWidget(this);
    QWidget* made = _registry->build(*_route, *_context);
    made->setParent(this);
    return made;
}

void SplitPaneBox::setFocused(bool focused) {
    // A repeated call leaves a running fade alone.
    if (focused == _focused) return;
    _focused = focused;
    fadeTo(_fade, &_line, focused ? 1 : 0, this);
}

void SplitPaneBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TarvexTheme& theme = TarvexTheme::of(this);
    p.fillRect(rect(), theme.background);
    if (_line > 0) p.fillRect(QRect(0, 0, width(), kFocusLine), withAlpha(theme.accent, _line));
}

void SplitPaneBox::mousePressEvent(QMouseEvent* event) {
    // Only reports the pane's number; the focus line changes when `setFocused` is called with the
    // new state. Qt passes a press up to this box when the widget under the pointer ignores it.
    if (event->button() == Qt::LeftButton) emit pressed(_pane);
}

SplitChatArea::SplitChatArea(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("split-area"));
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(0);
    _left = new SplitPaneBox(0, this);
    _divider = new SplitDivider(this);
    _sidebar = new ChannelSidebar(this);
    _right = new SplitPaneBox(1, this);
    // The panes share what the divider and the right channel list leave by their weights alone,
    // whatever the screens inside would like.
    for (SplitPaneBox* pane : {_left, _right})
        pane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _row->addWidget(_left, _state.split.leftWeight());
    _row->addWidget(_divider);
    _row->addWidget(_sidebar);
    _row->addWidget(_right, _state.split.rightWeight());
    // The channel list stays hidden until a state brings one for the right pane.
    _sidebar->hide();
    connect(_left, &SplitPaneBox::pressed, this, &SplitChatArea::focusRequested);
    connect(_right, &SplitPaneBox::pressed, this, &SplitChatArea::focusRequested);
    connect(_divider, &SplitDivider::dragged, this, [this](double dx) {
        // An area of no width has no fraction to move by.
        if (width() <= 0) return;
        // The step becomes a fraction of the whole area: at position 0.5 in an area 1000 pixels
        // wide, a drag of 50 proposes 0.55. It builds on the last state received, so consecutive
        // steps add up only if each proposal comes back through `setState`. No limits are applied
        // here.
        emit dividerPositionProposed(_state.split.dividerPosition + dx / width());
    });
}

void SplitChatArea::setScreens(const ScreenRegistry* registry, ScreenContext* context) {
    _left->setScreens(registry, context);
    _right->setScreens(registry, context);
}

void SplitChatArea::setState(const SplitAreaState& state) {
    _state = state;
    _row->setStretchFactor(_left, state.split.leftWeight());
    _row->setStretchFactor(_right, state.split.rightWeight());
    _left->setFocused(state.split.focusedPane == 0);
    _right->setFocused(state.split.focusedPane == 1);
    _left->setRoute(state.left);
    _right->setRoute(state.right);
    if (state.rightSidebar) {
        // Works on a copy, so the settings fixed for this place leave the stored state as it was
        // given.
        ChannelSidebarState sidebar = *state.rightSidebar;
        sidebar.width = kRightSidebarWidth;
        sidebar.dockMode = true;
        sidebar.showUserBar = false;
        sidebar.showRightBorder = true;
        _sidebar->setState(sidebar);
    }
    // Visibility comes last, so a list that appears already has its new state.
    _sidebar->setVisible(state.rightSidebar.has_value());
}

}  // namespace tarvex

#include "moc_split_chat_area.cpp"
