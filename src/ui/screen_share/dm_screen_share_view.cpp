/*
 * Shows the screens and cameras of a one-to-one call as a grid, an invitation to watch, or one big
 * picture with an optional small one. A change of the call state, the focused source or the grid
 * flag runs rebuild, which discards the widgets and builds new ones from those states. Free
 * functions choose the arrangement and the big tile from plain values. Taps write to the focus and
 * grid providers or start call tasks, and the picture changes when the provider's signal comes
 * back to rebuild. Apart from this, pointer activity drives a one-second timer that hides the
 * source pill.
 */
#include "dm_screen_share_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "binding/video/rtc_video_renderer.h"
#include "binding/video/rtc_video_view.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "share_quality_chip.h"
#include "share_source_pill.h"
#include "share_volume_button.h"
#include "share_text.h"
#include "theme/tarvex_theme.h"
#include "ui/components/call_source_switch.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Serves cameras as well as screens: the source must be switched on and have a renderer to draw
// from.
bool validScreen(bool live, media::RTCVideoRenderer* r) {
    return live && r;
}

}  // namespace

// The focused source wins while it can be shown; otherwise the first usable one in a fixed order
// is taken. For example, with the focus on the peer's camera and that camera off, a peer share
// with a renderer gives {false, false, peerShare}: not a camera, not local. The focus itself is
// left as it is, so the camera returns to the big tile once it is on again.
DmBigTile resolveDmBigTile(const CallState& call, const DmFocusedSource& focus, const QString& ownPeerId,
                           const DmShareRenderers& r) {
    if (focus.peerId && focus.sourceType) {
        const bool local = *focus.peerId == ownPeerId;
        if (*focus.sourceType == QLatin1String("screen")) {
            media::RTCVideoRenderer* renderer = local ? r.ownShare : r.peerShare;
            if (validScreen(local ? call.isScreenSharing : call.remoteScreenSharing, renderer))
                return {false, local, renderer};
        } else if (*focus.sourceType == QLatin1String("camera")) {
            media::RTCVideoRenderer* renderer = local ? r.ownCamera : r.peerCamera;
            if (validScreen(local ? call.isVideoEnabled : call.remoteVideoEnabled, renderer))
                return {true, local, renderer};
        }
    }
    // Shares come before cameras, and the peer's before the user's own.
    if (validScreen(call.remoteScreenSharing, r.peerShare)) return {false, false, r.peerShare};
    if (validScreen(call.isScreenSharing, r.ownShare)) return {false, true, r.ownShare};
    if (validScreen(call.remoteVideoEnabled, r.peerCamera)) return {true, false, r.peerCamera};
    if (validScreen(call.isVideoEnabled, r.ownCamera)) return {true, true, r.ownCamera};
    // No renderer: videoArea shows its waiting text for this.
    return {};
}

// The order of the tests decides. The grid flag beats everything, and an unwatched peer share
// comes before bothSharing, so two shares of which the peer's is not watched give unwatched.
// Cameras play no part here.
DmShareArrangement dmShareArrangement(const CallState& call, bool gridView) {
    if (gridView) return DmShareArrangement::grid;
    if (call.remoteScreenSharing && !call.watchingRemoteShare) return DmShareArrangement::unwatched;
    if (call.isScreenSharing && call.remoteScreenSharing && call.watchingRemoteShare)
        return DmShareArrangement::bothSharing;
    return DmShareArrangement::single;
}

// Lists screens before cameras and the user's own before the peer's; the pill keeps this order. A
// peer share counts even while it is not watched, so it can be chosen from the pill.
QList<DmSource> dmActiveSources(const CallState& call, const QString& own, const QString& peer) {
    QList<DmSource> out;
    if (call.isScreenSharing) out.append({own, kScreen});
    if (call.remoteScreenSharing) out.append({peer, kScreen});
    if (call.isVideoEnabled) out.append({own, kCamera});
    if (call.remoteVideoEnabled) out.append({peer, kCamera});
    return out;
}

