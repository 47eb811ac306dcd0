/*
 * Draws the floating call bar from a controller's call state and from the recording, push-to-talk,
 * selection and suppression values its setters store. Changes lead to `refresh`, which decides
 * visibility, fills the labels, rebuilds the controls and positions the bar; clock ticks only
 * rewrite the duration. Taps on the call controls tell the controller and then emit a signal,
 * while recording is only signalled. The bar sits at the top centre of its host, shifted by the
 * accumulated drag.
 */
#include "app/providers/app_state.h"
#include "active_call_bar.h"

#include <algorithm>

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "app/providers/people/profile_provider.h"
#include "app/services/hotkeys/hotkey_binding.h"
#include "kit_icon_view.h"
#include "recording_indicator.h"
#include "status_dot.h"
#include "tarvex_pressable.h"
#include "tarvex_toast.h"
#include "tarvex_tooltip.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"

namespace tarvex {

namespace {

const QColor kRecordingRed(0xE5, 0x39, 0x35);

QLabel* textLabel(const TextStyle& style, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    label->setPalette(palette);
    return label;
}

// A start later than `to`, as after the clock is set back, counts as zero.
std::chrono::seconds secondsBetween(const QDateTime& from, const QDateTime& to) {
    return std::chrono::seconds(std::max<qint64>(0, from.secsTo(to)));
}

}  // namespace

// The order of the checks sets the priority: a muted microphone shows "Unmute" even while push to
// talk is transmitting. With no stored binding the hint names ctrl+space, and a text that does not
// parse gives "the PTT key".
MicButtonVisual micButtonVisual(const TarvexTheme& theme, const QColor& idleColor, bool muted, PttState ptt,
                                const std::optional<QString>& pttKeybind) {
    if (muted) return {theme.danger, KitIcon::microphoneOff, QStringLiteral("Unmute")};
    if (!ptt.enabled) return {idleColor, KitIcon::microphone, QStringLiteral("Mute")};
    if (ptt.transmitting)
        return {theme.accent, KitIcon::microphone, QStringLiteral("Transmitting (push to talk)")};
    const std::optional<HotkeyBinding> binding =
        HotkeyBinding::parse(pttKeybind.value_or(QStringLiteral("ctrl+space")));
    const QString key = binding ? binding->display() : QStringLiteral("the PTT key");
    return {theme.textMuted, KitIcon::microphoneOff, QStringLiteral("Push to talk: hold ") + key};
}

MicButtonVisual micButtonVisual(const TarvexTheme& theme, const QColor& idleColor, bool muted,
                                AppState& state) {
    return micButtonVisual(theme, idleColor, muted, state.pttStateProvider().state(),
                           QString::fromStdString(state.pttKeybindProvider().valueOr("ctrl+space")));
}

// Two digits are a minimum, not a limit: 125 seconds give 02:05 and 6000 give 100:00.
QString formatCallDuration(std::chrono::seconds elapsed) {
    const qint64 total = std::max<qint64>(0, elapsed.count());
    return QStringLiteral("%1:%2").arg(total / 60, 2, 10, QChar('0')).arg(total % 60, 2, 10, QChar('0'));
}

CallDurationText::CallDurationText(QDateTime joinedAt, std::optional<TextStyle> style, QWidget* parent)
    : QWidget(parent),
      _joinedAt(std::move(joinedAt)),
      _style(std::move(style)),
      _clock(&QDateTime::currentDateTime) {
    _timer.setInterval(ActiveCallBar::kTickMs);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // The text can grow wider, as from 99:59 to 100:00, so the layout must ask for the size
        // again; a repaint alone would keep the old width.
        updateGeometry();
        update();
    });
    _timer.start();
}

QString CallDurationText::text() const {
    return formatCallDuration(secondsBetween(_joinedAt, _clock()));
}

// `clock` must be callable, since `text` calls it without a check.
void CallDurationText::setClock(std::function<QDateTime()> clock) {
    _clock = std::move(clock);
    update();
}

// Looked up on every call, so without a style of its own the text follows the current theme.
// Tabular figures keep the digits equally wide, so the text does not jitter each second.
TextStyle CallDurationText::style() const {
    return _style.value_or(TarvexTypography::caption().withColor(TarvexTheme::of(this).textSecondary))
        .withTabularFigures();
}

QSize CallDurationText::sizeHint() const {
    const QFontMetricsF m(style().font());
    // Rounded up, or a fractional width could cut off the last digit.
    return QSize(int(std::ceil(m.horizontalAdvance(text()))), int(std::ceil(m.height())));
}

void CallDurationText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TextStyle s = style();
    p.setFont(s.font());
    p.setPen(s.color);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

