/*
 * Shows the shares and cameras of a voice channel, either one focused source or a grid, and a
 * banner that offers shares nobody here is watching yet. Both widgets hold little state of their
 * own: on each change of the voice channel state they throw away their contents and build them
 * again from it. Taps do not touch the widgets directly but call the notifier or the share object,
 * and the resulting change leads back to rebuild(). The banner's dismissed set is the exception,
 * since it lives only in the banner.
 */
#include "vc_screen_share_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "binding/video/rtc_video_renderer.h"
#include "binding/video/rtc_video_view.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/providers/voice/vc_screen_share.h"
#include "share_quality_chip.h"
#include "share_source_pill.h"
#include "share_text.h"
#include "theme/tarvex_theme.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

const QString kFailed = logs::vc(u"Share action failed: ");

// The stage without a picture follows the theme; a live video keeps its dark letterbox.
QWidget* centred(QWidget* parent, std::initializer_list<QWidget*> items) {
    auto* box = new ShareBackdrop(TarvexTheme::of(parent).background, {}, parent);
    auto* column = new QVBoxLayout(box);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(8);
    for (QWidget* w : items) {
        // The items arrive without a parent; from here on the box owns them and deletes them with
        // itself.
        w->setParent(box);
        column->addWidget(w, 0, Qt::AlignHCenter);
    }
    return box;
}

// `ownShare`: the user's own share shown back to them, painted a few times a second.
QWidget* videoArea(media::RTCVideoRenderer* r, bool mirror, const QString& name, QColor fill,
                   std::function<void()> onTap, QWidget* parent, bool ownShare = false) {
    auto* area = new ShareBackdrop(fill, std::move(onTap), parent);
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* view = new media::RTCVideoView(r, media::VideoObjectFit::Contain, mirror, area);
    view->setObjectName(name);
    // Clicks pass through the video to the backdrop below it, which holds the tap handler.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (ownShare) view->setMaxFramesPerSecond(media::RTCVideoView::kOwnSharePreviewFps);
    stack->addWidget(view, 1);
    return area;
}

// Keeps "no label" apart from an empty one, because value() alone would return an empty string for
// both. Callers use the difference to leave out the chip or the separator.
std::optional<QString> labelOf(const VoiceChannelState& vc, const QString& peer) {
    if (!vc.peerScreenShareLabels.contains(peer)) return std::nullopt;
    return vc.peerScreenShareLabels.value(peer);
}

}  // namespace

// Lists the sources in the order the switcher and the grid show them: own screen, watched screens,
// unwatched screens, own camera, other cameras. If A shares, B is watched and C shares unwatched
// with a camera on, A gets A's screen, B's screen, C's screen and C's camera. The user's own id is
// skipped in the peer maps so that nothing appears twice. Cameras count as watched, as they need
// no Watch step.
QList<VcShareSource> collectShareSources(const VoiceChannelState& vc, const QString& own) {
    QList<VcShareSource> out;
    if (vc.isScreenSharing) out.append({true, own, kScreen, true});
    for (const auto& [peer, on] : vc.peerScreenSharing)
        if (on && peer != own && vc.watchingScreenShares.contains(peer))
            out.append({false, peer, kScreen, true});
    for (const auto& [peer, on] : vc.peerScreenSharing)
        if (on && peer != own && !vc.watchingScreenShares.contains(peer))
            out.append({false, peer, kScreen, false});
    if (vc.isCameraOn) out.append({true, own, kCamera, true});
    for (const auto& [peer, on] : vc.peerCameraOn)
        if (on && peer != own) out.append({false, peer, kCamera, true});
    return out;
}

VcScreenShareView::VcScreenShareView(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("vcScreenShareView"));
    // Two signals are needed: a renderer can appear or go away without a change in the channel
    // state, and the placeholder has to give way to the video then.
    connect(&_state.voiceChannelProvider(), &StateHolder::changed, this, &VcScreenShareView::rebuild);
    connect(&_state.voiceChannelProvider().screenShare(), &VcScreenShare::renderersChanged, this,
            &VcScreenShareView::rebuild);
    new PointerActivity(this, [this] { emit pointerActivity(); });
    rebuild();
}