DmScreenShareView::DmScreenShareView(AppState& state, QString peerId, QWidget* parent)
    : QWidget(parent), _state(state), _peerId(std::move(peerId)) {
    setObjectName(QStringLiteral("dmScreenShareView"));
    // Must exist before the first rebuild, which adds the content through layout().
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _overlayHideTimer = new QTimer(this);
    _overlayHideTimer->setSingleShot(true);
    _overlayHideTimer->setInterval(1000);
    connect(_overlayHideTimer, &QTimer::timeout, this, [this] { setOverlaysVisible(false); });
    new PointerActivity(this, [this] { resetOverlayTimer(); });
    connect(&_state.callProvider(), &StateHolder::changed, this, &DmScreenShareView::rebuild);
    connect(&_state.focusedDmSourceProvider(), &StateHolder::changed, this, &DmScreenShareView::rebuild);
    connect(&_state.dmShareGridViewProvider(), &StateHolder::changed, this, &DmScreenShareView::rebuild);
    rebuild();
}

// The pill lies outside the layout, so it has to be centred again by hand.
void DmScreenShareView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePill();
}

void DmScreenShareView::placePill() {
    if (!_pill) return;
    _pill->adjustSize();
    // A view 800 px wide with a pill of 200 px puts it at x = 300. It is raised because it shares
    // its parent with the content and must stay above it.
    _pill->move((width() - _pill->width()) / 2, 12);
    _pill->raise();
}

// Resting on the pill sends no pointer moves, so entering it stops the timer and leaving it starts
// the second again. The event is only watched and still reaches the pill.
bool DmScreenShareView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _pill && event->type() == QEvent::Enter) pinOverlays();
    if (watched == _pill && event->type() == QEvent::Leave) resetOverlayTimer();
    return QWidget::eventFilter(watched, event);
}

// The pills stay while the pointer moves and fade one second after it stops, unless the layout
// around the view holds them (its chat panel open, its composer focused).
void DmScreenShareView::resetOverlayTimer() {
    // Stopping first gives a full second from the latest movement. The visibility is set only when
    // it was off, so the signal is not emitted for each move. While holdOverlays answers true the
    // timer stays stopped, and the overlays remain until a later call starts it.
    _overlayHideTimer->stop();
    if (!_overlaysVisible) setOverlaysVisible(true);
    if (!holdOverlays || !holdOverlays()) _overlayHideTimer->start();
}

// Holds the overlays without a time limit; resetOverlayTimer ends that.
void DmScreenShareView::pinOverlays() {
    _overlayHideTimer->stop();
    if (!_overlaysVisible) setOverlaysVisible(true);
}

// The flag is kept even when there is no pill, because rebuild gives it to the next one.
void DmScreenShareView::setOverlaysVisible(bool visible) {
    _overlaysVisible = visible;
    fadeOverlay(_pill, visible);
    emit overlaysVisibleChanged(visible);
}

// The focus is set before the grid closes, so the rebuild caused by the grid flag already finds
// the chosen source for the big tile.
void DmScreenShareView::focusSource(const QString& peerId, const QString& type) {
    _state.focusedDmSourceProvider().set(DmFocusedSource{peerId, type});
    _state.dmShareGridViewProvider().set(false);
}

// Asked for at each rebuild rather than stored, as they can come and go with the call. Without a
// media service the camera renderers are null, and resolveDmBigTile then passes over the cameras.
DmShareRenderers DmScreenShareView::renderers() const {
    CallNotifier& call = _state.callProvider();
    CallMedia* media = call.voiceService();
    return DmShareRenderers{call.localScreenShareRenderer(), call.screenShareRenderer(),
                            media ? media->localRenderer() : nullptr,
                            media ? media->remoteRenderer() : nullptr};
}

