/*
 * Shows the card for a ringing call, with its ringtone and countdown, and follows the call
 * holder's state. `onCall` acts on the change between ringing and not ringing: it starts or stops
 * slide, sound and countdown together, while `fill` refreshes the texts during a ring. The buttons
 * only ask the holder to accept or reject, and the card leaves once the state says the call no
 * longer rings. Ringtone settings are read asynchronously, so a serial number ties each start to
 * the ring it was meant for.
 */
#include "shell/calls/incoming_call_overlay.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/providers/people/profile_provider.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/animation_controller.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "tarvex/log_area.h"
#include "tarvex/program_files.h"

namespace tarvex {

CountdownRing::CountdownRing(QWidget* parent) : QWidget(parent) {
    setFixedSize(36, 36);
}

void CountdownRing::setSecondsLeft(int seconds) {
    _seconds = seconds;
    update();
}

void CountdownRing::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    // The last five seconds are drawn in the danger colour: 6 is still secondary, 5 is not.
    const QColor color = _seconds > 5 ? theme.textSecondary : theme.danger;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 3 pixel pen reaches 1.5 pixels past the path, so an inset of 2 keeps the stroke inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor track = theme.border;
    track.setAlphaF(0.3);
    p.setPen(QPen(track, 3));
    p.drawEllipse(box);
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock. The arc
    // therefore starts at the top (90 * 16) and the negative span runs clockwise: -5760 with the
    // full time left, -2880 with half of it.
    p.drawArc(box, 90 * 16, int(std::round(-360.0 * 16 * _seconds / IncomingCallOverlay::kRingSeconds)));
    p.setFont(TarvexTypography::caption().withSize(12).withWeight(600).font());
    p.drawText(rect(), Qt::AlignCenter, QString::number(_seconds));
}

