/*
 * Keeps the page in step with the call by filling its slots anew whenever the call, the focused
 * source, the profile or the audio route changes. Those changes all end in rebuild(), which takes
 * one copy of the call state and hands it to the build functions. Speaking changes take a lighter
 * path: onSpeaking() updates the rings and avatars that the last rebuild made. The controls call
 * the notifier rather than editing the page, so what they change comes back through the observers.
 * Pointers to slot widgets hold until the next rebuild, while the own picture's offset, the last
 * gate line and the last status live on in members.
 */
#include "ui/phone/calls/mobile_call_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "app/services/report_sink.h"
#include "app/services/screen_wake_lock.h"
#include "binding/video/rtc_video_renderer.h"
#include "binding/video/rtc_video_view.h"
#include "ui/common/dashboards/status_views.h"
#include "ui/common/frame/shell_glyph.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/active_call_bar.h"
#include "ui/components/call_source_switch.h"
#include "ui/components/speaking_ring.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/phone/calls/mobile_call_sheets.h"
#include "ui/phone/calls/mobile_call_visuals.h"
#include "ui/phone/calls/mobile_sheet_drag_to_minimize.h"
#include "ui/phone/calls/phone_call_routes.h"
#include "ui/phone/phone_parts.h"
#include "ui/screen_share/screen_share_picker.h"
#include "ui/screen_share/share_volume_button.h"