void DmScreenShareView::rebuild() {
    // A copy, so the whole build works from one state.
    const CallState call = _state.callProvider().state();
    // A tap inside the old widgets can lead here, for example a grid tile through focusSource, so
    // they are deleted later and not while their event runs. Hiding them at once keeps them from
    // taking room in the layout beside the new content.
    for (QWidget* w : {_content, _pill})
        if (w) {
            w->hide();
            w->deleteLater();
        }
    _pill = nullptr;
    _content = new QWidget(this);
    layout()->addWidget(_content);
    auto* row = new QHBoxLayout(_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Set before videoArea runs, which reads it to decide on the small tile.
    _arrangement = dmShareArrangement(call, _state.dmShareGridViewProvider().state());
    const QString own = _state.identityProvider().state().ownId();
    _big = resolveDmBigTile(call, _state.focusedDmSourceProvider().state(), own, renderers());
    if (_arrangement == DmShareArrangement::grid) {
        row->addWidget(grid(call, _content), 1);
    } else if (_arrangement == DmShareArrangement::unwatched) {
        // When the user shares too, their own screen takes one half and the invitation the other.
        // The tile is made directly, so a focus on a camera does not change it.
        if (call.isScreenSharing) {
            DmBigTile mine{false, true, _state.callProvider().localScreenShareRenderer()};
            row->addWidget(videoArea(mine, call, _content), 1);
        }
        row->addWidget(invitation(call, _content), 1);
    } else {
        // Serves both remaining arrangements; videoArea adds the small tile for bothSharing.
        row->addWidget(videoArea(_big, call, _content), 1);
    }
    _content->show();
    // With fewer than two sources there is nothing to switch between. The pill's parent is the
    // view and not the content, so it floats over the picture.
    if (dmActiveSources(call, own, _peerId).size() >= 2) {
        _pill = sourcePill(call, this);
        // Takes over the current visibility, so a state change while the overlays are hidden does
        // not bring the pill back.
        fadeOverlay(_pill, _overlaysVisible, false);
        // Each rebuild makes a new pill, so the filter has to be installed anew.
        _pill->installEventFilter(this);
        _pill->show();
        placePill();
    }
}

QWidget* DmScreenShareView::sourcePill(const CallState& call, QWidget* parent) {
    const QString own = _state.identityProvider().state().ownId();
    const DmFocusedSource focus = _state.focusedDmSourceProvider().state();
    const bool gridOn = _state.dmShareGridViewProvider().state();
    const bool unwatched = call.remoteScreenSharing && !call.watchingRemoteShare;
    QList<ShareSourceEntry> entries;
    for (const DmSource& source : dmActiveSources(call, own, _peerId)) {
        const bool local = source.peerId == own;
        // The peer's unwatched share is an offer: it gets its own icon and a label that says a tap
        // means watching.
        const bool offer = source.type == kScreen && !local && unwatched;
        ShareSourceEntry e;
        e.icon = offer ? KitIcon::screenShare : source.type == kCamera ? KitIcon::camera : KitIcon::monitor;
        e.avatarId = source.peerId;
        e.name = local ? QStringLiteral("You") : _state.peerDirectory().displayNameFor(source.peerId);
        // Follows the stored focus, not the tile picked as a fallback: with no focus set no entry
        // is marked, and none is marked while the grid is open.
        e.selected = !gridOn && focus.peerId == source.peerId && focus.sourceType == source.type;
        if (offer) e.semanticLabel = QStringLiteral("Watch screen share from ") + e.name;
        e.objectName = QStringLiteral("sourcePill:%1:%2")
                           .arg(source.type, local ? QStringLiteral("own") : QStringLiteral("peer"));
        // The source is captured by value, because the list it comes from ends with the loop.
        e.onTap = [this, source] {
            chooseCallSource(_state, VideoSource{source.peerId, source.type});
            _state.dmShareGridViewProvider().set(false);
        };
        entries << e;
    }
    // The captured flag stays right because a change of the grid flag rebuilds the pill.
    return shareSourcePill(
        entries, gridOn, [this, gridOn] { _state.dmShareGridViewProvider().set(!gridOn); }, parent);
}

QWidget* DmScreenShareView::grid(const CallState& call, QWidget* parent) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    const QString own = _state.identityProvider().state().ownId();
    const DmShareRenderers r = renderers();
    auto* area = new ShareTileGrid(parent);
    // Captures by reference and is therefore called only inside this method. The tap handler
    // within it outlives the method and holds copies.
    const auto liveTile = [&](media::RTCVideoRenderer* renderer, bool isCamera, bool isLocal,
                              const QString& label, const std::optional<QString>& quality) -> QWidget* {
        const QString peer = isLocal ? own : _peerId;
        const QString type = isCamera ? kCamera : kScreen;
        auto* cell = new ShareBackdrop(
            theme.surfaceAlt, [this, peer, type] { focusSource(peer, type); }, area);
        cell->setObjectName(QStringLiteral("dmTile:") + label);
        auto* stack = new QVBoxLayout(cell);
        stack->setContentsMargins(0, 0, 0, 0);
        // A source can be on before its renderer exists; its tile then holds the place with a
        // dimmed icon.
        if (renderer) {
            auto* view =
                new media::RTCVideoView(renderer, media::VideoObjectFit::Contain, isCamera && isLocal, cell);
            // Lets the press through to the cell, whose tap focuses this source.
            view->setAttribute(Qt::WA_TransparentForMouseEvents);
            if (isLocal && !isCamera) view->setMaxFramesPerSecond(media::RTCVideoView::kOwnSharePreviewFps);
            stack->addWidget(view, 1);
        } else {
            stack->addWidget(new KitIconView(isCamera ? KitIcon::camera : KitIcon::monitor,
                                             withAlpha(theme.textSecondary, 0.4), 32, cell),
                             1, Qt::AlignCenter);
        }
        // With a quality label the badge reads, for instance, "Your screen · " followed by that
        // label.
        pinToCorner(cell, shareBadge(quality ? label + QStringLiteral(" · ") + *quality : label, cell),
                    Qt::BottomLeftCorner, 6);
        return cell;
    };
    QList<QWidget*> tiles;
    if (call.isScreenSharing)
        tiles << liveTile(r.ownShare, false, true, QStringLiteral("Your screen"), call.screenShareLabel);
    // This test and the one for the watch card exclude each other, so a peer share gives exactly
    // one tile.
    if (call.remoteScreenSharing && call.watchingRemoteShare)
        tiles << liveTile(r.peerShare, false, false, QStringLiteral("Their screen"),
                          call.remoteScreenShareLabel);
    if (call.remoteScreenSharing && !call.watchingRemoteShare) {
        // The watch card does not react to taps; "Watch" keeps the grid open.
        auto* card = new ShareBackdrop(theme.surfaceAlt, {}, area);
        card->setObjectName(QStringLiteral("dmWatchCard"));
        auto* column = new QVBoxLayout(card);
        column->setAlignment(Qt::AlignCenter);
        column->addWidget(
            new TarvexAvatar(
                TarvexAvatar::Options{
                    .peerId = _peerId, .size = 48, .name = _state.peerDirectory().displayNameFor(_peerId)},
                card),
            0, Qt::AlignHCenter);
        column->addSpacing(8);
        column->addWidget(
            shareText(QStringLiteral("Sharing their screen"), 12, theme.textSecondary, false, card), 0,
            Qt::AlignHCenter);
        column->addSpacing(8);
        column->addWidget(watchButton(card), 0, Qt::AlignHCenter);
        tiles << card;
    }
    if (call.isVideoEnabled)
        tiles << liveTile(r.ownCamera, true, true, QStringLiteral("Your camera"), std::nullopt);
    if (call.remoteVideoEnabled)
        tiles << liveTile(r.peerCamera, true, false, QStringLiteral("Their camera"), std::nullopt);
    // Clear of the source pill at the top.
    const bool pill = dmActiveSources(call, own, _peerId).size() >= 2;
    // The pill starts 12 px from the top, so a margin of 48 px leaves it 36 px of height before
    // the tiles begin.
    area->setTiles(tiles, QMargins(0, pill ? 48 : 0, 0, 0));
    if (call.isScreenSharing) pinToCorner(area, stopSharingButton(area), Qt::TopRightCorner, 12);
    return area;
}