QString VcScreenShareView::ownId() const {
    return _state.identityProvider().state().ownId();
}

// The user's own id never reaches the directory. For others the peer id is first turned into an
// identity, and the name is looked up by that.
QString VcScreenShareView::nameOf(const QString& peerId) const {
    if (peerId == ownId()) return QStringLiteral("You");
    return _state.peerDirectory().displayNameFor(_state.peerDirectory().identityOf(peerId));
}

void VcScreenShareView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Positions the parts by hand, as this view has no layout. It runs after each resize and at the
// end of rebuild(), and any of the three parts may be missing. In a view of 800 x 600 the 160 x 90
// preview goes to (628, 438). The switcher must take its final size before it can be centred.
void VcScreenShareView::place() {
    if (_large) _large->setGeometry(rect());
    if (_pip) _pip->move(width() - _pip->width() - 12, height() - _pip->height() - 72);
    if (_switcher) {
        _switcher->adjustSize();
        _switcher->move((width() - _switcher->width()) / 2, 12);
    }
}

// Replaces all contents with widgets built from the current state. The order matters: old parts go
// first, then the large area, then the preview and switcher that lie over it, and place() last,
// once all sizes are known.
void VcScreenShareView::rebuild() {
    for (QWidget* w : {_large, _pip, _switcher})
        if (w) {
            // A tap on one of these widgets can be what led here, so it must outlive its own
            // handler: deleteLater() waits for the event loop. Hiding it now keeps old and new
            // contents from showing together until then.
            w->hide();
            w->deleteLater();
        }
    _large = _pip = _switcher = nullptr;
    const VoiceChannelState& vc = _state.voiceChannelProvider().state();
    const QString own = ownId();
    const QList<VcShareSource> sources = collectShareSources(vc, own);
    const QString focused = vc.focusedScreenSharePeerId.value_or(QString());
    // The camera type counts only with a peer in focus; otherwise shareContent() shows its waiting
    // text.
    const bool camera = vc.focusedSourceType == kCamera && vc.focusedScreenSharePeerId.has_value();
    // The grid takes precedence over any focus, which stays stored and applies again when the grid
    // is closed.
    if (vc.isGridView)
        _large = grid(vc, sources, this);
    else if (camera)
        _large = cameraContent(focused, this);
    else
        _large = shareContent(vc, focused, this);
    // Children added to a parent that is already visible stay hidden until shown, and no layout
    // does it for them here.
    _large->show();
    // The preview appears while the user shares and looks at something else. Their own camera
    // counts as something else, though the focused id is then their own, hence the extra camera
    // test.
    if (!vc.isGridView && vc.isScreenSharing && (focused != own || camera)) {
        _pip = selfPip(this);
        if (_pip) _pip->show();
    }
    // One source needs no switcher, except in the grid, where the switcher holds the button that
    // leaves it.
    if (sources.size() >= 2 || vc.isGridView) {
        _switcher = switcher(vc, sources, this);
        // The new switcher takes on the current overlay state, so a rebuild while the overlays are
        // hidden does not bring it back into view.
        fadeOverlay(_switcher, _overlaysVisible, false);
        _switcher->installEventFilter(this);
        _switcher->show();
        _switcher->raise();
    }
    place();
}

// The flag is kept as well as applied, because rebuild() reads it for the next switcher. Repeated
// calls with the same value do not start another fade.
void VcScreenShareView::setOverlaysVisible(bool visible) {
    if (visible == _overlaysVisible) return;
    _overlaysVisible = visible;
    fadeOverlay(_switcher, visible);
}

// Reports the pointer entering and leaving the switcher. Comparing with the current pointer
// ignores an old switcher that still waits for deletion.
bool VcScreenShareView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _switcher && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
        emit switcherHovered(event->type() == QEvent::Enter);
    return QWidget::eventFilter(watched, event);
}

