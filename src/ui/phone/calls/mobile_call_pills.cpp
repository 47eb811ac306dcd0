/*
 * Draws and runs the floating pills for a one-to-one call and for a joined voice channel. The
 * shared base places the pill over its host, tells a drag from a tap and runs a one-second clock.
 * Each derived pill adds its texts first and the time and buttons after them, then rebuilds its
 * buttons and its visibility from state on every refresh. The call pill shows its controller's
 * time and leaves the base clock idle, while the voice pill starts and stops that clock itself.
 */
#include "ui/phone/calls/mobile_call_pills.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/active_call_bar.h"
#include "ui/components/active_call_controller.h"
#include "ui/components/status_dot.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/phone/calls/call_page_rules.h"
#include "ui/phone/calls/mobile_call_visuals.h"
#include "ui/phone/calls/phone_call_routes.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/phone_parts.h"
#include "ui/routes/screen_route.h"

namespace tarvex {

namespace {

std::chrono::seconds pillSecondsSince(const QDateTime& from) {
    // A start time ahead of the local clock counts as zero rather than giving a negative duration.
    return std::chrono::seconds(std::max<qint64>(0, from.secsTo(QDateTime::currentDateTime())));
}

TextStyle pillCaption(int weight = 400) {
    TextStyle style = TarvexTypography::caption().withSize(12).withWeight(weight);
    return style;
}

}  // namespace

TarvexPressable* pillIconButton(QWidget* glyph, std::function<void()> onTap, const QString& label,
                                bool enabled, QWidget* parent) {
    auto* button = new TarvexPressable(glyph,
                                       {.onTap = std::move(onTap),
                                        .cornerRadius = TarvexTheme::of(parent).radiusSm,
                                        .padding = QMargins(4, 4, 4, 4),
                                        .disabled = !enabled,
                                        .semanticLabel = label},
                                       parent);
    button->setAccessibleName(label);
    button->setToolTip(label);
    return button;
}

// ---- the shared pill ----

FloatingCallPill::FloatingCallPill(QWidget* host) : QWidget(host), _host(host) {
    setFixedHeight(int(kPillHeight));
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(12, 0, 12, 0);
    _row->setSpacing(0);
    _row->addWidget(new StatusDot(&TarvexTheme::success, 8, true, QString(), this));
    _row->addSpacing(8);
    _timer.setInterval(1000);
    connect(&_timer, &QTimer::timeout, this, &FloatingCallPill::tick);
    // The pill is positioned by hand and not by a layout of the host, so it has to watch the
    // host's events to follow its size.
    host->installEventFilter(this);
    // An explicit hide keeps the pill from appearing along with its host; only `showPill` brings
    // it up.
    hide();
}

QLabel* FloatingCallPill::addTimeAndButtons() {
    TextStyle tabular = pillCaption();
    tabular.tabularFigures = true;
    _time = phoneLabel(QStringLiteral("00:00"), tabular, &TarvexTheme::textSecondary, this);
    _row->addSpacing(8);
    _row->addWidget(_time);
    _row->addSpacing(12);
    // `setButtons` works on this box, so `addTimeAndButtons` must have run before the first call
    // to it.
    _buttonBox = new QWidget(this);
    auto* buttons = new QHBoxLayout(_buttonBox);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    _row->addWidget(_buttonBox);
    return _time;
}

void FloatingCallPill::setButtons(const QList<TarvexPressable*>& buttons) {
    // A refresh can be set off by a tap on one of these very buttons, so the old ones are deleted
    // later, not while their handler may still be running. Hiding them at once takes them out of
    // the layout's space until then.
    for (QWidget* child : _buttonBox->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (buttons.contains(child)) continue;
        child->hide();
        child->deleteLater();
    }
    // New buttons are made with the pill as parent. Adding them to the box's layout moves them
    // into the box, where the next call finds them and discards them.
    for (TarvexPressable* button : buttons) _buttonBox->layout()->addWidget(button);
}

void FloatingCallPill::tick() {
    // Measured afresh from the start time rather than counted up, so a late or skipped timer tick
    // does not make the clock fall behind.
    _elapsed = pillSecondsSince(_since);
    if (_time) _time->setText(formatCallDuration(_elapsed));
}

void FloatingCallPill::startClock(const QDateTime& since) {
    // The voice pill calls this on each refresh while shown. Returning early keeps the timer's
    // rhythm, and a different start time takes hold only after `stopClock`.
    if (_timer.isActive()) return;
    _since = since;
    _timer.start();
    // Updates the label at once; the timer's first tick is a second away.
    tick();
}

void FloatingCallPill::stopClock() {
    _timer.stop();
    _elapsed = std::chrono::seconds(0);
    if (_time) _time->setText(formatCallDuration(_elapsed));
}

QString FloatingCallPill::elapsedText() const {
    return formatCallDuration(_elapsed);
}

void FloatingCallPill::showPill(bool shown) {
    if (!shown) return hide();
    // Shown before it is placed, because `place` does nothing for a hidden pill.
    show();
    adjustSize();
    place();
}

void FloatingCallPill::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(theme.success, 0.3), 1));
    p.setBrush(theme.surfaceAlt);
    // The half-pixel inset keeps the one-pixel outline inside the widget. The radius of 24 is half
    // the pill's height, which gives round ends.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
}

