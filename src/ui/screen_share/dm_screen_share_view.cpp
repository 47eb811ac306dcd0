#include "dm_screen_share_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "binding/video/rtc_video_renderer.h"
#include "binding/video/rtc_video_view.h"
#include "core/providers/app_state.h"
#include "core/providers/base/detached_task.h"
#include "share_quality_chip.h"
#include "share_volume_button.h"
#include "share_text.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

bool validScreen(bool live, media::RTCVideoRenderer* r) {
    return live && r;
}

}  // namespace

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
    if (validScreen(call.remoteScreenSharing, r.peerShare)) return {false, false, r.peerShare};
    if (validScreen(call.isScreenSharing, r.ownShare)) return {false, true, r.ownShare};
    if (validScreen(call.remoteVideoEnabled, r.peerCamera)) return {true, false, r.peerCamera};
    if (validScreen(call.isVideoEnabled, r.ownCamera)) return {true, true, r.ownCamera};
    return {};
}

DmShareArrangement dmShareArrangement(const CallState& call) {
    if (call.remoteScreenSharing && !call.watchingRemoteShare) return DmShareArrangement::unwatched;
    if (call.isScreenSharing && call.remoteScreenSharing && call.watchingRemoteShare)
        return DmShareArrangement::bothSharing;
    return DmShareArrangement::single;
}

DmScreenShareView::DmScreenShareView(AppState& state, QString peerId, QWidget* parent)
    : QWidget(parent), _state(state), _peerId(std::move(peerId)) {
    setObjectName(QStringLiteral("dmScreenShareView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    connect(&_state.callProvider(), &StateHolder::changed, this, &DmScreenShareView::rebuild);
    connect(&_state.focusedDmSourceProvider(), &StateHolder::changed, this, &DmScreenShareView::rebuild);
    rebuild();
}

DmShareRenderers DmScreenShareView::renderers() const {
    CallNotifier& call = _state.callProvider();
    CallMedia* media = call.voiceService();
    return DmShareRenderers{call.localScreenShareRenderer(), call.screenShareRenderer(),
                            media ? media->localRenderer() : nullptr,
                            media ? media->remoteRenderer() : nullptr};
}

void DmScreenShareView::rebuild() {
    const CallState call = _state.callProvider().state();
    if (_content) {
        _content->hide();
        _content->deleteLater();
    }
    _content = new QWidget(this);
    layout()->addWidget(_content);
    auto* row = new QHBoxLayout(_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    _arrangement = dmShareArrangement(call);
    const QString own = _state.identityProvider().state().ownId();
    _big = resolveDmBigTile(call, _state.focusedDmSourceProvider().state(), own, renderers());
    if (_arrangement == DmShareArrangement::unwatched) {
        if (call.isScreenSharing) {
            DmBigTile mine{false, true, _state.callProvider().localScreenShareRenderer()};
            row->addWidget(videoArea(mine, call, _content), 1);
        }
        row->addWidget(invitation(call, _content), 1);
        return;
    }
    row->addWidget(videoArea(_big, call, _content), 1);
}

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
    CallNotifier* calls = &_state.callProvider();
    auto* watch = new TarvexButton(
        QStringLiteral("Watch"), TarvexButtonVariant::filled,
        [calls] {
            startDetached(calls->screenShare().watchRemoteScreenShare(), logs::call(u"Watch failed: "));
        },
        card);
    watch->setCompact(true);
    watch->setIcon(KitIcon::screenShare);
    column->addWidget(watch, 0, Qt::AlignHCenter);
    return card;
}

QWidget* DmScreenShareView::videoArea(const DmBigTile& big, const CallState& call, QWidget* parent) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* area = new ShareBackdrop(Qt::black, {}, parent);
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    CallNotifier* calls = &_state.callProvider();
    if (big.renderer) {
        auto* view = new media::RTCVideoView(big.renderer, media::VideoObjectFit::Contain,
                                             big.isCamera && big.isLocal, area);
        view->setObjectName(big.isLocal ? QStringLiteral("ownShareVideo") : QStringLiteral("peerShareVideo"));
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
    if (call.isScreenSharing) {
        if (call.screenShareLabel)
            row->addWidget(new ShareQualityChip(nullptr, call.screenShareLabel, controls));
        auto* stop = new TarvexButton(
            QStringLiteral("Stop sharing"), TarvexButtonVariant::danger,
            [calls] {
                startDetached(calls->screenShare().stopScreenShare(), logs::call(u"Stop share failed: "));
            },
            controls);
        stop->setCompact(true);
        row->addWidget(stop);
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
    controls->adjustSize();
    controls->raise();
    // Placed 12 px from the top-right corner (the small tile from the bottom-right) as the area
    // resizes.
    struct Placer : QObject {
        QWidget* area;
        QWidget* controls;
        QWidget* pip = nullptr;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize || e->type() == QEvent::Show) {
                controls->move(area->width() - controls->width() - 12, 12);
                if (pip) pip->move(area->width() - pip->width() - 12, area->height() - pip->height() - 12);
            }
            return false;
        }
    };
    auto* p = new Placer;
    p->setParent(area);
    p->area = area;
    p->controls = controls;
    area->installEventFilter(p);
    // Both sharing: the other share in a small tile that swaps on a tap.
    if (_arrangement == DmShareArrangement::bothSharing) {
        const bool showPeer = big.isLocal && !big.isCamera;
        media::RTCVideoRenderer* small =
            showPeer ? calls->screenShareRenderer() : calls->localScreenShareRenderer();
        const QString own = _state.identityProvider().state().ownId();
        const QString peer = _peerId;
        auto* pip = new ShareBackdrop(
            Qt::black,
            [this, showPeer, own, peer] {
                _state.focusedDmSourceProvider().set(
                    DmFocusedSource{showPeer ? peer : own, QStringLiteral("screen")});
            },
            area);
        pip->setObjectName(QStringLiteral("sharePip"));
        pip->setFixedSize(220, 132);
        auto* pipColumn = new QVBoxLayout(pip);
        pipColumn->setContentsMargins(1, 1, 1, 1);
        if (small) {
            auto* view = new media::RTCVideoView(small, media::VideoObjectFit::Contain, false, pip);
            view->setAttribute(Qt::WA_TransparentForMouseEvents);
            pipColumn->addWidget(view, 1);
        }
        QWidget* tag = shareBadge(showPeer ? QStringLiteral("Them") : QStringLiteral("You"), pip);
        tag->move(4, 132 - 4 - 18);
        tag->raise();
        p->pip = pip;
    }
    return area;
}

}  // namespace tarvex