// Picks what fills the view for a focused share, in this order: the user's own running share, no
// focus at all, a share being watched, and last a share that is on offer but not watched. The
// first and third show a placeholder while their renderer is still null.
QWidget* VcScreenShareView::shareContent(const VoiceChannelState& vc, const QString& focused,
                                         QWidget* parent) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    VcScreenShare* share = &_state.voiceChannelProvider().screenShare();
    // Without the empty check, an unset focus would match an own id that is itself still empty.
    if (!focused.isEmpty() && focused == ownId() && vc.isScreenSharing) {
        QWidget* area = nullptr;
        if (media::RTCVideoRenderer* r = share->localScreenShareRenderer()) {
            area = videoArea(r, false, QStringLiteral("ownShareVideo"), Qt::black, {}, parent, true);
        } else {
            area = centred(
                parent, {new KitIconView(KitIcon::screenShare, ThemeInk(&TarvexTheme::accent, 0.5), 48),
                         shareText(QStringLiteral("You are sharing your screen"), 18, theme.textPrimary, true,
                                   nullptr),
                         shareText(QStringLiteral("Others can see your screen"), 13, theme.textSecondary,
                                   false, nullptr)});
        }
        // The controls are a child of the area but not in its layout, so they lie over the picture
        // or the placeholder instead of taking space from it.
        auto* controls = new QWidget(area);
        controls->setObjectName(QStringLiteral("shareControls"));
        auto* row = new QHBoxLayout(controls);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // With a null renderer the chip shows the sender's own label unchanged; the local picture
        // is not measured.
        if (vc.screenShareLabel) row->addWidget(new ShareQualityChip(nullptr, vc.screenShareLabel, controls));
        // The handler captures the share object and not this view, so it does not depend on
        // widgets that the next rebuild() replaces.
        auto* stop = new TarvexButton(
            QStringLiteral("Stop sharing"), TarvexButtonVariant::danger,
            [share] { startDetached(share->stopScreenShare(), kFailed); }, controls);
        stop->setCompact(true);
        stop->setIcon(KitIcon::screenShare);
        row->addWidget(stop);
        pinToCorner(area, controls, Qt::TopRightCorner, 12);
        return area;
    }
    if (focused.isEmpty())
        return centred(
            parent, {new KitIconView(KitIcon::screenShare, ThemeInk(&TarvexTheme::textSecondary, 0.3), 48),
                     shareText(QStringLiteral("Waiting for screen share..."), 12, theme.textSecondary, false,
                               nullptr)});
    if (vc.watchingScreenShares.contains(focused)) {
        media::RTCVideoRenderer* r = share->getScreenShareRenderer(focused);
        QWidget* area = nullptr;
        if (r) {
            area = videoArea(r, false, QStringLiteral("peerShareVideo"), Qt::black, {}, parent);
        } else {
            QLabel* waiting = shareText(QStringLiteral("Connecting to screen share..."), 13,
                                        theme.textSecondary, false, nullptr);
            waiting->setObjectName(QStringLiteral("shareWaitingText"));
            area = centred(parent, {new KitIconView(KitIcon::screenShare,
                                                    ThemeInk(&TarvexTheme::textSecondary, 0.3), 48),
                                    waiting});
        }
        const std::optional<QString> label = labelOf(vc, focused);
        // The chip works before the first picture too, showing the sender's label until a size
        // arrives. With neither renderer nor label it would have nothing to show, so none is made.
        if (r || label) pinToCorner(area, new ShareQualityChip(r, label, area), Qt::TopRightCorner, 12);
        return area;
    }
    const QString name = nameOf(focused);
    // `focused` is captured as a copy: the reference points to a local of rebuild(), which is gone
    // by the time of a click.
    auto* watch = new TarvexButton(QStringLiteral("Watch"), TarvexButtonVariant::filled, [share, focused] {
        startDetached(share->watchScreenShare(focused), kFailed);
    });
    watch->setCompact(true);
    watch->setIcon(KitIcon::screenShare);
    return centred(
        parent, {new TarvexAvatar(TarvexAvatar::Options{
                     .peerId = _state.peerDirectory().identityOf(focused), .size = 64, .name = name}),
                 shareText(name + QStringLiteral(" is sharing their screen"), 13, theme.textSecondary, false,
                           nullptr),
                 watch});
}