ActiveCallBar::ActiveCallBar(ProfileNotifier* profiles, QWidget* parent)
    : QWidget(parent), _profiles(profiles), _ownController(new ActiveCallController(this)) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    setCursor(Qt::SizeAllCursor);
    setFixedHeight(kHeight);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setOffset(0, KitScale::px(4));
    shadow->setBlurRadius(KitScale::px(12));
    setGraphicsEffect(shadow);

    _row = new QHBoxLayout(this);
    _row->setContentsMargins(12, 0, 12, 0);
    _row->setSpacing(0);
    // Ties the bar's size to its contents, so it widens and narrows as labels and the badge come
    // and go.
    _row->setSizeConstraint(QLayout::SetFixedSize);
    _dot = new StatusDot(&TarvexTheme::success, 8, true, QString(), this);
    _row->addWidget(_dot);
    _row->addSpacing(8);
    const TextStyle caption = TarvexTypography::caption().withSize(12);
    _connecting = textLabel(caption.withColor(theme.textSecondary), this);
    _connecting->setText(QStringLiteral("Connecting..."));
    _row->addWidget(_connecting);
    _name = textLabel(caption.withWeight(600).withColor(theme.textPrimary), this);
    _row->addWidget(_name);
    _row->addSpacing(8);
    _duration = textLabel(caption.withColor(theme.textSecondary).withTabularFigures(), this);
    _row->addWidget(_duration);
    _badge = new RecordingIndicator(std::nullopt, 8, 11, this);
    _row->addSpacing(8);
    _row->addWidget(_badge);
    _row->addSpacing(12);
    _controlRow = new QHBoxLayout;
    _controlRow->setSpacing(4);
    _row->addLayout(_controlRow);

    if (_profiles) {
        ProfileNotifier* names = _profiles;
        _ownController->setNameSource([names](const QString& peerId) {
            const std::string peer = peerId.toStdString();
            return QString::fromStdString(displayNameForPeer(names->find(peer), peer));
        });
        // Passes a profile change on as the controller's own `changed`, so a new name reaches
        // `refresh` by the same path as a call change.
        connect(_profiles, &StateHolder::changed, _ownController, &ActiveCallController::changed);
    }
    if (parent) {
        _host = parent;
        parent->installEventFilter(this);
    }
    // Comes last because it ends in `refresh`, which needs the labels, the badge and the control
    // row to exist.
    setController(_ownController);
}

// Drops the links to the previous controller first, so that one no longer drives the bar. Null
// returns the bar to its own controller. The closing `refresh` shows the new controller's state
// without waiting for its next signal.
void ActiveCallBar::setController(ActiveCallController* controller) {
    disconnect(_followChanged);
    disconnect(_followTicks);
    disconnect(_followGone);
    _controller = controller ? controller : _ownController;
    _followChanged = connect(_controller, &ActiveCallController::changed, this, &ActiveCallBar::refresh);
    _followTicks = connect(_controller, &ActiveCallController::ticked, this, &ActiveCallBar::tick);
    // A controller of another owner that goes first leaves the bar on its own.
    if (_controller != _ownController)
        _followGone = connect(_controller, &QObject::destroyed, this, [this] { setController(nullptr); });
    refresh();
}

// Sets the clock of the controller followed at this moment; one set later keeps its own.
void ActiveCallBar::setClock(std::function<QDateTime()> clock) {
    _controller->setClock(std::move(clock));
    refresh();
}

// Writes to the controller being followed, which need not be the bar's own; the bar redraws on
// that controller's `changed`.
void ActiveCallBar::setCallState(const CallBarState& state) {
    _controller->setCall(state);
}

bool ActiveCallBar::timerRunning() const {
    return _shown && _controller->clockRunning();
}

// Toasts a result or error only when it differs from the previous state. Results compare by id and
// path, so a second recording to the same path is announced, while handing in the same state again
// is not. The new state is stored before the signals go out, so a handler that calls back in here
// is compared with it and repeats no toast.
void ActiveCallBar::setRecordingState(const CallRecordingState& next) {
    const CallRecordingState previous = std::exchange(_recording, next);
    // Announced whether the bar shows or not.
    if (next.lastFinished && next.lastFinished != previous.lastFinished) {
        TarvexToast::show(this, QStringLiteral("Recording saved to ") + next.lastFinished->path,
                          TarvexToastType::success, 15000);
        emit lastFinishedAcknowledged();
    }
    // Errors compare by text alone: the same message twice in a row is announced once, unless a
    // state without it came between.
    if (next.lastError && next.lastError != previous.lastError) {
        TarvexToast::show(this, QStringLiteral("Recording: ") + *next.lastError, TarvexToastType::error);
        emit lastErrorAcknowledged();
    }
    refresh();
}

