/*
 * Shows one voice channel as a phone page: a top bar, avatars or video, and a row of controls.
 * State changes of the voice notifier go through onVoice to rebuild, which makes the content of
 * three slots anew, while speaking changes go only to onSpeaking, which updates the avatars and
 * rings already there. Members such as _avatars, _rings and _videoArea point into the current
 * content and are reset before it is replaced. Taps call the notifier or its screen share part,
 * and the page follows when the new state comes back.
 */
#include "ui/phone/calls/mobile_voice_channel_route.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "app/providers/voice/vc_screen_share.h"
#include "app/providers/voice/voice_channel_notifier.h"
#include "app/services/screen_wake_lock.h"
#include "binding/video/rtc_video_view.h"
#include "ui/common/dashboards/status_views.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/active_call_bar.h"
#include "ui/components/speaking_ring.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/phone/calls/mobile_call_visuals.h"
#include "ui/phone/calls/mobile_sheet_drag_to_minimize.h"
#include "ui/phone/calls/phone_call_routes.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/phone_parts.h"
#include "ui/screen_share/share_volume_button.h"

namespace tarvex {

namespace {

bool inVoiceChannel(const VoiceChannelState& vc, const QString& serverId, const QString& channelId) {
    return vc.currentServerId == serverId && vc.currentChannelId == channelId;
}

// One camera of the grid: its picture cropped to fill the tile, or an empty surface box.
class CameraTile : public QWidget {
  public:
    CameraTile(media::RTCVideoRenderer* renderer, bool mirror, SpeakingRing** ring, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("mobileVoiceCameraTile"));
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, TarvexTheme::of(this).surface);
        setPalette(palette);
        if (renderer) _video = new media::RTCVideoView(renderer, media::VideoObjectFit::Cover, mirror, this);
        // The tile owns the ring as its child and hands the pointer out, so the page can switch it
        // on speech without building the tile again.
        _ring = new SpeakingRing(false, 8, 2, this);
        _ring->setAttribute(Qt::WA_TransparentForMouseEvents);
        *ring = _ring;
    }

  protected:
    // No layout is used: picture and ring share the whole rectangle, and the ring is raised so
    // that the video cannot cover it.
    void resizeEvent(QResizeEvent*) override {
        if (_video) _video->setGeometry(rect());
        _ring->setGeometry(rect());
        _ring->raise();
    }

  private:
    QWidget* _video = nullptr;
    SpeakingRing* _ring;
};

}  // namespace