QWidget* VcScreenShareView::cameraContent(const QString& peerId, QWidget* parent) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    // The user's own camera is mirrored, as people expect of a picture of themselves; those of
    // others are not.
    const bool mine = peerId == ownId();
    if (media::RTCVideoRenderer* r = _state.voiceChannelProvider().getCameraRenderer(peerId))
        return videoArea(r, mine, QStringLiteral("focusedCameraVideo"), Qt::black, {}, parent);
    const QString identity = mine ? peerId : _state.peerDirectory().identityOf(peerId);
    return centred(
        parent,
        {new TarvexAvatar(TarvexAvatar::Options{.peerId = identity, .size = 64, .name = nameOf(peerId)}),
         shareText(QStringLiteral("Connecting to ") + nameOf(peerId) + QStringLiteral("'s camera..."), 12,
                   theme.textSecondary, false, nullptr)});
}

// Returns null while there is no local renderer, and rebuild() then goes without a preview. A tap
// focuses the user's own screen, after which the preview is no longer wanted and the rebuild
// leaves it out.
QWidget* VcScreenShareView::selfPip(QWidget* parent) {
    media::RTCVideoRenderer* r = _state.voiceChannelProvider().screenShare().localScreenShareRenderer();
    if (!r) return nullptr;
    VoiceChannelNotifier* vc = &_state.voiceChannelProvider();
    const QString own = ownId();
    auto* pip = new ShareBackdrop(
        Qt::black, [vc, own] { vc->setFocusedSource(own, kScreen); }, parent);
    pip->setObjectName(QStringLiteral("selfSharePip"));
    pip->setToolTip(QStringLiteral("Click to focus your share"));
    pip->setFixedSize(160, 90);
    auto* column = new QVBoxLayout(pip);
    // The 1 px margin lets the black backdrop show as a thin frame around the video.
    column->setContentsMargins(1, 1, 1, 1);
    auto* view = new media::RTCVideoView(r, media::VideoObjectFit::Cover, false, pip);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setMaxFramesPerSecond(media::RTCVideoView::kOwnSharePreviewFps);
    column->addWidget(view, 1);
    pinToCorner(pip, shareBadge(QStringLiteral("Your share"), pip), Qt::BottomLeftCorner, 4);
    return pip;
}

// Turns the sources into switcher entries. Handlers copy the source they belong to, since the list
// is a local of rebuild() and does not last until a tap.
QWidget* VcScreenShareView::switcher(const VoiceChannelState& vc, const QList<VcShareSource>& sources,
                                     QWidget* parent) {
    VoiceChannelNotifier* notifier = &_state.voiceChannelProvider();
    VcScreenShare* share = &notifier->screenShare();
    QList<ShareSourceEntry> entries;
    for (const VcShareSource& s : sources) {
        ShareSourceEntry e;
        e.icon = !s.watched ? KitIcon::screenShare : s.type == kCamera ? KitIcon::camera : KitIcon::monitor;
        e.avatarId = s.isLocal ? s.peerId : _state.peerDirectory().identityOf(s.peerId);
        e.name = nameOf(s.peerId);
        // Peer and type must both match, because one member can have a screen and a camera in the
        // list. In the grid no pill is selected, even though a focus may be stored.
        e.selected =
            !vc.isGridView && vc.focusedScreenSharePeerId == s.peerId && vc.focusedSourceType == s.type;
        if (!s.watched) e.semanticLabel = QStringLiteral("Watch screen share from ") + e.name;
        e.objectName = QStringLiteral("sourcePill:%1:%2").arg(s.type, s.peerId);
        // An unwatched share has to be joined first, so its tap starts watching; the others only
        // move the focus. Either way the grid closes. The first call may already cause a rebuild,
        // and the pill survives to make the second one because its deletion is deferred.
        e.onTap = [notifier, share, s] {
            if (!s.watched)
                startDetached(share->watchScreenShare(s.peerId), kFailed);
            else
                notifier->setFocusedSource(s.peerId, s.type);
            notifier->setGridView(false);
        };
        entries << e;
    }
    // Copied for the handler, which must invert the state this switcher was built for; a change of
    // state builds a new switcher with a new value.
    const bool gridOn = vc.isGridView;
    return shareSourcePill(
        entries, gridOn, [notifier, gridOn] { notifier->setGridView(!gridOn); }, parent);
}

