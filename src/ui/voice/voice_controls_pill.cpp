/*
 * Builds a row of call controls and keeps it in step with the voice channel's state. A click only
 * calls the channel notifier or its share callback; the button's look changes later, when a state
 * change brings refresh round to rewrite the buttons from the current state. Changes of the
 * push-to-talk state and keybind lead to the same refresh. The elapsed time runs apart from this,
 * on a one-second timer that recomputes the label from the join time.
 */
#include "ui/components/overlay_fade.h"
#include "voice_controls_pill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "theme/theme_ink.h"
#include "theme/tarvex_theme.h"
#include "ui/components/active_call_bar.h"
#include "ui/components/status_dot.h"
#include "voice_icon_button.h"
#include "tarvex/log_area.h"

namespace tarvex {

VoiceControlsPill::VoiceControlsPill(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("voiceControlsPill"));
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 10, 6);
    row->setSpacing(4);
    const TarvexTheme& theme = TarvexTheme::of(this);
    row->addWidget(new StatusDot(&TarvexTheme::success, 8, true, QString(), this));
    row->addSpacing(4);
    _time = new QLabel(formatCallDuration(std::chrono::seconds(0)), this);
    _time->setObjectName(QStringLiteral("voiceTime"));
    QFont font = _time->font();
    font.setPixelSize(12);
    font.setStyleHint(QFont::Monospace);
    _time->setFont(font);
    row->addWidget(_time);
    row->addSpacing(12);
    _mic = new VoiceIconButton(this);
    _deafen = new VoiceIconButton(this);
    _camera = new VoiceIconButton(this);
    _share = new VoiceIconButton(this);
    _disconnect = new VoiceIconButton(this);
    for (VoiceIconButton* b : {_mic, _deafen, _camera, _share}) row->addWidget(b);
    // The factory is read once, here, so it has to be installed before a pill is built. Without it
    // _shareVolume stays null, which refresh checks for. The control starts hidden until refresh
    // finds a watched share.
    if (shareVolumeFactory) {
        _shareVolume = shareVolumeFactory(state, this);
        row->addWidget(_shareVolume);
        _shareVolume->hide();
    }
    row->addSpacing(4);
    row->addWidget(_disconnect);
    _disconnect->setGlyph(VoiceGlyph::disconnect);
    _disconnect->setColor(theme.danger);
    _disconnect->setTooltip(QStringLiteral("Disconnect"));
    _share->setIcon(KitIcon::screenShare);

    // The lambdas hold this bare pointer, so the notifier has to outlive the pill. With the pill
    // as context object, the click connections end when it is destroyed.
    VoiceChannelNotifier* vc = &state.voiceChannelProvider();
    connect(_mic, &VoiceIconButton::clicked, this, [vc] { vc->toggleMute(); });
    connect(_deafen, &VoiceIconButton::clicked, this, [vc] { vc->toggleDeafen(); });
    connect(_camera, &VoiceIconButton::clicked, this,
            [vc] { startDetached(vc->toggleCamera(), logs::vc(u"Camera toggle failed: ")); });
    connect(_share, &VoiceIconButton::clicked, this, [vc] {
        // Tested at the click, as the callback may be unset. It is handed the current sharing
        // flag, so it can tell a stop from a start.
        if (vc->screenShareToggle) vc->screenShareToggle(vc->state().isScreenSharing);
    });
    connect(_disconnect, &VoiceIconButton::clicked, this,
            [vc] { startDetached(vc->leaveChannel(), logs::vc(u"Leave failed: ")); });
    vc->observe(this, [this](const VoiceChannelState&) { refresh(); });
    connect(&state.pttStateProvider(), &StateHolder::changed, this, &VoiceControlsPill::refresh);
    connect(&state.pttKeybindProvider(), &StateHolder::changed, this, &VoiceControlsPill::refresh);
    _timer = new QTimer(this);
    _timer->setInterval(1000);
    connect(_timer, &QTimer::timeout, this, &VoiceControlsPill::tick);
    _timer->start();
}

QString VoiceControlsPill::timeText() const {
    return _time->text();
}

void VoiceControlsPill::tick() {
    const auto& joinedAt = _state.voiceChannelProvider().state().joinedAt;
    if (!joinedAt) return;
    // Worked out from the join time rather than counted up, so a late or missed timeout causes no
    // drift: joined at 12:00:00 and read at 12:01:05 gives 65 seconds. A join time ahead of the
    // clock gives a negative difference, shown as zero.
    const qint64 seconds = std::max<qint64>(0, joinedAt->secsTo(_clock()));
    _time->setText(formatCallDuration(std::chrono::seconds(seconds)));
}

void VoiceControlsPill::refresh() {
    const TarvexTheme& theme = TarvexTheme::of(this);
    const VoiceChannelState& vc = _state.voiceChannelProvider().state();
    const MicButtonVisual mic = micButtonVisual(theme, theme.textSecondary, vc.isMuted, _state);
    _mic->setIcon(mic.icon);
    _mic->setColor(mic.color);
    _mic->setTooltip(mic.tooltip);
    // Has to follow setTooltip, which also sets the accessible name to the tooltip's text and
    // would overwrite this one.
    _mic->setAccessibleName(vc.isMuted ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
    // Icons show the present state while tooltips name what a click will do: the struck-through
    // headset goes with "Undeafen".
    _deafen->setGlyph(vc.isDeafened ? VoiceGlyph::deafen : VoiceGlyph::undeafened);
    _deafen->setColor(vc.isDeafened ? theme.danger : theme.textSecondary);
    _deafen->setTooltip(vc.isDeafened ? QStringLiteral("Undeafen") : QStringLiteral("Deafen"));
    _camera->setIcon(vc.isCameraOn ? KitIcon::camera : KitIcon::cameraOff);
    _camera->setColor(vc.isCameraOn ? theme.accent : theme.textSecondary);
    _camera->setTooltip(vc.isCameraOn ? QStringLiteral("Turn off camera") : QStringLiteral("Turn on camera"));
    _share->setVisible(static_cast<bool>(_state.voiceChannelProvider().screenShareToggle));
    _share->setColor(vc.isScreenSharing ? theme.accent : theme.textSecondary);
    _share->setTooltip(vc.isScreenSharing ? QStringLiteral("Stop sharing") : QStringLiteral("Share screen"));
    // isVisibleTo ignores whether the pill itself is shown; isVisible would be false throughout
    // while the pill is hidden. The pill is resized only when the control's visibility really
    // flips.
    if (_shareVolume && _shareVolume->isVisibleTo(this) != vc.isWatchingAnyShare()) {
        _shareVolume->setVisible(vc.isWatchingAnyShare());
        adjustSize();
    }
    setThemeStyleSheet(
        _time, [](const TarvexTheme& t) { return QStringLiteral("color: %1;").arg(t.textSecondary.name()); });
}

void VoiceControlsPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintMediaPill(p, rect(), TarvexTheme::of(this));
}

void VoiceControlsPill::enterEvent(QEnterEvent*) {
    emit hoverEntered();
}

void VoiceControlsPill::leaveEvent(QEvent*) {
    emit hoverLeft();
}

}  // namespace tarvex

#include "moc_voice_controls_pill.cpp"