void FloatingCallPill::place() {
    if (isHidden()) return;
    const QSize size = sizeHint().boundedTo(QSize(_host->width(), int(kPillHeight)));
    // A pill that grew (a name and a running time in place of "Connecting...") stays whole too.
    const QSize screen = window() ? window()->size() : _host->size();
    // The clamped offset is stored. On a window 400 wide, a pill 200 wide dragged 100 aside and
    // then grown to 260 is pulled back to 70, and stays at 70 if it shrinks again.
    _offset = clampPillOffset(_offset, QSizeF(screen), topInset, size.width());
    // The offset is relative to this resting place: a host 800 high puts the pill's top at 800 -
    // 80 - 48 = 672.
    const QPointF rest((_host->width() - size.width()) / 2.0, _host->height() - kPillBottomGap - kPillHeight);
    const QPointF at = rest + _offset;
    setGeometry(int(at.x()), int(at.y()), size.width(), int(kPillHeight));
    // Over the host's own content, under the pages a phone navigator on the host shows over it.
    auto* navigator = _host->findChild<MobileNavigator*>(QString(), Qt::FindDirectChildrenOnly);
    // Restacking works among siblings only, so the pages are expected to be children of the host
    // like the pill. It neither resizes the host nor adds a child to it, and so does not bring the
    // event filter back here.
    const QList<QWidget*> pages = navigator ? navigator->pages() : QList<QWidget*>();
    if (!pages.isEmpty() && pages.first())
        stackUnder(pages.first());
    else
        raise();
}

void FloatingCallPill::dragBy(QPointF delta) {
    const QSize screen = window() ? window()->size() : _host->size();
    _offset = clampPillOffset(_offset + delta, QSizeF(screen), topInset, width());
    place();
}

bool FloatingCallPill::eventFilter(QObject* watched, QEvent* event) {
    // A page pushed over the host, or a resize, leaves the pill on top and in place.
    if (watched == _host && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) place();
    // The event is only observed here; the base class's answer lets it go on to the host.
    return QWidget::eventFilter(watched, event);
}

void FloatingCallPill::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    _pressed = true;
    _moved = false;
    // Global positions, because the pill moves under the pointer during a drag and local ones
    // would shift with it.
    _pressAt = _last = event->globalPosition();
    event->accept();
}

void FloatingCallPill::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressed) return;
    const QPointF at = event->globalPosition();
    // Below a distance of 4, across and down added together, the press still counts as a tap: a
    // move of (2, 1) does, (2, 2) starts a drag. `_last` stays at the press point until then, so
    // the first drag step includes the whole distance and the pill does not lag behind the
    // pointer.
    if (!_moved && (at - _pressAt).manhattanLength() < 4) return;
    _moved = true;
    dragBy(at - _last);
    _last = at;
}

void FloatingCallPill::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressed) return;
    _pressed = false;
    // A press that became a drag does not tap, even when it ends where it began, nor does a
    // release outside the pill.
    if (!_moved && rect().contains(event->position().toPoint())) tapped();
}

// ---- the active call pill ----

MobileActiveCallPill::MobileActiveCallPill(AppState& state, QWidget* host)
    : FloatingCallPill(host), _controller(ActiveCallController::of(state)) {
    setObjectName(QStringLiteral("mobileActiveCallPill"));
    _status = phoneLabel(QStringLiteral("Connecting..."), pillCaption(), &TarvexTheme::textSecondary, this);
    _name = phoneLabel(QString(), pillCaption(600), &TarvexTheme::textPrimary, this);
    _name->setMaximumWidth(100);
    row()->addWidget(_status);
    row()->addWidget(_name);
    // The same label the base class keeps privately. This class needs its own pointer to write the
    // controller's time into it.
    _time = addTimeAndButtons();
    connect(&_controller, &ActiveCallController::changed, this, &MobileActiveCallPill::refresh);
    connect(&_controller, &ActiveCallController::ticked, this,
            [this] { _time->setText(_controller.elapsedText()); });
    // A call may already be running when the pill is made, and the signal reports only later
    // changes.
    refresh();
}

QString MobileActiveCallPill::text() const {
    // Asks whether the label was hidden itself. A visibility test would also fail while the pill
    // or its host is not on screen.
    if (!_status->isHidden()) return _status->text();
    return _name->text() + QLatin1Char(' ') + _time->text();
}

QString MobileActiveCallPill::elapsedText() const {
    return _controller.elapsedText();
}

bool MobileActiveCallPill::timerRunning() const {
    return _controller.clockRunning();
}