void ActiveCallBar::setSelectedPeer(const std::optional<QString>& peerId) {
    // An unchanged selection must not rebuild the controls for nothing.
    if (peerId == _selectedPeer) return;
    _selectedPeer = peerId;
    refresh();
}

void ActiveCallBar::setSuppressed(bool suppressed) {
    if (suppressed == _suppressed) return;
    _suppressed = suppressed;
    refresh();
}

void ActiveCallBar::setPttState(PttState state) {
    _ptt = state;
    refresh();
}

void ActiveCallBar::setPttKeybind(const std::optional<QString>& binding) {
    _pttKeybind = binding;
    refresh();
}

QString ActiveCallBar::peerName() const {
    return _controller->peerName();
}

QString ActiveCallBar::durationText() const {
    const CallBarState& call = _controller->call();
    if (!_shown || call.status != CallStatus::active || !call.startedAt) return QString();
    return _controller->elapsedText();
}

bool ActiveCallBar::showsRecordingBadge() const {
    // Asks for the badge's own flag, so the answer does not depend on whether the window around it
    // is on screen.
    return _badge && !_badge->isHidden();
}

// Touches the label only; a full refresh each second would replace a control while it is being
// pressed.
void ActiveCallBar::tick() {
    if (_shown) _duration->setText(_controller->elapsedText());
}

// With a call to peer "a", selecting "a" hides the bar and selecting "b" brings it back, provided
// the call is live and the bar is not suppressed.
void ActiveCallBar::refresh() {
    const CallBarState& call = _controller->call();
    _shown = !_suppressed && _controller->live() && _selectedPeer != call.peerId;
    // A hidden bar keeps its old labels and controls, so whatever it shows has to be set again
    // below this point.
    if (!_shown) {
        hide();
        return;
    }
    const bool active = call.status == CallStatus::active;
    _connecting->setVisible(!active);
    _name->setVisible(active);
    _duration->setVisible(active && call.startedAt);
    _name->setText(peerName());
    _duration->setText(_controller->elapsedText());
    const bool badge = active && (_recording.isMyRecording || !_recording.remoteRecorders.isEmpty());
    _badge->setVisible(badge);
    // Only a recording of one's own has a known start; for a remote one the badge gets no time.
    if (badge) _badge->setStartedAt(_recording.isMyRecording ? _recording.myStartedAt : std::nullopt);
    rebuildControls();
    show();
    raise();
    // Placed last, because the centring depends on the width that the new labels and controls
    // give.
    place();
}

void ActiveCallBar::rebuildControls() {
    const TarvexTheme& theme = TarvexTheme::of(this);
    // A control's own tap may lead here, so the old ones go once their event is over.
    for (TarvexPressable*& control : _controls) {
        if (!control) continue;
        // Deletion is deferred, so the old control leaves the row and is hidden now; otherwise old
        // and new would stand side by side until then.
        _controlRow->removeWidget(control);
        control->hide();
        control->deleteLater();
        control = nullptr;
    }
    const CallBarState& call = _controller->call();
    // The taps keep this pointer. Switching controllers runs `refresh`, which builds new controls
    // before the bar is shown again.
    ActiveCallController* calls = _controller;
    const bool active = call.status == CallStatus::active;
    const MicButtonVisual mic = micButtonVisual(theme, theme.textSecondary, call.isMuted, _ptt, _pttKeybind);
    const bool recording = _recording.isMyRecording;
    struct Spec {
        KitIcon icon;
        QColor color;
        QString tooltip;
        QString label;
        std::function<void()> action;
    };
    // The order is fixed by the header's accessors: microphone 0, camera 1, screen 2, record 3,
    // end 4.
    const Spec specs[5] = {
        {mic.icon, mic.color, mic.tooltip, call.isMuted ? QStringLiteral("Unmute") : QStringLiteral("Mute"),
         [this, calls] {
             // The controller acts before the signal, so listeners run after the request has been
             // made.
             calls->toggleMute();
             emit toggleMuteRequested();
         }},
        {call.isVideoEnabled ? KitIcon::camera : KitIcon::cameraOff,
         call.isVideoEnabled ? theme.accent : theme.textSecondary,
         call.isVideoEnabled ? QStringLiteral("Turn off camera") : QStringLiteral("Turn on camera"),
         QString(),
         active ? std::function<void()>([this, calls] {
             calls->toggleVideo();
             emit toggleVideoRequested();
         })
                : std::function<void()>()},
        {call.isScreenSharing ? KitIcon::screenShare : KitIcon::monitor,
         call.isScreenSharing ? theme.accent : withAlpha(theme.textSecondary, 0.4),
         call.isScreenSharing ? QStringLiteral("Stop sharing") : QStringLiteral("Sharing screen"), QString(),
         call.isScreenSharing ? std::function<void()>([this, calls] {
             calls->stopScreenShare();
             emit stopScreenShareRequested();
         })
                              : std::function<void()>()},
        {recording ? KitIcon::recordActive : KitIcon::record, recording ? kRecordingRed : theme.textSecondary,
         recording ? QStringLiteral("Stop recording") : QStringLiteral("Record this call"), QString(),
         recording ? std::function<void()>([this] { emit stopRecordingRequested(); })
                   : std::function<void()>([this] { emit startRecordingRequested(); })},
        {KitIcon::hangUp, theme.danger, QStringLiteral("End call"), QString(),
         [this, calls] {
             calls->endCall();
             emit endCallRequested();
         }},
    };
    for (int i = 0; i < 5; ++i) {
        const Spec& spec = specs[i];
        TarvexPressable::Options options;
        options.onTap = spec.action;
        options.cornerRadius = theme.radiusSm;
        options.padding = QMargins(4, 4, 4, 4);
        // The microphone has a label of its own because its tooltip may describe a state, such as
        // "Transmitting (push to talk)", and not what a tap does.
        options.semanticLabel = spec.label.isEmpty() ? spec.tooltip : spec.label;
        auto* control = new TarvexPressable(new KitIconView(spec.icon, spec.color, 18), options, this);
        // No action means the control is idle: the camera until the call is active, the screen
        // control unless sharing is on.
        if (!spec.action) control->setCursor(Qt::ArrowCursor);
        new TarvexTooltip(control, spec.tooltip);
        _controlRow->addWidget(control);
        _controls[i] = control;
    }
}