// Used by the invitation and the grid's watch card. The handler holds the call notifier and not
// the view, and changes no widgets: the card is replaced when the call state reports that the
// share is watched.
QWidget* DmScreenShareView::watchButton(QWidget* parent) {
    CallNotifier* calls = &_state.callProvider();
    auto* watch = new TarvexButton(
        QStringLiteral("Watch"), TarvexButtonVariant::filled,
        [calls] {
            startDetached(calls->screenShare().watchRemoteScreenShare(), logs::call(u"Watch failed: "));
        },
        parent);
    watch->setCompact(true);
    watch->setIcon(KitIcon::screenShare);
    return watch;
}

QWidget* DmScreenShareView::stopSharingButton(QWidget* parent) {
    CallNotifier* calls = &_state.callProvider();
    auto* stop = new TarvexButton(
        QStringLiteral("Stop sharing"), TarvexButtonVariant::danger,
        [calls] {
            startDetached(calls->screenShare().stopScreenShare(), logs::call(u"Stop share failed: "));
        },
        parent);
    stop->setCompact(true);
    stop->setIcon(KitIcon::screenShare);
    return stop;
}

// Stands in for the picture until the user watches. The quality line and its spacing are left out
// when the peer's share has no label.
QWidget* DmScreenShareView::invitation(const CallState& call, QWidget* parent) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* card = new ShareBackdrop(theme.surfaceAlt, {}, parent);
    card->setObjectName(QStringLiteral("shareInvitation"));
    auto* column = new QVBoxLayout(card);
    column->setAlignment(Qt::AlignCenter);
    const QString name = _state.peerDirectory().displayNameFor(_peerId);
    column->addWidget(
        new TarvexAvatar(TarvexAvatar::Options{.peerId = _peerId, .size = 64, .name = name}, card), 0,
        Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(
        shareText(name + QStringLiteral(" is sharing their screen"), 14, theme.textSecondary, false, card), 0,
        Qt::AlignHCenter);
    if (call.remoteScreenShareLabel) {
        column->addSpacing(4);
        column->addWidget(shareText(*call.remoteScreenShareLabel, 11, theme.textMuted, false, card), 0,
                          Qt::AlignHCenter);
    }
    column->addSpacing(12);
    column->addWidget(watchButton(card), 0, Qt::AlignHCenter);
    return card;
}