void MobileActiveCallPill::refresh() {
    const CallBarState& call = _controller.call();
    _shown = _controller.live();
    // While the pill is hidden its previous buttons stay in place; they are replaced at the next
    // refresh that shows it.
    if (!_shown) return showPill(false);
    const bool active = _controller.active();
    _status->setVisible(!active);
    _name->setVisible(active);
    _time->setVisible(active);
    _time->setText(_controller.elapsedText());
    // Shortened to the label's maximum width of 100, so a long name ends in an ellipsis instead of
    // being cut off.
    _name->setText(_name->fontMetrics().elidedText(_controller.peerName(), Qt::ElideRight, 100));
    ActiveCallController* calls = &_controller;
    // The buttons are made anew on each refresh of a live call, so a pointer from `muteButton()`
    // and its like should not be kept across a state change.
    _buttons[0] = pillIconButton(
        new CallGlyphView(call.isMuted ? ShellGlyph::microphoneOff : ShellGlyph::microphone, 20,
                          call.isMuted ? &TarvexTheme::danger : &TarvexTheme::textSecondary),
        [calls] { calls->toggleMute(); }, call.isMuted ? QStringLiteral("Unmute") : QStringLiteral("Mute"),
        true, this);
    // The camera button is enabled only once the call is active; muting and ending already work
    // while it connects.
    _buttons[1] = pillIconButton(
        new CallGlyphView(call.isVideoEnabled ? ShellGlyph::camera : ShellGlyph::cameraOff, 20,
                          call.isVideoEnabled ? &TarvexTheme::accent : &TarvexTheme::textSecondary),
        [calls] { calls->toggleVideo(); },
        call.isVideoEnabled ? QStringLiteral("Turn off camera") : QStringLiteral("Turn on camera"), active,
        this);
    _buttons[2] = pillIconButton(
        new CallGlyphView(ShellGlyph::hangUp, 20, &TarvexTheme::danger), [calls] { calls->endCall(); },
        QStringLiteral("End call"), true, this);
    setButtons({_buttons[0], _buttons[1], _buttons[2]});
    showPill(true);
}

// ---- the voice channel pill ----

MobileVoiceChannelPill::MobileVoiceChannelPill(AppState& state, QWidget* host,
                                               std::function<void(const ScreenRoute&)> open)
    : FloatingCallPill(host), _state(state), _open(std::move(open)) {
    setObjectName(QStringLiteral("mobileVoiceChannelPill"));
    setCursor(Qt::PointingHandCursor);
    _title = phoneLabel(QString(), pillCaption(600), &TarvexTheme::textPrimary, this);
    _title->setMaximumWidth(100);
    row()->addWidget(_title);
    addTimeAndButtons();
    // Both records are observed because the pill depends on both: a channel must be joined and no
    // one-to-one call may be in progress.
    _state.voiceChannelProvider().observe(this, [this](const VoiceChannelState&) { refresh(); });
    _state.callProvider().observe(this, [this](const CallState&) { refresh(); });
}

QString MobileVoiceChannelPill::title() const {
    return _title->text();
}

void MobileVoiceChannelPill::refresh() {
    const VoiceChannelState& vc = _state.voiceChannelProvider().state();
    _shown = vc.currentChannelId.has_value() && _state.callProvider().state().status == CallStatus::idle;
    if (!_shown) {
        // Stopping loses no time, since the clock later restarts from the join time. With a join
        // at 10:00 and a call from 10:05 to 10:07, the pill comes back at seven minutes.
        stopClock();
        return showPill(false);
    }
    if (vc.joinedAt) startClock(*vc.joinedAt);
    _serverId = vc.currentServerId.value_or(QString());
    _channelId = *vc.currentChannelId;
    // The full name is kept for the route, while the title below shows a shortened form of it.
    _name = vc.currentChannelName.value_or(QStringLiteral("Voice"));
    _title->setText(
        _title->fontMetrics().elidedText(voicePillTitle(vc.currentChannelName), Qt::ElideRight, 100));
    VoiceChannelNotifier* voice = &_state.voiceChannelProvider();
    _buttons[0] = pillIconButton(
        new CallGlyphView(vc.isMuted ? ShellGlyph::microphoneOff : ShellGlyph::microphone, 20,
                          vc.isMuted ? &TarvexTheme::danger : &TarvexTheme::textSecondary),
        [voice] { voice->toggleMute(); }, vc.isMuted ? QStringLiteral("Unmute") : QStringLiteral("Mute"),
        true, this);
    _buttons[1] = pillIconButton(
        new CallGlyphView(ShellGlyph::deafen, 20,
                          vc.isDeafened ? &TarvexTheme::danger : &TarvexTheme::textSecondary),
        [voice] { voice->toggleDeafen(); },
        vc.isDeafened ? QStringLiteral("Undeafen") : QStringLiteral("Deafen"), true, this);
    _buttons[2] = pillIconButton(
        new CallGlyphView(ShellGlyph::hangUp, 20, &TarvexTheme::danger),
        [voice] { startDetached(voice->leaveChannel(), logs::vc(u"Leave failed: ")); },
        QStringLiteral("Leave call"), true, this);
    setButtons({_buttons[0], _buttons[1], _buttons[2]});
    showPill(true);
}

void MobileVoiceChannelPill::tapped() {
    // The route uses the ids stored by the last refresh that showed the pill, so it opens only
    // while the pill still stands for that channel.
    if (_open && _shown) _open(phoneVoiceRoute(_serverId, _channelId, _name));
}

}  // namespace tarvex

#include "moc_mobile_call_pills.cpp"