QWidget* VcScreenShareView::grid(const VoiceChannelState& vc, const QList<VcShareSource>& sources,
                                 QWidget* parent) {
    QList<QWidget*> tiles;
    // The grid widget comes first so that the tiles can be created as its children; setTiles()
    // then places them.
    auto* area = new ShareTileGrid(parent);
    for (const VcShareSource& s : sources) tiles << tile(vc, s, area);
    // Clear of the switcher at the top.
    area->setTiles(tiles, QMargins(2, 52, 2, 2));
    return area;
}

// Builds one grid cell: a camera, an unwatched share with a Watch button, or a watched share with
// name badge and close button. Tapping a camera or a watched share focuses it and leaves the grid.
QWidget* VcScreenShareView::tile(const VoiceChannelState& vc, const VcShareSource& s, QWidget* parent) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    VoiceChannelNotifier* notifier = &_state.voiceChannelProvider();
    VcScreenShare* share = &notifier->screenShare();
    const auto focusThis = [notifier, s] {
        notifier->setFocusedSource(s.peerId, s.type);
        notifier->setGridView(false);
    };
    // Until the camera's renderer exists, the cell shows the name and can already be tapped.
    if (s.type == kCamera) {
        if (media::RTCVideoRenderer* r = notifier->getCameraRenderer(s.peerId))
            return videoArea(r, s.isLocal, QStringLiteral("cameraTile"), theme.surfaceAlt, focusThis, parent);
        auto* cell = new ShareBackdrop(theme.surfaceAlt, focusThis, parent);
        auto* stack = new QVBoxLayout(cell);
        stack->addWidget(shareText(nameOf(s.peerId), 12, theme.textSecondary, false, cell), 1,
                         Qt::AlignCenter);
        return cell;
    }
    // This cell has no tap handler of its own, since there is no picture to focus yet; only the
    // button acts.
    if (!s.watched) {
        auto* watch = new TarvexButton(
            QStringLiteral("Watch"), TarvexButtonVariant::filled,
            [share, peer = s.peerId] { startDetached(share->watchScreenShare(peer), kFailed); });
        watch->setCompact(true);
        watch->setIcon(KitIcon::screenShare);
        return centred(
            parent,
            {new TarvexAvatar(TarvexAvatar::Options{.peerId = _state.peerDirectory().identityOf(s.peerId),
                                                    .size = 48,
                                                    .name = nameOf(s.peerId)}),
             shareText(nameOf(s.peerId) + QStringLiteral(" is sharing their screen"), 12, theme.textSecondary,
                       false, nullptr),
             watch});
    }
    // Null while the share is still connecting. The cell then shows text, but badge and close
    // button are added in both cases, so a pending share can be stopped too.
    media::RTCVideoRenderer* r =
        s.isLocal ? share->localScreenShareRenderer() : share->getScreenShareRenderer(s.peerId);
    QWidget* cell = nullptr;
    if (r) {
        cell = videoArea(r, false, QStringLiteral("shareTileVideo"), theme.surfaceAlt, focusThis, parent,
                         s.isLocal);
    } else {
        cell = new ShareBackdrop(theme.surfaceAlt, focusThis, parent);
        auto* stack = new QVBoxLayout(cell);
        stack->addWidget(shareText(QStringLiteral("Connecting..."), 12, theme.textSecondary, false, cell), 1,
                         Qt::AlignCenter);
    }
    // Names the cell by its peer, which is unique because a peer has one screen share at most; the
    // video inside keeps the name given by videoArea().
    cell->setObjectName(QStringLiteral("shareTile:") + s.peerId);
    const std::optional<QString> label = s.isLocal ? vc.screenShareLabel : labelOf(vc, s.peerId);
    // Reads for example "You · 1080p60", or just the name when no label is known.
    pinToCorner(cell,
                shareBadge(nameOf(s.peerId) + (label ? QStringLiteral(" · ") + *label : QString()), cell),
                Qt::BottomLeftCorner, 6);
    TarvexPressable::Options options;
    // The same cross does different things: on the user's own tile it ends the share for everyone,
    // on another member's it only stops watching here.
    if (s.isLocal) {
        options.semanticLabel = QStringLiteral("Stop sharing your screen");
        options.onTap = [share] { startDetached(share->stopScreenShare(), kFailed); };
    } else {
        options.semanticLabel = QStringLiteral("Stop watching this share");
        options.onTap = [share, peer = s.peerId] {
            startDetached(share->stopWatchingScreenShare(peer), kFailed);
        };
    }
    options.restColor = QColor(0, 0, 0, 140);
    options.padding = QMargins(4, 4, 4, 4);
    auto* close = new TarvexPressable(new KitIconView(KitIcon::close, Qt::white, 12), options, cell);
    close->setObjectName(QStringLiteral("shareTileClose"));
    close->setToolTip(s.isLocal ? QStringLiteral("Stop sharing") : QStringLiteral("Stop watching"));
    pinToCorner(cell, close, Qt::TopRightCorner, 6);
    return cell;
}