// Builds the big picture with its controls, and the small tile when both sides share. Controls and
// small tile are pinned to corners instead of joining the stack, so the video fills the whole area
// beneath them.
QWidget* DmScreenShareView::videoArea(const DmBigTile& big, const CallState& call, QWidget* parent) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    // A live picture keeps its dark letterbox; the waiting stage follows the theme.
    auto* area = new ShareBackdrop(big.renderer ? QColor(Qt::black) : theme.background, {}, parent);
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    CallNotifier* calls = &_state.callProvider();
    if (big.renderer) {
        auto* view = new media::RTCVideoView(big.renderer, media::VideoObjectFit::Contain,
                                             big.isCamera && big.isLocal, area);
        view->setObjectName(big.isLocal ? QStringLiteral("ownShareVideo") : QStringLiteral("peerShareVideo"));
        // The user's own screen is just a preview here, so its frame rate is capped; cameras and
        // the peer's share are not.
        if (big.isLocal && !big.isCamera)
            view->setMaxFramesPerSecond(media::RTCVideoView::kOwnSharePreviewFps);
        stack->addWidget(view, 1);
    } else {
        auto* waiting = shareText(call.isScreenSharing ? QStringLiteral("You are sharing your screen")
                                                       : QStringLiteral("Waiting for screen share..."),
                                  13, theme.textSecondary, false, area);
        waiting->setObjectName(QStringLiteral("shareWaitingText"));
        stack->addWidget(waiting, 1, Qt::AlignCenter);
    }
    // The controls row at the top right.
    auto* controls = new QWidget(area);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // While the user shares, the row belongs to their own share, even if the peer shares as well.
    if (call.isScreenSharing) {
        if (call.screenShareLabel)
            row->addWidget(new ShareQualityChip(nullptr, call.screenShareLabel, controls));
        row->addWidget(stopSharingButton(controls));
    } else if (call.remoteScreenSharing) {
        if (call.remoteScreenShareLabel)
            row->addWidget(new ShareQualityChip(!big.isCamera && !big.isLocal ? big.renderer : nullptr,
                                                call.remoteScreenShareLabel, controls));
        if (call.watchingRemoteShare) {
            row->addWidget(new ShareVolumeButton(_state, 16, 4, controls));
            auto* stop = new TarvexButton(
                QStringLiteral("Stop watching"), TarvexButtonVariant::ghost,
                [calls] {
                    startDetached(calls->screenShare().stopWatchingRemoteScreenShare(),
                                  logs::call(u"Stop watching failed: "));
                },
                controls);
            stop->setCompact(true);
            row->addWidget(stop);
        }
    }
    pinToCorner(area, controls, Qt::TopRightCorner, 12);
    // Both sharing: the other share in a small tile that swaps on a tap.
    if (_arrangement == DmShareArrangement::bothSharing) {
        // The small tile shows the peer's share only while the user's own share is big, and
        // otherwise the user's own. With the peer's camera focused, showPeer is false and the
        // small tile shows the own share; a tap makes that big, and the rebuild then puts the
        // peer's share in the small tile.
        const bool showPeer = big.isLocal && !big.isCamera;
        media::RTCVideoRenderer* small =
            showPeer ? calls->screenShareRenderer() : calls->localScreenShareRenderer();
        const QString own = _state.identityProvider().state().ownId();
        const QString peer = _peerId;
        auto* pip = new ShareBackdrop(
            Qt::black,
            [this, showPeer, own, peer] {
                // Setting the focus is enough here: bothSharing is chosen only when the grid flag
                // is off.
                _state.focusedDmSourceProvider().set(
                    DmFocusedSource{showPeer ? peer : own, QStringLiteral("screen")});
            },
            area);
        pip->setObjectName(QStringLiteral("sharePip"));
        pip->setFixedSize(220, 132);
        auto* pipColumn = new QVBoxLayout(pip);
        pipColumn->setContentsMargins(1, 1, 1, 1);
        // Without a renderer the tile stays black but keeps its badge and its tap.
        if (small) {
            auto* view = new media::RTCVideoView(small, media::VideoObjectFit::Contain, false, pip);
            view->setAttribute(Qt::WA_TransparentForMouseEvents);
            if (!showPeer) view->setMaxFramesPerSecond(media::RTCVideoView::kOwnSharePreviewFps);
            pipColumn->addWidget(view, 1);
        }
        pinToCorner(pip, shareBadge(showPeer ? QStringLiteral("Them") : QStringLiteral("You"), pip),
                    Qt::BottomLeftCorner, 4);
        // The corner diagonal to the pill's side of the controls row, so the small tile and the
        // buttons stay apart.
        pinToCorner(area, pip, Qt::BottomRightCorner, 12);
    }
    return area;
}

}  // namespace tarvex

#include "moc_dm_screen_share_view.cpp"
