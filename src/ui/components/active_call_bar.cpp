#include "app/providers/app_state.h"
#include "active_call_bar.h"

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

std::chrono::seconds secondsBetween(const QDateTime& from, const QDateTime& to) {
    return std::chrono::seconds(std::max<qint64>(0, from.secsTo(to)));
}

}  // namespace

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
        updateGeometry();
        update();
    });
    _timer.start();
}

QString CallDurationText::text() const {
    return formatCallDuration(secondsBetween(_joinedAt, _clock()));
}

void CallDurationText::setClock(std::function<QDateTime()> clock) {
    _clock = std::move(clock);
    update();
}

TextStyle CallDurationText::style() const {
    return _style.value_or(TarvexTypography::caption().withColor(TarvexTheme::of(this).textSecondary))
        .withTabularFigures();
}

QSize CallDurationText::sizeHint() const {
    const QFontMetricsF m(style().font());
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
    : QWidget(parent), _profiles(profiles), _clock(&QDateTime::currentDateTime) {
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
    _row->setSizeConstraint(QLayout::SetFixedSize);
    _dot = new StatusDot(theme.success, 8, true, QString(), this);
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

    _timer.setInterval(kTickMs);
    connect(&_timer, &QTimer::timeout, this, &ActiveCallBar::tick);
    if (_profiles)
        connect(_profiles, &StateHolder::changed, this, [this] {
            const QString before = _name->text();
            if (peerName() != before) refresh();
        });
    if (parent) {
        _host = parent;
        parent->installEventFilter(this);
    }
    refresh();
}

QDateTime ActiveCallBar::now() const {
    return _clock();
}

void ActiveCallBar::setClock(std::function<QDateTime()> clock) {
    _clock = std::move(clock);
    refresh();
}

void ActiveCallBar::setCallState(const CallBarState& state) {
    if (state == _call) return;
    // A new start time restarts the count.
    if (state.startedAt != _call.startedAt) _timer.stop();
    _call = state;
    refresh();
}

void ActiveCallBar::setRecordingState(const CallRecordingState& next) {
    const CallRecordingState previous = std::exchange(_recording, next);
    // Announced whether the bar shows or not.
    if (next.lastFinished && next.lastFinished != previous.lastFinished) {
        TarvexToast::show(this, QStringLiteral("Recording saved to ") + next.lastFinished->path,
                          TarvexToastType::success, 15000);
        emit lastFinishedAcknowledged();
    }
    if (next.lastError && next.lastError != previous.lastError) {
        TarvexToast::show(this, QStringLiteral("Recording: ") + *next.lastError, TarvexToastType::error);
        emit lastErrorAcknowledged();
    }
    refresh();
}

void ActiveCallBar::setSelectedPeer(const std::optional<QString>& peerId) {
    if (peerId == _selectedPeer) return;
    _selectedPeer = peerId;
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
    if (!_call.peerId) return QString();
    const std::string peer = _call.peerId->toStdString();
    const UserProfile* profile = _profiles ? _profiles->find(peer) : nullptr;
    return QString::fromStdString(displayNameForPeer(profile, peer));
}

QString ActiveCallBar::durationText() const {
    if (!_shown || _call.status != CallStatus::active || !_call.startedAt) return QString();
    return formatCallDuration(_elapsed);
}

bool ActiveCallBar::showsRecordingBadge() const {
    return _badge && !_badge->isHidden();
}

void ActiveCallBar::tick() {
    if (!_call.startedAt) return;
    _elapsed = secondsBetween(*_call.startedAt, now());
    _duration->setText(formatCallDuration(_elapsed));
}

void ActiveCallBar::refresh() {
    const bool running = _call.status == CallStatus::active || _call.status == CallStatus::connecting;
    _shown = running && _selectedPeer != _call.peerId;
    if (!_shown) {
        _timer.stop();
        _elapsed = std::chrono::seconds(0);
        hide();
        return;
    }
    const bool active = _call.status == CallStatus::active;
    if (active && _call.startedAt && !_timer.isActive()) {
        _elapsed = secondsBetween(*_call.startedAt, now());
        _timer.start();
    }
    if (!active) _timer.stop();
    _connecting->setVisible(!active);
    _name->setVisible(active);
    _duration->setVisible(active && _call.startedAt);
    _name->setText(peerName());
    _duration->setText(formatCallDuration(_elapsed));
    const bool badge = active && (_recording.isMyRecording || !_recording.remoteRecorders.isEmpty());
    _badge->setVisible(badge);
    if (badge) _badge->setStartedAt(_recording.isMyRecording ? _recording.myStartedAt : std::nullopt);
    rebuildControls();
    show();
    raise();
    place();
}

void ActiveCallBar::rebuildControls() {
    const TarvexTheme& theme = TarvexTheme::of(this);
    // A control's own tap may lead here, so the old ones go once their event is over.
    for (TarvexPressable*& control : _controls) {
        if (!control) continue;
        _controlRow->removeWidget(control);
        control->hide();
        control->deleteLater();
        control = nullptr;
    }
    const bool active = _call.status == CallStatus::active;
    const MicButtonVisual mic = micButtonVisual(theme, theme.textSecondary, _call.isMuted, _ptt, _pttKeybind);
    const bool recording = _recording.isMyRecording;
    struct Spec {
        KitIcon icon;
        QColor color;
        QString tooltip;
        QString label;
        std::function<void()> action;
    };
    const Spec specs[5] = {
        {mic.icon, mic.color, mic.tooltip, _call.isMuted ? QStringLiteral("Unmute") : QStringLiteral("Mute"),
         [this] { emit toggleMuteRequested(); }},
        {_call.isVideoEnabled ? KitIcon::camera : KitIcon::cameraOff,
         _call.isVideoEnabled ? theme.accent : theme.textSecondary,
         _call.isVideoEnabled ? QStringLiteral("Turn off camera") : QStringLiteral("Turn on camera"),
         QString(),
         active ? std::function<void()>([this] { emit toggleVideoRequested(); }) : std::function<void()>()},
        {_call.isScreenSharing ? KitIcon::screenShare : KitIcon::monitor,
         _call.isScreenSharing ? theme.accent : withAlpha(theme.textSecondary, 0.4),
         _call.isScreenSharing ? QStringLiteral("Stop sharing") : QStringLiteral("Sharing screen"), QString(),
         _call.isScreenSharing ? std::function<void()>([this] { emit stopScreenShareRequested(); })
                               : std::function<void()>()},
        {recording ? KitIcon::recordActive : KitIcon::record, recording ? kRecordingRed : theme.textSecondary,
         recording ? QStringLiteral("Stop recording") : QStringLiteral("Record this call"), QString(),
         recording ? std::function<void()>([this] { emit stopRecordingRequested(); })
                   : std::function<void()>([this] { emit startRecordingRequested(); })},
        {KitIcon::hangUp, theme.danger, QStringLiteral("End call"), QString(),
         [this] { emit endCallRequested(); }},
    };
    for (int i = 0; i < 5; ++i) {
        const Spec& spec = specs[i];
        TarvexPressable::Options options;
        options.onTap = spec.action;
        options.cornerRadius = theme.radiusSm;
        options.padding = QMargins(4, 4, 4, 4);
        options.semanticLabel = spec.label.isEmpty() ? spec.tooltip : spec.label;
        auto* control = new TarvexPressable(new KitIconView(spec.icon, spec.color, 18), options, this);
        if (!spec.action) control->setCursor(Qt::ArrowCursor);
        new TarvexTooltip(control, spec.tooltip);
        _controlRow->addWidget(control);
        _controls[i] = control;
    }
}

void ActiveCallBar::place() {
    QWidget* host = parentWidget();
    if (!host) return;
    adjustSize();
    const QPointF at((host->width() - width()) / 2.0 + _dragOffset.x(),
                     KitScale::px(kTopOffset) + _dragOffset.y());
    move(at.toPoint());
}

bool ActiveCallBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _host && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void ActiveCallBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange) {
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
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

void ActiveCallBar::mousePressEvent(QMouseEvent* event) {
    _dragFrom = event->globalPosition();
    event->accept();
}

void ActiveCallBar::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    _dragOffset += event->globalPosition() - _dragFrom;
    _dragFrom = event->globalPosition();
    place();
}

}  // namespace tarvex

#include "moc_active_call_bar.cpp"