IncomingCallOverlay::IncomingCallOverlay(AppState& state, QWidget* host)
    : QWidget(host), _state(state), _host(host), _slide(new AnimationController(kSlideMs, this)) {
    setObjectName(QStringLiteral("incomingCallOverlay"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(6);
    _avatarSlot = new QWidget(this);
    _avatarSlot->setFixedSize(56, 56);
    auto* avatarRow = new QHBoxLayout;
    avatarRow->addStretch(1);
    avatarRow->addWidget(_avatarSlot);
    avatarRow->addStretch(1);
    column->addLayout(avatarRow);
    _name = new QLabel(this);
    _name->setAlignment(Qt::AlignCenter);
    _name->setFont(TarvexTypography::body().withWeight(600).font());
    column->addWidget(_name);
    _kind = new QLabel(this);
    _kind->setAlignment(Qt::AlignCenter);
    _kind->setFont(TarvexTypography::caption().withSize(12).font());
    column->addWidget(_kind);
    _leaveWarning = new QLabel(this);
    _leaveWarning->setObjectName(QStringLiteral("incomingCallLeaveWarning"));
    _leaveWarning->setAlignment(Qt::AlignCenter);
    _leaveWarning->setFont(TarvexTypography::caption().withSize(12).font());
    _leaveWarning->hide();
    column->addWidget(_leaveWarning);
    column->addSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    CallNotifier* calls = &_state.callProvider();
    // The action captures the holder, not the card, and leaves the card's own state alone; closing
    // is left to `onCall`.
    _decline = new TarvexButton(
        QStringLiteral("Decline"), TarvexButtonVariant::danger,
        [calls] { startDetached(calls->rejectCall(), logs::call()); }, this);
    _decline->setObjectName(QStringLiteral("declineCall"));
    _decline->setIcon(KitIcon::hangUp);
    _ring = new CountdownRing(this);
    _accept = new TarvexButton(
        QStringLiteral("Accept"), TarvexButtonVariant::filled,
        [calls] { startDetached(calls->acceptCall(), logs::call()); }, this);
    _accept->setObjectName(QStringLiteral("acceptCall"));
    row->addWidget(_decline, 1);
    row->addWidget(_ring, 0, Qt::AlignCenter);
    row->addWidget(_accept, 1);
    column->addLayout(row);

    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    // Opacity and position both come from the slide's value, so they cannot drift apart.
    connect(_slide, &AnimationController::valueChanged, this, [this, fade](double) {
        fade->setOpacity(std::clamp(_slide->value(), 0.0, 1.0));
        place();
    });
    connect(_slide, &AnimationController::completed, this, [this](AnimationController::Direction d) {
        // A new ring may have begun while the card was sliding out; `_showing` is true again then
        // and the card must stay.
        if (d == AnimationController::Direction::reverse && !_showing) hide();
    });

    _countdown.setInterval(1000);
    connect(&_countdown, &QTimer::timeout, this, [this] {
        // The count stops at 0 and does not end the call; the card stays until the holder's state
        // changes.
        _secondsLeft = std::clamp(_secondsLeft - 1, 0, kRingSeconds);
        _ring->setSecondsLeft(_secondsLeft);
    });
    if (_host) _host->installEventFilter(this);
    hide();
    _state.callProvider().observe(this, [this](const CallState& call) { onCall(call); });
    // A profile can arrive or change during the ring, so the caller's name is filled in again.
    connect(&_state.profileProvider(), &StateHolder::changed, this, [this] {
        if (_showing) fill(_state.callProvider().state());
    });
    // Joining or leaving a voice channel during the ring changes whether the warning applies.
    connect(&_state.voiceChannelProvider(), &StateHolder::changed, this, [this] {
        if (_showing) fill(_state.callProvider().state());
    });
}

IncomingCallOverlay::~IncomingCallOverlay() {
    // Also raises the serial and releases the player before the members go.
    stopRingtone();
    stopCountdown();
}

QString IncomingCallOverlay::builtInRingtonePath() {
    return program_files::assetPath(QString::fromLatin1(kBuiltInRingtone));
}

QString IncomingCallOverlay::callerName() const {
    return _name->text();
}
QString IncomingCallOverlay::kindText() const {
    return _kind->text();
}
QString IncomingCallOverlay::leaveWarningText() const {
    // Asks for the label's own hidden flag, so the text is reported even while the card around it
    // is not on screen.
    return _leaveWarning->isHidden() ? QString() : _leaveWarning->text();
}

void IncomingCallOverlay::onCall(const CallState& call) {
    const bool ringing = call.isIncomingRing();
    // Refilled on each ringing state, also when the card is already up; sound, slide and countdown
    // are not restarted by such an update.
    if (ringing) fill(call);
    if (ringing && !_showing) {
        _showing = true;
        show();
        raise();
        // Starts from 0, so the card comes in from above even if an earlier slide out was cut
        // short.
        _slide->forward(0);
        place();
        startRingtone();
        startCountdown();
    } else if (!ringing && _showing) {
        // Cleared before the slide back, because the completion handler hides the card only when
        // this is false.
        _showing = false;
        stopRingtone();
        stopCountdown();
        _slide->reverse();
        // When the reverse leaves no animation running, the card is hidden here without waiting
        // for one to complete.
        if (!_slide->isAnimating()) hide();
    }
}

void IncomingCallOverlay::fill(const CallState& call) {
    const QString peerId = call.peerId.value_or(QString());
    const QString name =
        QString::fromStdString(displayNameFor(_state.profileProvider().state(), peerId.toStdString()));
    // The avatar is built anew only for the first fill or another caller; a refill for the same
    // peer keeps the widget.
    if (peerId != _peerId || !_avatar) {
        delete _avatar;
        _avatar = new TarvexAvatar({.peerId = peerId, .size = 56, .name = name}, _avatarSlot);
        _avatar->setGeometry(0, 0, 56, 56);
        _avatar->show();
    }
    _peerId = peerId;
    _video = call.isVideoCall;
    // The 40 are the column's left and right margins of 20 each. `callerName` returns this text,
    // shortened if it was too long.
    _name->setText(fontMetrics().elidedText(name, Qt::ElideRight, kWidth - 40));
    _kind->setText(_video ? QStringLiteral("Incoming video call...")
                          : QStringLiteral("Incoming voice call..."));
    _accept->setIcon(_video ? KitIcon::camera : KitIcon::microphone);
    // Answering leaves the voice channel the user is in; the card says so beforehand.
    const VoiceChannelState& voice = _state.voiceChannelProvider().state();
    if (voice.currentChannelId) {
        const QString channel = voice.currentChannelName.value_or(QStringLiteral("voice"));
        _leaveWarning->setText(fontMetrics().elidedText(QStringLiteral("Answering will leave #") + channel,
                                                        Qt::ElideRight, kWidth - 40));
        _leaveWarning->show();
    } else {
        _leaveWarning->hide();
    }
    const TarvexTheme& theme = TarvexTheme::of(this);
    // One palette is reused for the three labels, so each colour must be set just before it is
    // handed over.
    QPalette palette = _kind->palette();
    palette.setColor(QPalette::WindowText, theme.warning);
    _leaveWarning->setPalette(palette);
    palette.setColor(QPalette::WindowText, theme.textSecondary);
    _kind->setPalette(palette);
    palette.setColor(QPalette::WindowText, theme.textPrimary);
    _name->setPalette(palette);
}

void IncomingCallOverlay::place() {
    if (!_host) return;
    adjustSize();
    const int h = height();
    // At value 0 the card sits its whole height above the inset, at 1 exactly on it. With a height
    // of 200 and a value of 0.25 it is 150 pixels higher than its resting place.
    const int top = kTopInset - int(std::round((1.0 - _slide->value()) * h));
    move((_host->width() - kWidth) / 2, top);
}

bool IncomingCallOverlay::eventFilter(QObject* watched, QEvent* event) {
    // The card is centred on the host's width, so a resize during the ring has to place it again.
    if (watched == _host && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void IncomingCallOverlay::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radiusLg, theme.radiusLg);
    p.fillPath(card, theme.surfaceAlt);
    p.setPen(QPen(theme.border, 1));
    p.drawPath(card);
}

void IncomingCallOverlay::startCountdown() {
    // Stopping first gives a new ring a full first second.
    _countdown.stop();
    _secondsLeft = kRingSeconds;
    _ring->setSecondsLeft(_secondsLeft);
    _countdown.start();
}

void IncomingCallOverlay::stopCountdown() {
    _countdown.stop();
}

void IncomingCallOverlay::startRingtone() {
    // The number identifies this start; a later start or stop raises the counter and makes this
    // one stale.
    const quint64 serial = ++_ringSerial;
    QPointer<IncomingCallOverlay> self(this);
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine's frame. Captures would live in the temporary lambda and be gone after the first
    // suspension.
    startDetached(
        [](QPointer<IncomingCallOverlay> self, quint64 serial) -> QCoro::Task<void> {
            AppState& state = self->_state;
            std::optional<std::string> path;
            // These values stand when a read throws: a failed preference must not silence the
            // ring.
            double volume = 0.5, start = 0.0, end = 30.0;
            try {
                auto reading = state.ringtonePathProvider().first();
                path = co_await reading;
            } catch (...) {
            }
            // The card may be destroyed during any of the waits, so the pointer is checked after
            // each before it is used again.
            if (!self) co_return;
            try {
                auto reading = self->_state.ringtoneVolumeProvider().first();
                volume = co_await reading;
            } catch (...) {
            }
            if (!self) co_return;
            try {
                auto reading = self->_state.ringtoneStartProvider().first();
                start = co_await reading;
            } catch (...) {
            }
            if (!self) co_return;
            try {
                auto reading = self->_state.ringtoneEndProvider().first();
                end = co_await reading;
            } catch (...) {
            }
            // The ring may have ended, or ended and been followed by another, during the reads. If
            // this start had serial 1, a stop makes it 2 and the next ring 3, so only the start
            // holding 3 goes on to play.
            if (!self || !self->_showing || self->_ringSerial != serial) co_return;
            self->_output = std::make_unique<QAudioOutput>();
            self->_output->setVolume(float(volume));
            self->_player = std::make_unique<QMediaPlayer>();
            self->_player->setAudioOutput(self->_output.get());
            const QString file = path ? QString::fromStdString(*path) : QString();
            // A chosen file is used only if it exists and its section has a length; otherwise the
            // built-in tone plays.
            if (!file.isEmpty() && QFileInfo::exists(file) && end > start) {
                const qint64 startMs = qint64(std::llround(start * 1000));
                const qint64 endMs = qint64(std::llround(end * 1000));
                QMediaPlayer* player = self->_player.get();
                QObject::connect(player, &QMediaPlayer::positionChanged, player,
                                 [player, startMs, endMs](qint64 pos) {
                                     // Repeats the chosen section by seeking. For 10 to 25
                                     // seconds, reaching 25000 jumps back to 10000, and so does a
                                     // position below 9500. The 500 ms of slack keep a seek that
                                     // lands slightly early from setting off another.
                                     if (pos >= endMs || pos < startMs - 500) player->setPosition(startMs);
                                 });
                player->setSource(QUrl::fromLocalFile(file));
                player->play();
                player->setPosition(startMs);
            } else {
                // The built-in tone has no section to keep to, so the player loops the whole file.
                self->_player->setLoops(QMediaPlayer::Infinite);
                self->_player->setSource(QUrl::fromLocalFile(builtInRingtonePath()));
                self->_player->play();
            }
        }(self, serial),
        logs::call(u"Ringtone failed: "));
}

void IncomingCallOverlay::stopRingtone() {
    // Raised even when no player exists yet, so a start still reading its settings gives up
    // instead of playing after the ring.
    ++_ringSerial;
    if (_player) _player->stop();
    // The player goes first because it still refers to the output.
    _player.reset();
    _output.reset();
}

}  // namespace tarvex

#include "moc_incoming_call_overlay.cpp"