// Only one pane is watched at a time, and null lifts the rule. The height is stored unscaled,
// since `place` applies the zoom.
void ActiveCallBar::setKeepBelowHeaderOf(QWidget* pane, int headerHeight) {
    if (_headerPane) _headerPane->removeEventFilter(this);
    _headerPane = pane;
    _headerHeight = headerHeight;
    if (pane) pane->installEventFilter(this);
    place();
}

void ActiveCallBar::place() {
    QWidget* host = parentWidget();
    if (!host) return;
    // Brings the size up to date before `width()` is used for centring.
    adjustSize();
    double top = KitScale::px(kTopOffset);
    if (_headerPane && _headerPane->isVisible()) {
        // Goes through global coordinates because the pane may sit at another depth of the widget
        // tree than the bar.
        const int paneTop = host->mapFromGlobal(_headerPane->mapToGlobal(QPoint(0, 0))).y();
        // At zoom 1, a pane top of 60 and a header of 56 give 60 + 56 + 8 = 124, which replaces
        // the default 80. With the pane at 0 the sum is 64 and 80 stays.
        top = std::max(top, paneTop + KitScale::px(_headerHeight) + KitScale::px(8));
    }
    // The drag is added after the header rule, so the user can still pull the bar over the header.
    // A host 1000 wide and a bar 300 wide give x = 350 before the drag.
    const QPointF at((host->width() - width()) / 2.0 + _dragOffset.x(), top + _dragOffset.y());
    move(at.toPoint());
}

bool ActiveCallBar::eventFilter(QObject* watched, QEvent* event) {
    const bool moved =
        event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show;
    // The host matters only for its width, while the pane's position and visibility count too. The
    // event is passed on either way.
    if ((watched == _host && event->type() == QEvent::Resize) || (watched == _headerPane && moved)) place();
    return QWidget::eventFilter(watched, event);
}

void ActiveCallBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange) {
        // The filter moves with the bar; without this, resizing the new host would not centre it
        // again.
        if (_host) _host->removeEventFilter(this);
        _host = parentWidget();
        if (_host) _host->installEventFilter(this);
        place();
    }
}

void ActiveCallBar::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = KitScale::px(theme.radiusLg);
    p.setBrush(theme.surfaceAlt);
    p.setPen(QPen(withAlpha(theme.success, 0.3), 1));
    // The half-pixel inset keeps the 1-pixel outline inside the widget, where its outer half would
    // otherwise be clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

void ActiveCallBar::mousePressEvent(QMouseEvent* event) {
    // Global, because the bar moves under the pointer and local positions would shift with it.
    _dragFrom = event->globalPosition();
    event->accept();
}

void ActiveCallBar::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    _dragOffset += event->globalPosition() - _dragFrom;
    // Each move adds only its own step: going from x 100 to 130 and then 135 adds 30 and 5.
    // Without this reset the second move would add 35.
    _dragFrom = event->globalPosition();
    place();
}

}  // namespace tarvex

#include "moc_active_call_bar.cpp"