namespace tarvex {

namespace {

// A null renderer counts as showing nothing, so callers may pass one that does not exist yet. The
// test is for an attached source; it does not tell whether a frame has arrived.
bool rendererShows(const media::RTCVideoRenderer* renderer) {
    return renderer && renderer->srcObject().has_value();
}

}  // namespace

// The layout has to stand before the observers are registered, because their callbacks run
// rebuild(), which reaches straight into _column. The slots themselves are left to the first
// rebuild().
MobileCallScreen::MobileCallScreen(AppState& state, QString peerId, QWidget* parent)
    : QWidget(parent), _state(state), _peerId(std::move(peerId)) {
    setObjectName(QStringLiteral("mobileCallScreen"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, TarvexTheme::of(this).background);
    setPalette(palette);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(0, 0, 0, 16);
    _column->setSpacing(0);
    _drag = new MobileSheetDragToMinimize(content, this);
    outer->addWidget(_drag);

    _state.callProvider().observe(this, [this](const CallState& call) { onCall(call); });
    _state.focusedDmSourceProvider().observe(this, [this](const DmFocusedSource&) { rebuild(); });
    _state.callSpeakingProvider().observe(this, [this](const CallSpeaking&) { onSpeaking(); });
    connect(&_state.profileProvider(), &StateHolder::changed, this, &MobileCallScreen::rebuild);
    connect(&_state.audioRouteProvider(), &StateHolder::changed, this, &MobileCallScreen::rebuild);
}

// The lock is held under this page's address, so a page destroyed while video shows must give it
// back here. Without a hold there is nothing to release.
MobileCallScreen::~MobileCallScreen() {
    if (_keepAwake) ScreenWakeLock::instance().hold(this, false);
}

void MobileCallScreen::onCall(const CallState& call) {
    // Read before it is overwritten, since closing depends on the step between two states. Active
    // then idle closes the page; a first idle has no previous value and idle after idle is no
    // change, so neither closes it.
    const std::optional<CallStatus> previous = _lastStatus;
    _lastStatus = call.status;
    // The redraw comes before closeSelf(), which stays the last step so that nothing here touches
    // the page after it asked to be popped.
    rebuild();
    // A call that ends takes its page with it; one already over when the page came stays.
    if (call.status == CallStatus::idle && previous && *previous != CallStatus::idle) closeSelf();
}

void MobileCallScreen::closeSelf() {
    popCallPage(this, true);
}

// A picture counts as ready when the call says it is on and its renderer has a source. With
// remoteVideoEnabled true but no source attached yet, remoteCam is false. Without a media service
// both cameras are false, while the screen share can still be ready, as its renderer comes from
// the provider.
CallVideoReadiness MobileCallScreen::readiness(const CallState& call) const {
    CallMedia* media = _state.callProvider().voiceService();
    return {.screen = call.remoteScreenSharing && rendererShows(_state.callProvider().screenShareRenderer()),
            .remoteCam = call.remoteVideoEnabled && media && rendererShows(media->remoteRenderer()),
            .localCam = call.isVideoEnabled && media && rendererShows(media->localRenderer())};
}

void MobileCallScreen::syncWakelock(bool wanted) {
    // rebuild() calls this on each pass, so the early return lets just the changes through: video,
    // video, audio gives one hold and one release.
    if (wanted == _keepAwake) return;
    _keepAwake = wanted;
    ScreenWakeLock::instance().hold(this, wanted);
}

// Copies the state, so every slot is built from the same snapshot even if the provider moves on
// meanwhile. Readiness is likewise worked out once and shared by the audio or video decision and
// the video view.
void MobileCallScreen::rebuild() {
    const CallState call = _state.callProvider().state();
    const CallVideoReadiness ready = readiness(call);
    _showsVideo = callShowsVideo(call, ready);
    syncWakelock(_showsVideo);
    // Runs on the first pass alone, with _body doubling as the mark that the slots exist. The
    // banner is added directly and never refilled, so it outlives the rebuilds. The call view has
    // stretch 1 and takes the spare height. Slots are looked up by index below, so adding or
    // moving a widget here means changing those numbers too.
    if (!_body) {
        _body = _column->parentWidget();
        _column->addWidget(callSlotBox(_body));
        _column->addWidget(new SystemStatusBanner(_state, StatusBannerAnchor::top, _body));
        _column->addWidget(callSlotBox(_body));
        _column->addWidget(callSlotBox(_body), 1);
        _column->addWidget(callSlotBox(_body));
    }
    // Slots: 0 top bar, 1 banner, 2 invitation, 3 the call view, 4 controls.
    const auto slot = [this](int index) { return _column->itemAt(index)->widget(); };
    // Cleared before the slots are refilled, so no member is left pointing at a widget of the
    // previous pass. A builder that does not run this time leaves its pointers null: after a
    // switch from video to audio, _avatars is set and both rings are null, which onSpeaking()
    // tests for.
    _avatars = nullptr;
    _areaRing = _ownRing = nullptr;
    _ownPicture = _switcher = _videoArea = nullptr;
    _invite = nullptr;
    fillCallSlot(slot(0), buildTopBar(call));
    // The invitation gives way as soon as the share is being watched; from then on the top bar
    // carries the button to stop watching.
    fillCallSlot(slot(2), call.remoteScreenSharing && !call.watchingRemoteShare ? buildInvite() : nullptr);
    fillCallSlot(slot(3), _showsVideo ? buildVideoView(call, ready) : buildAudioView(call));
    fillCallSlot(slot(4), buildControls(call));
    // New rings start out as not speaking. Without this call somebody in the middle of a sentence
    // would stay unlit until the next speaking change.
    onSpeaking();
}

QString MobileCallScreen::titleText() const {
    return callPersonName(_state, _peerId);
}

// Reads the widget instead of the call state, so the answer is the text on screen. The line is one
// of two widget types, hence the two casts; before the first rebuild it is null, both casts fail
// and the result is an empty string.
QString MobileCallScreen::statusText() const {
    if (auto* duration = qobject_cast<CallDurationText*>(_statusLine)) return duration->text();
    if (auto* label = qobject_cast<QLabel*>(_statusLine)) return label->text();
    return QString();
}

QWidget* MobileCallScreen::buildTopBar(const CallState& call) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    TextStyle caption = TarvexTypography::caption();
    // Digits of equal width keep the running time from shifting sideways as it counts.
    caption.tabularFigures = true;
    // An active call whose start time is not known yet falls through to the plain status text, so
    // startedAt is read only when it is set.
    if (call.status == CallStatus::active && call.startedAt)
        _statusLine = new CallDurationText(*call.startedAt, caption.withColor(theme.textSecondary));
    else
        _statusLine = phoneLabel(callStatusText(call), caption, &TarvexTheme::accentText, nullptr);
    _statusLine->setObjectName(QStringLiteral("mobileCallStatus"));
    const CallTopBar top = callTopBar(this, titleText(), _statusLine, QStringLiteral("mobileCall"));
    _minimise = top.minimise;
    // The stop button and the share's volume exist only while the peer's share is watched.
    // Starting or stopping to watch therefore needs a rebuild to show.
    if (call.watchingRemoteShare) {
        auto* stop = new GlyphButton(ShellGlyph::close, QStringLiteral("Stop watching screen share"),
                                     QSize(32, 32), 22, top.bar);
        stop->setObjectName(QStringLiteral("mobileCallStopWatching"));
        // The task runs detached and can outlast this page, so the lambda carries the notifier and
        // not the page.
        CallNotifier* calls = &_state.callProvider();
        connect(stop, &GlyphButton::clicked, this, [calls] {
            startDetached(calls->screenShare().stopWatchingRemoteScreenShare(),
                          logs::call(u"Stop watching failed: "));
        });
        top.trailing->addWidget(stop);
        top.trailing->addWidget(new ShareVolumeButton(_state, 22, 4, top.bar));
    }
    return top.bar;
}

// The two stretches centre the chip in a holder that fills the row. _invite is set to the chip,
// not the holder, so watchInvite() returns the part that takes the tap.
QWidget* MobileCallScreen::buildInvite() {
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* holder = new QWidget;
    auto* center = new QHBoxLayout(holder);
    center->setContentsMargins(0, 8, 0, 8);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    row->addWidget(new CallGlyphView(ShellGlyph::screen, 14, &TarvexTheme::accentText, content));
    row->addWidget(phoneLabel(QStringLiteral("Sharing their screen. Watch"),
                              TarvexTypography::caption().withWeight(600), &TarvexTheme::accentText,
                              content));
    CallNotifier* calls = &_state.callProvider();
    auto* chip = new TarvexPressable(content,
                                     {.onTap =
                                          [calls] {
                                              startDetached(calls->screenShare().watchRemoteScreenShare(),
                                                            logs::call(u"Watch failed: "));
                                          },
                                      .cornerRadius = 999,
                                      .restColor = theme.accentMuted,
                                      .semanticLabel = QStringLiteral("Watch screen share")},
                                     holder);
    chip->setObjectName(QStringLiteral("mobileCallWatchInvite"));
    center->addStretch(1);
    center->addWidget(chip);
    center->addStretch(1);
    _invite = chip;
    return holder;
}

QWidget* MobileCallScreen::buildAudioView(const CallState& call) {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    const QString own = _state.identityProvider().state().ownId();
    const CallSpeaking speaking = _state.callSpeakingProvider().state();
    // Each set names the people to mark, so one person can be in several. If the user is muted and
    // the peer is deafened, muted holds the own id and deafened holds _peerId. Later speaking
    // changes reach the avatars through setSpeaking(), whereas mute and deafen changes arrive with
    // a new view.
    QSet<QString> speakingIds, muted, deafened;
    if (speaking.local) speakingIds << own;
    if (speaking.remote) speakingIds << _peerId;
    if (call.isMuted) muted << own;
    if (call.remoteMuted) muted << _peerId;
    if (call.isDeafened) deafened << own;
    if (call.remoteDeafened) deafened << _peerId;
    _avatars = new MobileClusteredAvatars(_state, {own, _peerId}, speakingIds, muted, deafened, view);
    column->addStretch(1);
    column->addWidget(_avatars, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

QWidget* MobileCallScreen::buildVideoView(const CallState& call, const CallVideoReadiness& ready) {
    // The service can be absent, and then both camera renderers are null; readiness() guards
    // against the same case.
    CallMedia* media = _state.callProvider().voiceService();
    media::RTCVideoRenderer* remote = media ? media->remoteRenderer() : nullptr;
    media::RTCVideoRenderer* local = media ? media->localRenderer() : nullptr;
    media::RTCVideoRenderer* screen = _state.callProvider().screenShareRenderer();
    const QString own = _state.identityProvider().state().ownId();
    // Kept in a member because onSpeaking() runs later and needs to know whose picture the large
    // ring surrounds.
    _choice = videoGateChoice(_state.focusedDmSourceProvider().state(), own, ready);
    const bool ownPicture = videoGateShowsOwnPicture(_choice, ready);

    // The gate's line goes to the log when what it saw changes.
    VideoGateFacts facts{.choice = _choice,
                         .ownPicture = ownPicture,
                         .remoteVideoEnabled = call.remoteVideoEnabled,
                         .remoteRenderer = remote != nullptr,
                         .srcObject = rendererShows(remote),
                         .status = call.status,
                         .seq = call.remoteVideoTrackSeq};
    // The renderer's size and rotation can be read only if there is a renderer; otherwise the
    // field keeps its default.
    if (remote) {
        const auto value = remote->value();
        facts.rendererValue = videoValueText(value->width, value->height, value->rotation);
    }
    const QString line = videoGateLine(facts);
    // The page is rebuilt for many reasons that do not concern video. Comparing with the line kept
    // from earlier passes means a rebuild in which none of these facts moved logs nothing.
    if (line != _lastGateLine) {
        _lastGateLine = line;
        sendToCoreLog(logs::callUi(u"video gate: ") + line);
    }

    auto* area = new CallPictureArea;
    area->setObjectName(QStringLiteral("mobileCallVideo"));
    _videoArea = area;
    // Each case has to set area->main, because it is named right after the switch. The pictures
    // use Contain, so nothing is cropped away, and the shared screen alone is wrapped in a zoom
    // view.
    switch (_choice) {
        case VideoGateChoice::screen:
            area->main = new CallZoomView(
                new media::RTCVideoView(screen, media::VideoObjectFit::Contain, false), area);
            break;
        case VideoGateChoice::remoteCam:
            area->main = new media::RTCVideoView(remote, media::VideoObjectFit::Contain, false, area);
            break;
        case VideoGateChoice::localCam:
            // The last flag follows the front camera for the user's own picture, here and in the
            // corner; the share and the peer's camera pass false.
            area->main =
                new media::RTCVideoView(local, media::VideoObjectFit::Contain, call.isFrontCamera, area);
            break;
        // With no picture chosen, the peer's avatar stands in, so the area still has a main widget
        // to lay out.
        case VideoGateChoice::none: {
            auto* holder = new QWidget(area);
            auto* center = new QVBoxLayout(holder);
            center->addWidget(new TarvexAvatar({.peerId = _peerId, .size = 80, .name = titleText()}, holder),
                              0, Qt::AlignCenter);
            area->main = holder;
            break;
        }
    }
    area->main->setObjectName(QStringLiteral("mobileCallMainPicture"));
    // Created after the main picture, so it is stacked above it. It ignores the mouse so that
    // presses and drags still reach the picture underneath.
    _areaRing = new SpeakingRing(false, 0, 2.5, area);
    _areaRing->setAttribute(Qt::WA_TransparentForMouseEvents);
    area->ring = _areaRing;
    if (ownPicture) {
        // The box reports movement and leaves the position to the page, because the box itself is
        // replaced on each rebuild.
        auto* box = new CallOwnPicture([this](QPointF delta) { dragOwnPictureBy(delta); }, area);
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(1, 1, 1, 1);
        inner->addWidget(
            new media::RTCVideoView(local, media::VideoObjectFit::Cover, call.isFrontCamera, box));
        _ownRing = new SpeakingRing(false, 11, 2, box);
        _ownRing->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The ring is not in the box's layout, so it gets a fixed size by hand and will not follow
        // a change in the size of the box.
        _ownRing->setGeometry(0, 0, 90, 120);
        area->own = box;
        _ownPicture = box;
    }
    // Gives the new area the position the user last dragged to. Without it any rebuild during the
    // call, even one for a mute, would lose that position.
    area->ownOffset = _ownOffset;

    const CallSourceSwitch switcher = callSourceSwitch(call, _choice, own, _peerId);
    if (switcher.shown()) {
        AppState* state = &_state;
        auto* pill = new MobileSourceSwitchPill(
            _state, switcher.sources, switcher.selected, own,
            [state](const VideoSource& source) { chooseCallSource(*state, source); }, switcher.unwatched,
            area);
        area->switcher = pill;
        _switcher = pill;
    }
    return area;
}

// The bounds come from the whole window, not from this page. Only the area is laid out again: a
// rebuild would replace the box while the finger is still on it. Without a video view the new
// offset is just stored and used by the next one. The cast holds because buildVideoView() is the
// one place that sets _videoArea, always to a CallPictureArea.
void MobileCallScreen::dragOwnPictureBy(QPointF delta) {
    const QSize screen = window() ? window()->size() : size();
    _ownOffset = dragOwnPicture(_ownOffset, delta, QSizeF(screen));
    if (auto* area = static_cast<CallPictureArea*>(_videoArea)) {
        area->ownOffset = _ownOffset;
        area->place();
    }
}

QWidget* MobileCallScreen::buildControls(const CallState& call) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    const CallControlsEnabled enabled = callControlsEnabled(call.status);
    CallNotifier* calls = &_state.callProvider();
    AppState* state = &_state;
    // The callbacks that need the page itself check this pointer first, as it turns null when the
    // page is destroyed. The others carry just the notifier.
    QPointer<MobileCallScreen> self(this);
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 0);
    row->setSpacing(0);
    // Drops the buttons of the previous row, so control() cannot return one of them.
    _controls.clear();
    // A control that is off keeps its place and look but gets empty callbacks. Each button is
    // preceded by a stretch and one more follows the last, so the row stays evenly spaced: six
    // buttons have seven equal gaps, and seven with the flip button have eight.
    const auto add = [&](const QString& role, MobileControlButton::Look look, bool on,
                         std::function<void()> tap, std::function<void()> hold, const QString& label) {
        auto* button = new MobileControlButton(look, on ? std::move(tap) : std::function<void()>(),
                                               on ? std::move(hold) : std::function<void()>(), label, bar);
        button->setObjectName(role);
        row->addStretch(1);
        row->addWidget(button);
        _controls << button;
    };
    add(
        QStringLiteral("mute"),
        callControlLook(call.isMuted ? ShellGlyph::microphoneOff : ShellGlyph::microphone, call.isMuted,
                        theme.danger, theme, 46, 21),
        enabled.mute, [calls] { calls->toggleMute(); }, {},
        call.isMuted ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
    add(
        QStringLiteral("deafen"),
        callControlLook(ShellGlyph::deafen, call.isDeafened, theme.danger, theme, 46, 21), enabled.deafen,
        [calls] { calls->toggleDeafen(); }, {},
        call.isDeafened ? QStringLiteral("Undeafen") : QStringLiteral("Deafen"));
    // This system has no loudspeaker to switch to and lists no routes; the long press shows that.
    const std::optional<AudioRoute>& route = _state.audioRouteProvider().state().activeRoute();
    // The tap is a callable that does nothing, unlike the empty function other controls pass for
    // their hold. The sheet opens on the hold, and the label names the active route if there is
    // one.
    add(
        QStringLiteral("route"), callControlLook(audioRouteIcon(), false, theme.accent, theme, 46, 21),
        enabled.audioRoute, [] {},
        [self, state] {
            if (self) showMobileAudioRouteSheet(self, *state, [](const AudioRoute&) {});
        },
        route ? QStringLiteral("Audio device: ") + route->label : QStringLiteral("Speaker"));
    // Lit means the opposite of the mute button: here the accent colour shows that the camera is
    // running, while mute turns to the danger colour when the microphone is off.
    add(
        QStringLiteral("camera"),
        callControlLook(call.isVideoEnabled ? ShellGlyph::camera : ShellGlyph::cameraOff, call.isVideoEnabled,
                        theme.accent, theme, 46, 21),
        enabled.camera,
        [calls] { startDetached(calls->toggleVideo(), logs::call(u"Camera toggle failed: ")); }, {},
        call.isVideoEnabled ? QStringLiteral("Turn off camera") : QStringLiteral("Turn on camera"));
    add(
        QStringLiteral("share"),
        callControlLook(ShellGlyph::screen, call.isScreenSharing, theme.accent, theme, 46, 21),
        enabled.screenShare,
        [self] {
            if (self) self->toggleScreenShare();
        },
        {}, call.isScreenSharing ? QStringLiteral("Stop sharing screen") : QStringLiteral("Share screen"));
    // Present only while the own camera is on, so control("flip") returns null at other times and
    // the row is one button shorter.
    if (call.isVideoEnabled)
        add(
            QStringLiteral("flip"), callControlLook(ShellGlyph::restore, false, theme.accent, theme, 46, 21),
            enabled.flipCamera,
            [calls] { startDetached(calls->switchCamera(), logs::call(u"Camera switch failed: ")); }, {},
            QStringLiteral("Flip camera"));
    // Enabled with a plain true, so a call can be ended in any status, including those in which
    // the other controls are off. It has no on or off state, so its look is written out here.
    add(
        QStringLiteral("hangUp"),
        {.icon = ShellGlyph::hangUp,
         .iconSize = 21,
         .diameter = 46,
         .iconColor = Qt::white,
         .background = theme.danger},
        true, [calls] { startDetached(calls->endCall(), logs::call(u"End call failed: ")); }, {},
        QStringLiteral("End call"));
    row->addStretch(1);
    return bar;
}

// Matches the object name given in buildControls(). The pointer is good until the next rebuild, so
// callers should ask again instead of keeping it.
MobileControlButton* MobileCallScreen::control(const QString& role) const {
    for (MobileControlButton* button : _controls)
        if (button->objectName() == role) return button;
    return nullptr;
}

void MobileCallScreen::toggleScreenShare() {
    CallNotifier* calls = &_state.callProvider();
    // Reads the state at the moment of the tap, not the one the button was drawn from. Stopping
    // needs no question, so no sheet opens.
    if (calls->state().isScreenSharing) {
        startDetached(calls->screenShare().stopScreenShare(), logs::call(u"Stop share failed: "));
        return;
    }
    QPointer<MobileCallScreen> self(this);
    // Returns at once; the answer comes when the sheet closes. An empty choice means it was closed
    // without Start.
    showMobileScreenShareSheet(this, [self, calls](std::optional<MobileScreenShareChoice> choice) {
        // A choice made after the page closed starts nothing.
        if (!choice || !self) return;
        startDetached(startWholeScreenShare(*calls, choice->shareDeviceAudio),
                      logs::call(u"Failed to start screen share: "));
    });
}

// Updates in place what the last rebuild made, and skips whatever the current view lacks.
void MobileCallScreen::onSpeaking() {
    const CallSpeaking speaking = _state.callSpeakingProvider().state();
    if (_avatars) {
        QSet<QString> ids;
        if (speaking.local) ids << _state.identityProvider().state().ownId();
        if (speaking.remote) ids << _peerId;
        _avatars->setSpeaking(ids);
    }
    if (_areaRing)
        _areaRing->setSpeaking(_choice == VideoGateChoice::localCam ? speaking.local : speaking.remote);
    if (_ownRing) _ownRing->setSpeaking(speaking.local);
}

}  // namespace tarvex

#include "moc_mobile_call_screen.cpp"