// ---- the banner ----

VcUnwatchedShareBanner::VcUnwatchedShareBanner(AppState& state, QWidget* parent)
    : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("unwatchedShareBanner"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // State changes alone drive the banner; it shows no video and so has no need of the renderer
    // signal.
    connect(&_state.voiceChannelProvider(), &StateHolder::changed, this, &VcUnwatchedShareBanner::rebuild);
    rebuild();
}

// The unwatched shares minus those dismissed here, in the order the channel state gives them.
QStringList VcUnwatchedShareBanner::offered() const {
    QStringList out;
    for (const QString& peer : _state.voiceChannelProvider().state().unwatchedRemoteShares())
        if (!_dismissed.contains(peer)) out << peer;
    return out;
}

// Brings the card in line with the channel state and the dismissals. It first forgets dismissals
// of members who no longer share, so a member who stops and starts again is offered anew. What
// follows is one of three results: hidden with no card, a capsule when all offers are dismissed,
// or a card with one row per offer.
void VcUnwatchedShareBanner::rebuild() {
    const VoiceChannelState& vc = _state.voiceChannelProvider().state();
    // A dismissal lasts until that member stops sharing.
    for (auto it = _dismissed.begin(); it != _dismissed.end();)
        it = vc.peerScreenSharing.value(*it, false) ? std::next(it) : _dismissed.erase(it);
    if (_card) {
        // The dismiss button and the capsule call rebuild() from their own tap handlers, so
        // deleting the card on the spot would destroy a widget whose handler is still running.
        _card->hide();
        _card->deleteLater();
        _card = nullptr;
    }
    const QStringList peers = offered();
    const int unwatched = int(vc.unwatchedRemoteShares().size());
    // The stage shows the banner only over its chat or cameras, and only while members share
    // unwatched; with every one of them dismissed it shrinks to a capsule that brings them back.
    setProperty("hasOffers", unwatched > 0 && vc.isJoined());
    // This is also true when nobody shares at all, so it means something only together with
    // hasOffers. Both are set before the early return below, which keeps them current while the
    // banner is hidden.
    setProperty("compact", peers.isEmpty());
    // The banner hides itself but does not show itself again here; that is left to whoever reads
    // the properties.
    if (unwatched == 0) {
        hide();
        return;
    }
    const TarvexTheme& theme = TarvexTheme::of(this);
    // Shares exist but none is offered. The capsule counts the unwatched shares, dismissed ones
    // included: three dismissed offers read "3 screen shares".
    if (peers.isEmpty()) {
        TarvexPressable::Options options;
        options.semanticLabel = QStringLiteral("Show screen share notification");
        options.cornerRadius = 999;
        options.restColor = theme.surface;
        options.padding = QMargins(10, 5, 12, 5);
        // Clearing the set offers all of them again. It changes no channel state, so no signal
        // would come and rebuild() has to be called directly.
        options.onTap = [this] {
            _dismissed.clear();
            rebuild();
        };
        auto* content = new QWidget;
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(new KitIconView(KitIcon::screenShare, &TarvexTheme::accent, 14, content));
        line->addWidget(shareText(shareCountText(unwatched), 12, theme.textPrimary, true, content));
        auto* capsule = new TarvexPressable(content, options, this);
        capsule->setObjectName(QStringLiteral("screenShareCapsule"));
        capsule->setToolTip(options.semanticLabel);
        _card = capsule;
        layout()->addWidget(_card);
        layout()->setAlignment(_card, Qt::AlignHCenter);
        return;
    }
    _card = new ShareBackdrop(theme.surface, {}, this);
    _card->setMaximumWidth(420);
    auto* rows = new QVBoxLayout(_card);
    rows->setContentsMargins(10, 8, 10, 8);
    VcScreenShare* share = &_state.voiceChannelProvider().screenShare();
    for (const QString& peer : peers) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(new KitIconView(KitIcon::screenShare, &TarvexTheme::textSecondary, 14, _card));
        const QString identity = _state.peerDirectory().identityOf(peer);
        const QString name = _state.peerDirectory().displayNameFor(identity);
        line->addWidget(
            new TarvexAvatar(TarvexAvatar::Options{.peerId = identity, .size = 18, .name = name}, _card));
        QLabel* text =
            shareText(name + QStringLiteral(" is sharing their screen"), 12, theme.textPrimary, false, _card);
        // A label normally refuses to become narrower than its text. The explicit minimum lets a
        // long name shrink, so the label and buttons still fit in the card's 420 px.
        text->setMinimumWidth(40);
        line->addWidget(text, 1);
        // Members without a known label get no empty gap in the row.
        if (const auto label = labelOf(vc, peer))
            line->addWidget(shareText(*label, 11, theme.textMuted, false, _card));
        auto* watch = new TarvexButton(
            QStringLiteral("Watch"), TarvexButtonVariant::filled,
            [share, peer] { startDetached(share->watchScreenShare(peer), kFailed); }, _card);
        watch->setCompact(true);
        watch->setObjectName(QStringLiteral("watchShare:") + peer);
        line->addWidget(watch);
        TarvexPressable::Options options;
        options.semanticLabel = QStringLiteral("Dismiss share notification");
        // `peer` is copied into the handler and so outlives the list it came from. As with the
        // capsule, only the banner's own set changes, hence the direct rebuild().
        options.onTap = [this, peer] {
            _dismissed.insert(peer);
            rebuild();
        };
        auto* dismiss = new TarvexPressable(new KitIconView(KitIcon::close, &TarvexTheme::textSecondary, 12),
                                            options, _card);
        dismiss->setToolTip(QStringLiteral("Dismiss"));
        line->addWidget(dismiss);
        rows->addLayout(line);
    }
    // No show() is needed: a layout shows a new child by itself when its parent is visible.
    layout()->addWidget(_card);
}

}  // namespace tarvex

#include "moc_vc_screen_share_view.cpp"