MobileVoiceChannelRoute::MobileVoiceChannelRoute(AppState& state, QString serverId, QString channelId,
                                                 QString channelName, QWidget* parent)
    : QWidget(parent),
      _state(state),
      _serverId(std::move(serverId)),
      _channelId(std::move(channelId)),
      _channelName(std::move(channelName)) {
    setObjectName(QStringLiteral("mobileVoiceChannelPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, TarvexTheme::of(this).background);
    setPalette(palette);
    _outer = new QVBoxLayout(this);
    _outer->setContentsMargins(0, 0, 0, 0);
    _notConnected = phoneLabel(QStringLiteral("Not connected"), TarvexTypography::body(),
                               &TarvexTheme::textSecondary, this);
    _notConnected->setObjectName(QStringLiteral("mobileVoiceNotConnected"));
    static_cast<QLabel*>(_notConnected)->setAlignment(Qt::AlignCenter);
    _outer->addWidget(_notConnected);
    _content = new QWidget;
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    // rebuild finds the slots by layout index: 0 for the top bar, 2 for the picture or avatars, 3
    // for the controls. The banner takes index 1 and stays through rebuilds, so inserting or
    // moving a widget here means changing those numbers too.
    column->addWidget(callSlotBox(_content));
    column->addWidget(new SystemStatusBanner(_state, StatusBannerAnchor::top, _content));
    column->addWidget(callSlotBox(_content), 1);
    column->addWidget(callSlotBox(_content));
    _drag = new MobileSheetDragToMinimize(_content, this);
    _outer->addWidget(_drag);
    _drag->hide();

    VoiceChannelNotifier* vc = &_state.voiceChannelProvider();
    vc->observe(this, [this](const VoiceChannelState& next) { onVoice(next); });
    // Speech can start and stop often, so both speaking sources refresh the marks alone and spare
    // the page a rebuild.
    _state.vcSpeakingProvider().observe(this, [this](const PeerSet&) { onSpeaking(); });
    vc->localSpeakingProvider().observe(this, [this](bool) { onSpeaking(); });
    connect(&_state.profileProvider(), &StateHolder::changed, this, &MobileVoiceChannelRoute::rebuild);
}

MobileVoiceChannelRoute::~MobileVoiceChannelRoute() {
    // The hold is registered under this page's address, so it has to be given up before the page
    // is gone.
    if (_keepAwake) ScreenWakeLock::instance().hold(this, false);
}

VoiceSelf MobileVoiceChannelRoute::self() const {
    return {_state.identityProvider().state().ownId(), _state.voiceChannelProvider().localPeerId()};
}

QString MobileVoiceChannelRoute::titleText() const {
    return QStringLiteral("# ") + _channelName;
}

void MobileVoiceChannelRoute::onVoice(const VoiceChannelState& vc) {
    // Has to be read before the next line overwrites it, or the step from inside to outside could
    // not be seen.
    const bool was = _inChannel;
    _inChannel = inVoiceChannel(vc, _serverId, _channelId);
    rebuild();
    // Leaving the channel, or moving to another, closes the page; one opened before the join
    // arrived waits for it.
    if (was && !_inChannel) closeSelf();
}

void MobileVoiceChannelRoute::closeSelf() {
    popCallPage(this, true);
}

void MobileVoiceChannelRoute::syncWakelock(bool wanted) {
    // Repeated rebuilds ask for the same thing, so hold is called only when the wish changes.
    if (wanted == _keepAwake) return;
    _keepAwake = wanted;
    ScreenWakeLock::instance().hold(this, wanted);
}

void MobileVoiceChannelRoute::rebuild() {
    const VoiceChannelState& vc = _state.voiceChannelProvider().state();
    _notConnected->setVisible(!_inChannel);
    _drag->setVisible(_inChannel);
    // These point into widgets that the slots are about to replace. Clearing them first keeps
    // onSpeaking and dragOwnPictureBy away from old widgets, and leaves null what the next view
    // does not build: the audio view sets no _videoArea, the video view no _avatars.
    _avatars = nullptr;
    _switcher = _videoArea = nullptr;
    _watchButtons.clear();
    _rings.clear();
    _picture.reset();
    // Outside the channel the slots keep their old content, hidden along with _drag, and nothing
    // is built.
    if (!_inChannel) {
        _showsVideo = false;
        return;
    }
    const VoiceSelf me = self();
    _showsVideo = voiceHasVideo(vc, me);
    syncWakelock(_showsVideo);
    auto* column = static_cast<QVBoxLayout*>(_content->layout());
    const auto slot = [column](int index) { return column->itemAt(index)->widget(); };
    fillCallSlot(slot(0), buildTopBar(vc, voiceFocusedShare(vc, me)));
    fillCallSlot(slot(2), _showsVideo ? buildVideoView(vc) : buildAudioView(vc));
    fillCallSlot(slot(3), buildControls(vc));
    // New avatars and rings have not been told who is speaking, so the present state is applied at
    // once instead of at the next change.
    onSpeaking();
}

QWidget* MobileVoiceChannelRoute::buildTopBar(const VoiceChannelState& vc,
                                              const std::optional<QString>& focused) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    TextStyle caption = TarvexTypography::caption().withColor(theme.textSecondary);
    caption.tabularFigures = true;
    // Without a join time the count starts from now, at zero.
    auto* duration = new CallDurationText(vc.joinedAt.value_or(QDateTime::currentDateTime()), caption);
    duration->setObjectName(QStringLiteral("mobileVoiceDuration"));
    const CallTopBar top = callTopBar(this, titleText(), duration, QStringLiteral("mobileVoice"));
    _minimise = top.minimise;
    VcScreenShare* share = &_state.voiceChannelProvider().screenShare();
    if (focused) {
        auto* stop = new GlyphButton(ShellGlyph::close, QStringLiteral("Stop watching screen share"),
                                     QSize(32, 32), 22, top.bar);
        // The peer is copied into the handler because focused belongs to the caller and may be
        // gone by the time of a click.
        connect(stop, &GlyphButton::clicked, this, [share, peer = *focused] {
            startDetached(share->stopWatchingScreenShare(peer), logs::vc(u"Stop watching failed: "));
        });
        top.trailing->addWidget(stop);
    }
    // This depends on any watched share, not on the focused one, so the volume button can appear
    // without the stop button beside it.
    if (!vc.watchingScreenShares.isEmpty())
        top.trailing->addWidget(new ShareVolumeButton(_state, 22, 4, top.bar));
    return top.bar;
}

QWidget* MobileVoiceChannelRoute::buildAudioView(const VoiceChannelState& vc) {
    const VoiceSelf me = self();
    // Also passes _ownEntry to be filled with the id under which the user appears in this list;
    // the loop below and onSpeaking rely on it.
    const QStringList participants = voiceParticipants(vc, _serverId, _channelId, me, &_ownEntry);
    QSet<QString> muted, deafened;
    for (const QString& id : participants) {
        const bool own = id == _ownEntry;
        const PeerAudioState& audio = vc.getPeerAudioState(id);
        // The user's own flags come from the channel state itself, everyone else's from their peer
        // audio state.
        if (own ? vc.isMuted : audio.muted) muted << id;
        if (own ? vc.isDeafened : audio.deafened) deafened << id;
    }
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setSpacing(8);
    const TarvexTheme& theme = TarvexTheme::of(this);
    VcScreenShare* share = &_state.voiceChannelProvider().screenShare();
    for (const QString& peer : vc.unwatchedRemoteShares()) {
        if (me.is(peer)) continue;
        const QString name = callPersonName(_state, peer);
        auto* content = new QWidget;
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(12, 6, 12, 6);
        line->setSpacing(6);
        line->addWidget(new CallGlyphView(ShellGlyph::share, 14, &TarvexTheme::accentText, content));
        line->addWidget(phoneLabel(name + QStringLiteral(" is sharing. Watch"),
                                   TarvexTypography::caption().withWeight(600), &TarvexTheme::accentText,
                                   content));
        auto* button = new TarvexPressable(
            content,
            {.onTap = [share,
                       peer] { startDetached(share->watchScreenShare(peer), logs::vc(u"Watch failed: ")); },
             .cornerRadius = 999,
             .restColor = theme.accentMuted,
             .semanticLabel = QStringLiteral("Watch screen share from ") + name},
            view);
        button->setObjectName(QStringLiteral("mobileVoiceWatch"));
        column->addWidget(button, 0, Qt::AlignHCenter);
        _watchButtons << button;
    }
    _avatars = new MobileClusteredAvatars(_state, participants, {}, muted, deafened, view);
    column->addStretch(1);
    column->addWidget(_avatars, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

QWidget* MobileVoiceChannelRoute::buildVideoView(const VoiceChannelState& vc) {
    VoiceChannelNotifier* voice = &_state.voiceChannelProvider();
    VcScreenShare* share = &voice->screenShare();
    const VoiceSelf me = self();
    const VoiceLargePicture picture = voiceLargePicture(
        vc, me, [voice](const QString& peer) { return voice->getCameraRenderer(peer) != nullptr; },
        [share](const QString& peer) {
            return !peer.isEmpty() && share->getScreenShareRenderer(peer) != nullptr;
        });
    _picture = picture;
    auto* area = new CallPictureArea;
    area->setObjectName(QStringLiteral("mobileVoiceVideo"));
    _videoArea = area;
    using Kind = VoiceLargePicture::Kind;
    // Only the user's own picture from the front camera is mirrored; other people's pictures and
    // the back camera's are left as they are.
    const bool ownLarge = picture.peerId == me.ownPeerId;
    switch (picture.kind) {
        case Kind::focusedCamera:
            area->main =
                new media::RTCVideoView(voice->getCameraRenderer(picture.peerId),
                                        media::VideoObjectFit::Contain, ownLarge && vc.isFrontCamera, area);
            break;
        case Kind::screen:
            // The whole shared screen is fitted into the area, which can make its text tiny, so it
            // sits inside a zoom view.
            area->main =
                new CallZoomView(new media::RTCVideoView(share->getScreenShareRenderer(picture.peerId),
                                                         media::VideoObjectFit::Contain, false),
                                 area);
            break;
        case Kind::singleCamera:
            // The user's own camera is cropped to fill the area, while another person's is fitted
            // whole, with empty bands if the proportions differ.
            area->main = new media::RTCVideoView(
                voice->getCameraRenderer(picture.peerId),
                ownLarge ? media::VideoObjectFit::Cover : media::VideoObjectFit::Contain,
                ownLarge && vc.isFrontCamera, area);
            break;
        case Kind::grid:
            area->main = buildCameraGrid(voiceCameras(vc, me));
            // The grid is built without a parent and has to join the area here to be shown in it
            // and deleted with it.
            area->main->setParent(area);
            break;
    }
    if (picture.ownPicture) {
        // The small picture may be wanted while the camera has no renderer; then no box is made,
        // and a later rebuild has to add it.
        if (media::RTCVideoRenderer* own = voice->getCameraRenderer(me.ownPeerId)) {
            auto* box = new CallOwnPicture([this](QPointF delta) { dragOwnPictureBy(delta); }, area);
            auto* inner = new QVBoxLayout(box);
            inner->setContentsMargins(1, 1, 1, 1);
            inner->addWidget(
                new media::RTCVideoView(own, media::VideoObjectFit::Cover, vc.isFrontCamera, box));
            area->own = box;
        }
    }
    // The area is new at every rebuild, so the offset is kept in the page; otherwise the small
    // picture would jump back at each state change.
    area->ownOffset = _ownOffset;
    if (picture.switcher) {
        const QStringList sharers = voiceSharers(vc, me);
        const QStringList watched = voiceWatchedShares(vc, me);
        // Shares that exist but are not being watched: sharers a, b and c with only b watched
        // leave a and c.
        QSet<QString> unwatched;
        for (const QString& peer : sharers)
            if (!watched.contains(peer)) unwatched << peer;
        const VideoSource active{picture.peerId, picture.kind == Kind::screen ? QStringLiteral("screen")
                                                                              : QStringLiteral("camera")};
        auto* pill = new MobileSourceSwitchPill(
            _state, voiceVideoSources(vc, me), active, me.ownPeerId,
            [voice, share, unwatched](const VideoSource& source) {
                // A share not yet watched has to be watched first, so choosing it starts that; any
                // other source is focused directly. The unwatched set is the copy made at this
                // rebuild.
                if (source.kind == QLatin1String("screen") && unwatched.contains(source.peerId))
                    startDetached(share->watchScreenShare(source.peerId), logs::vc(u"Watch failed: "));
                else
                    voice->setFocusedSource(source.peerId, source.kind);
            },
            unwatched, area);
        area->switcher = pill;
        _switcher = pill;
    }
    return area;
}

QWidget* MobileVoiceChannelRoute::buildCameraGrid(const QStringList& cameras) {
    VoiceChannelNotifier* voice = &_state.voiceChannelProvider();
    const VoiceChannelState& vc = voice->state();
    const QString own = _state.identityProvider().state().ownId();
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("mobileVoiceCameraGrid"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    const CameraGrid shape = cameraGridFor(int(cameras.size()));
    for (int i = 0; i < cameras.size(); ++i) {
        const QString& peer = cameras[i];
        SpeakingRing* ring = nullptr;
        auto* tile =
            new CameraTile(voice->getCameraRenderer(peer), peer == own && vc.isFrontCamera, &ring, grid);
        // Fills row by row: with 2 columns, index 3 lands in row 3 / 2 = 1, column 3 % 2 = 1.
        layout->addWidget(tile, i / shape.columns, i % shape.columns);
        _rings << qMakePair(peer, ring);
    }
    return grid;
}

// Moves the box in place. A rebuild would replace the very widget under the finger and break off
// the drag.
void MobileVoiceChannelRoute::dragOwnPictureBy(QPointF delta) {
    const QSize screen = window() ? window()->size() : size();
    _ownOffset = dragOwnPicture(_ownOffset, delta, QSizeF(screen));
    // The cast holds because buildVideoView stores a CallPictureArea here; in the audio view the
    // pointer is null and only the offset changes.
    if (auto* area = static_cast<CallPictureArea*>(_videoArea)) {
        area->ownOffset = _ownOffset;
        area->place();
    }
}

QWidget* MobileVoiceChannelRoute::buildControls(const VoiceChannelState& vc) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    VoiceChannelNotifier* voice = &_state.voiceChannelProvider();
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 0);
    // The old buttons go with the old bar, so the list must not carry them over for control to
    // find.
    _controls.clear();
    const auto add = [&](const QString& role, MobileControlButton::Look look, std::function<void()> tap,
                         const QString& label) {
        auto* button = new MobileControlButton(look, std::move(tap), {}, label, bar);
        button->setObjectName(role);
        row->addStretch(1);
        row->addWidget(button);
        _controls << button;
    };
    add(
        QStringLiteral("mute"),
        callControlLook(vc.isMuted ? ShellGlyph::microphoneOff : ShellGlyph::microphone, vc.isMuted,
                        theme.danger, theme, 56, 26),
        [voice] { voice->toggleMute(); }, vc.isMuted ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
    add(
        QStringLiteral("deafen"),
        callControlLook(ShellGlyph::deafen, vc.isDeafened, theme.danger, theme, 56, 26),
        [voice] { voice->toggleDeafen(); },
        vc.isDeafened ? QStringLiteral("Undeafen") : QStringLiteral("Deafen"));
    add(
        QStringLiteral("camera"),
        callControlLook(vc.isCameraOn ? ShellGlyph::camera : ShellGlyph::cameraOff, vc.isCameraOn,
                        theme.accent, theme, 56, 26),
        [voice] { startDetached(voice->toggleCamera(), logs::vc(u"Camera toggle failed: ")); },
        vc.isCameraOn ? QStringLiteral("Turn off camera") : QStringLiteral("Turn on camera"));
    // Leaving has no on or off state, so its look is given in full here. The tap does not close
    // the page: onVoice does that once the state shows the channel left.
    add(
        QStringLiteral("leave"),
        {.icon = ShellGlyph::hangUp,
         .iconSize = 26,
         .diameter = 56,
         .iconColor = Qt::white,
         .background = theme.danger},
        [voice] { startDetached(voice->leaveChannel(), logs::vc(u"Leave failed: ")); },
        QStringLiteral("Leave call"));
    row->addStretch(1);
    return bar;
}

MobileControlButton* MobileVoiceChannelRoute::control(const QString& role) const {
    for (MobileControlButton* button : _controls)
        if (button->objectName() == role) return button;
    return nullptr;
}

void MobileVoiceChannelRoute::onSpeaking() {
    const PeerSet& speaking = _state.vcSpeakingProvider().state();
    // The user's own speech has its own provider, apart from the set of speaking peers, so the two
    // are joined here.
    const bool local = _state.voiceChannelProvider().localSpeakingProvider().state();
    if (_avatars) {
        QSet<QString> ids(speaking.ids().begin(), speaking.ids().end());
        if (local) ids << _ownEntry;
        _avatars->setSpeaking(ids);
    }
    const QString own = _state.identityProvider().state().ownId();
    // Every ring is set, also to false, so that it goes out when its peer falls silent. The list
    // is empty unless the camera grid is shown.
    for (const auto& [peer, ring] : _rings) ring->setSpeaking(peer == own ? local : speaking.contains(peer));
}

}  // namespace tarvex

#include "moc_mobile_voice_channel_route.cpp"
