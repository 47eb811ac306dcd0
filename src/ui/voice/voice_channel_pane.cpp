/*
 * Shows a voice channel as its chat alone, or as a share view or camera grid with the chat in a
 * slider beside it. State changes run rebuild(), which replaces widgets only when the content, the
 * cameras, their renderers or the need for the pill differ from what is shown. layoutStage() then
 * places the parts by hand, since the pane has no layout of its own. A camera tap changes
 * _fullscreenPeerId and forces a rebuild. Pointer activity drives one single-shot timer that fades
 * the pill and the chat tab.
 */
#include "voice_channel_pane.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "binding/video/rtc_video_view.h"
#include "ui/components/chat_overlay.h"
#include "app/providers/app_state.h"
#include "stage_rules.h"
#include "theme/theme_ink.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/panes/channel_chat_pane.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/chat/panes/pane_with_composer.h"
#include "ui/components/discard_later.h"
#include "ui/components/overlay_fade.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/routes/screen_registry.h"
#include "voice_controls_pill.h"

namespace tarvex {

namespace {

// One camera of the stage: the video, or the person's avatar and name until it arrives; a ring
// in the accent colour while the person speaks.
class VideoTile : public QWidget {
  public:
    // A null `renderer` means there is no picture yet: avatar and name then go into the layout and
    // _nameLabel stays null. With a renderer the label lies outside the layout and resizeEvent()
    // places it. The tile keeps a reference to `state`, which must outlive it.
    VideoTile(AppState& state, const QString& peerId, bool own, media::RTCVideoRenderer* renderer,
              std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), _state(state), _peerId(peerId), _own(own), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("videoTile:") + peerId);
        _name = own ? QStringLiteral("You") : state.peerDirectory().displayNameFor(peerId);
        setAccessibleName(_name);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(4, 4, 4, 4);
        if (renderer) {
            auto* view = new media::RTCVideoView(renderer, media::VideoObjectFit::Contain, own, this);
            column->addWidget(view);
            // Who the video shows, in the tile's bottom-left corner over the picture.
            _nameLabel = new QLabel(_name, this);
            _nameLabel->setObjectName(QStringLiteral("videoTileName"));
            QFont font = _nameLabel->font();
            font.setPixelSize(10);
            _nameLabel->setFont(font);
            _nameLabel->setStyleSheet(
                QStringLiteral("color: white; background: rgba(0,0,0,153);"
                               " border-radius: 4px; padding: 1px 4px;"));
            _nameLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
            _nameLabel->adjustSize();
        } else {
            column->addStretch();
            TarvexAvatar::Options options;
            options.peerId = peerId;
            options.size = 48;
            options.name = _name;
            auto* avatar = new TarvexAvatar(options, this);
            column->addWidget(avatar, 0, Qt::AlignHCenter);
            column->addSpacing(4);
            auto* label = new QLabel(_name, this);
            QFont font = label->font();
            font.setPixelSize(11);
            label->setFont(font);
            setThemeStyleSheet(label, [](const TarvexTheme& t) {
                return QStringLiteral("color: %1;").arg(t.textSecondary.name());
            });
            column->addWidget(label, 0, Qt::AlignHCenter);
            column->addStretch();
        }
        if (_onTap) setCursor(Qt::PointingHandCursor);
        const auto follow = [this] { update(); };
        // Both holders only cause a repaint; paintEvent() then asks speaking() afresh, so the tile
        // keeps no copy of the speaking state.
        connect(&state.vcSpeakingProvider(), &StateHolder::changed, this, follow);
        connect(&state.vcLocalSpeakingProvider(), &StateHolder::changed, this, follow);
    }

    bool speaking() const {
        return _own ? _state.vcLocalSpeakingProvider().state()
                    : _state.vcSpeakingProvider().state().contains(_peerId);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TarvexTheme& theme = TarvexTheme::of(this);
        // The ring's 2-pixel pen is centred 2 pixels in, so it covers the band from 1 to 3 pixels
        // off the edge. The layout margin of 4 keeps the video clear of it.
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(speaking() ? QPen(theme.accent, 2) : Qt::NoPen);
        p.setBrush(theme.surfaceAlt);
        p.drawRoundedRect(box, theme.radiusSm, theme.radiusSm);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && _onTap) _onTap();
    }
    void resizeEvent(QResizeEvent*) override {
        // Null for a tile without video. The maximum width below leaves 6 pixels on each side; a
        // tile 8 pixels wide would give -4, hence the lower bound of 0.
        if (!_nameLabel) return;
        // Kept inside the tile however narrow it gets.
        _nameLabel->setMaximumWidth(std::max(0, width() - 12));
        _nameLabel->move(6, height() - 6 - _nameLabel->height());
        _nameLabel->raise();
    }

  private:
    AppState& _state;
    QString _peerId;
    bool _own;
    QString _name;
    QLabel* _nameLabel = nullptr;
    std::function<void()> _onTap;
};

// A small camera under the fullscreen one: the video cropped to fill it, or the person's avatar
// until it arrives; a tap puts it in the fullscreen camera's place. The widget keeps 4 pixels of
// space on every side of its box, where its shadow falls.
class CameraThumbnail : public QWidget {
  public:
    static constexpr int kWidth = 120;
    static constexpr int kHeight = 90;
    static constexpr int kRadius = 8;
    static constexpr int kSpace = 4;

    CameraThumbnail(const QString& peerId, const QString& name, bool own, media::RTCVideoRenderer* renderer,
                    std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("cameraThumbnail:") + peerId);
        setAccessibleName(name);
        setFixedSize(kWidth + 2 * kSpace, kHeight + 2 * kSpace);
        setCursor(Qt::PointingHandCursor);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(kSpace + 1, kSpace + 1, kSpace + 1, kSpace + 1);
        if (renderer) {
            _video = new media::RTCVideoView(renderer, media::VideoObjectFit::Cover, own, this);
            _video->setAttribute(Qt::WA_TransparentForMouseEvents);
            // The layout sizes the video, so its rounded mask has to be made again whenever it is
            // resized; the filter tells when.
            _video->installEventFilter(this);
            column->addWidget(_video);
        } else {
            TarvexAvatar::Options options;
            options.peerId = peerId;
            options.size = 28;
            options.name = name;
            auto* avatar = new TarvexAvatar(options, this);
            avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
            column->addWidget(avatar, 0, Qt::AlignCenter);
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TarvexTheme& theme = TarvexTheme::of(this);
        const QRectF box(kSpace, kSpace, kWidth, kHeight);
        // A soft shadow: a few widening, fading outlines below the box.
        p.setPen(Qt::NoPen);
        // Widest first: the alphas 28 / 3 = 9, 28 / 2 = 14 and 28 / 1 = 28 lie over one another,
        // so the shadow darkens towards the box. Each outline is moved 2 pixels down.
        for (int i = 3; i >= 1; --i) {
            p.setBrush(QColor(0, 0, 0, 28 / i));
            p.drawRoundedRect(box.adjusted(-i, -i + 2, i, i + 2), kRadius + i, kRadius + i);
        }
        p.setPen(QPen(theme.border, 1));
        p.setBrush(theme.surfaceAlt);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _video && event->type() == QEvent::Resize) {
            // The video keeps inside the rounded box.
            QPainterPath path;
            // The radius is 1 less than the box's own, 7 for 8, as the video begins inside the
            // border. The size is already the new one, since Qt sets the geometry before it sends
            // the resize event.
            path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(_video->size())), kRadius - 1, kRadius - 1);
            _video->setMask(QRegion(path.toFillPolygon().toPolygon()));
        }
        return QWidget::eventFilter(watched, event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && _onTap) _onTap();
    }

  private:
    std::function<void()> _onTap;
    QWidget* _video = nullptr;
};

// Lays its tiles out by the stage's rule: rows of two or three, a short last row centred; a row
// of thumbnails, when given, stands centred above the controls pill.
class TileGrid : public QWidget {
  public:
    // layoutStage() sets the pill 16 pixels above the bottom, so a pill up to 64 - 16 = 48 pixels
    // high fits under the thumbnails.
    static constexpr int kThumbnailsAboveBottom = 64;

    using QWidget::QWidget;
    void setTiles(QList<QWidget*> tiles) {
        _tiles = std::move(tiles);
        relayout();
    }
    void setThumbnails(QWidget* row) {
        _thumbnails = row;
        relayout();
    }

  protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), TarvexTheme::of(this).background);
    }

  private:
    // Places the children by hand. The row counts must add up to the number of tiles, as `index`
    // runs through both. The first row sets the cell width: with 5 tiles in rows of 3 and 2 and a
    // width of 900, cells are 300 wide and the second row begins at (900 - 600) / 2 = 150.
    void relayout() {
        const QList<int> rows = tileRows(static_cast<int>(_tiles.size()));
        if (rows.isEmpty()) return;
        const int columns = rows.first();
        const double cellW = double(width()) / columns;
        const double cellH = double(height()) / rows.size();
        int index = 0;
        for (int r = 0; r < rows.size(); ++r) {
            const double left = (width() - rows[r] * cellW) / 2;
            for (int c = 0; c < rows[r]; ++c, ++index)
                _tiles[index]->setGeometry(QRectF(left + c * cellW, r * cellH, cellW, cellH).toRect());
        }
        if (_thumbnails) {
            _thumbnails->adjustSize();
            _thumbnails->move((width() - _thumbnails->width()) / 2,
                              height() - kThumbnailsAboveBottom - _thumbnails->height());
            _thumbnails->raise();
        }
    }

    QList<QWidget*> _tiles;
    QWidget* _thumbnails = nullptr;
};

}  // namespace

VoiceChannelPane::VoiceChannelPane(AppState& state, QString serverId, QString channelId, QString channelName,
                                   bool isConference, QWidget* parent)
    : QWidget(parent),
      _state(state),
      _serverId(std::move(serverId)),
      _channelId(std::move(channelId)),
      _channelName(std::move(channelName)),
      _isConference(isConference) {
    setObjectName(QStringLiteral("voiceChannelPane"));
    setMouseTracking(true);
    auto* pane = new ChannelChatPane(state, _serverId, _channelId, _channelName);
    _chat = withComposer(state, pane, ComposerTarget::channel(_serverId, _channelId, _channelName)).root;
    _chat->setParent(this);
    _overlayHideTimer = new QTimer(this);
    _overlayHideTimer->setSingleShot(true);
    _overlayHideTimer->setInterval(1000);
    connect(_overlayHideTimer, &QTimer::timeout, this, [this] { setOverlaysVisible(false); });
    // The pointer entering or moving anywhere over the stage, the tiles and overlays included.
    new PointerActivity(this, [this] { resetOverlayTimer(); });
    if (shareBannerFactory) {
        _banner = shareBannerFactory(state, this);
        // The banner changes on its own (a dismissal, the capsule's tap): it is placed again.
        _banner->installEventFilter(this);
    }
    // Watched last: rebuild() and layoutStage() use _chat and _banner, so both have to be set
    // before.
    state.voiceChannelProvider().observe(this, [this](const VoiceChannelState&) { rebuild(); });
}

void VoiceChannelPane::rebuild() {
    const VoiceChannelState& vc = _state.voiceChannelProvider().state();
    StageContent content = stageContent(vc, _serverId, _channelId);
    // Without a factory for the share view a share cannot be drawn, so the stage falls back to the
    // cameras, or to the chat when no camera is active.
    if (content == StageContent::shareView && !shareViewFactory)
        content = vc.isCameraActive() ? StageContent::cameras : StageContent::chat;
    const QStringList cameras = cameraList(vc, _state.identityProvider().state().ownId());
    if (!_fullscreenPeerId.isEmpty() && !cameras.contains(_fullscreenPeerId)) _fullscreenPeerId.clear();
    const bool live = vc.currentServerId == _serverId && vc.currentChannelId == _channelId;
    // The pill floats over a live stage only; over the chat the user bar's panel has the controls.
    const bool wantsPill = live && !_isConference && content != StageContent::chat;
    // A member's camera may arrive, or be replaced, after it was announced: its tile is drawn anew.
    QList<const void*> renderers;
    for (const QString& peer : cameras) renderers << _state.voiceChannelProvider().getCameraRenderer(peer);
    // A state change may leave the stage alike, and replacing the grid each time would tear down
    // running videos. Renderers are compared by address only. Placement still runs, because the
    // banner depends on the state as well.
    if (int(content) == _shownContent && cameras == _shownCameras && renderers == _shownRenderers &&
        (_pill != nullptr) == wantsPill) {
        layoutStage();
        return;
    }
    _shownContent = int(content);
    _shownCameras = cameras;
    _shownRenderers = renderers;

    // A tap on a tile reaches this line from inside that tile's mouse handler, so the old grid
    // must not be destroyed on the spot. The pointers are cleared because layoutStage() takes
    // non-null to mean present.
    discardLater(_grid);
    _grid = nullptr;
    discardLater(_share);
    _share = nullptr;
    if (content == StageContent::shareView) {
        _share = shareViewFactory(_state, this);
        _share->show();
    } else if (content == StageContent::cameras) {
        buildCameraGrid();
    }
    const bool chatBeside = content != StageContent::chat;
    // Made only on the change from a plain chat; between cameras and share view the slider and tab
    // stay. _chatOverlayOpen belongs to the pane, so a new slider starts as the user last left it.
    if (chatBeside && !_chatSlider) {
        auto* panel = new QWidget;
        auto* column = new QVBoxLayout(panel);
        column->setContentsMargins(0, 0, 0, 0);
        _chat->setParent(panel);
        column->addWidget(_chat);
        _chatSlider = new OverlaySlider(panel, _chatOverlayOpen, this);
        _chatTab = new ChatOverlayToggleButton(this);
        _chatTab->setChatOpen(_chatOverlayOpen);
        connect(_chatTab, &ChatOverlayToggleButton::toggled, this, [this] {
            _chatOverlayOpen = !_chatOverlayOpen;
            _chatTab->setChatOpen(_chatOverlayOpen);
            _chatSlider->setOpen(_chatOverlayOpen);
            if (_chatOverlayOpen) pinOverlays();
        });
        connect(_chatTab, &ChatOverlayToggleButton::hoverEntered, this, &VoiceChannelPane::pinOverlays);
        connect(_chatTab, &ChatOverlayToggleButton::hoverLeft, this, &VoiceChannelPane::resetOverlayTimer);
        connect(_chatSlider, &OverlaySlider::widthChanged, this, &VoiceChannelPane::layoutStage);
        _chatSlider->show();
        _chatTab->show();
    } else if (!chatBeside && _chatSlider) {
        // The chat leaves the panel before the slider is discarded; while still the panel's child
        // it would be destroyed together with the panel.
        _chat->setParent(this);
        _chat->show();
        discardLater(_chatSlider);
        _chatSlider = nullptr;
        discardLater(_chatTab);
        _chatTab = nullptr;
    }
    if (wantsPill && !_pill) {
        _pill = new VoiceControlsPill(_state, this);
        connect(_pill, &VoiceControlsPill::hoverEntered, this, &VoiceChannelPane::pinOverlays);
        connect(_pill, &VoiceControlsPill::hoverLeft, this, &VoiceChannelPane::resetOverlayTimer);
        _pill->show();
    } else if (!wantsPill && _pill) {
        discardLater(_pill);
        _pill = nullptr;
    }
    // setParent() hides a widget, so after a move the chat must be shown again.
    _chat->show();
    layoutStage();
}

// Uses _grid as parent, so that must already point to the new grid. The tile gets no tap and no
// hand cursor when `canTap` is false.
QWidget* VoiceChannelPane::videoTile(const QString& peerId, bool canTap) {
    const QString own = _state.identityProvider().state().ownId();
    std::function<void()> tap;
    if (canTap) {
        // Works as a switch: with "a" fullscreen, a tap on "a" clears the id, and with nothing
        // fullscreen it sets "a". Clearing _shownCameras makes the comparison in rebuild() fail,
        // since the fullscreen id is not part of it.
        tap = [this, peerId] {
            _fullscreenPeerId = _fullscreenPeerId == peerId ? QString() : peerId;
            _shownCameras.clear();  // force the grid to be rebuilt
            rebuild();
        };
    }
    return new VideoTile(_state, peerId, peerId == own,
                         _state.voiceChannelProvider().getCameraRenderer(peerId), std::move(tap), _grid);
}

void VoiceChannelPane::buildCameraGrid() {
    auto* grid = new TileGrid(this);
    grid->setObjectName(QStringLiteral("cameraGrid"));
    grid->setMouseTracking(true);
    _grid = grid;
    QList<QWidget*> tiles;
    if (!_fullscreenPeerId.isEmpty()) {
        // The fullscreen camera: a tap returns to the grid.
        tiles << videoTile(_fullscreenPeerId, true);
        auto* hint = new QLabel(QStringLiteral("Click to exit"), tiles.first());
        hint->setStyleSheet(
            QStringLiteral("color: rgba(255,255,255,180); background: rgba(0,0,0,128);"
                           " padding: 2px 6px; font-size: 10px;"));
        hint->move(8, 8);
        // The other cameras, in order, as thumbnails; a tap on one makes it the fullscreen camera.
        const QString own = _state.identityProvider().state().ownId();
        // Made at the first other camera, so a lone fullscreen camera gets no empty row: four
        // cameras give one large tile and three thumbnails.
        QWidget* row = nullptr;
        for (const QString& peer : _shownCameras) {
            if (peer == _fullscreenPeerId) continue;
            if (!row) {
                row = new QWidget(grid);
                row->setObjectName(QStringLiteral("cameraThumbnails"));
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(0);  // each thumbnail keeps its own space
            }
            const QString name =
                peer == own ? QStringLiteral("You") : _state.peerDirectory().displayNameFor(peer);
            row->layout()->addWidget(new CameraThumbnail(
                peer, name, peer == own, _state.voiceChannelProvider().getCameraRenderer(peer),
                [this, peer] {
                    _fullscreenPeerId = peer;
                    _shownCameras.clear();  // force the grid to be rebuilt
                    rebuild();
                },
                row));
        }
        if (row) {
            row->show();
            // Not placed yet: relayout() returns early while there are no tiles, and setTiles()
            // below places both.
            grid->setThumbnails(row);
        }
    } else {
        const bool canTap = _shownCameras.size() > 1;
        for (const QString& peer : _shownCameras) tiles << videoTile(peer, canTap);
    }
    grid->setTiles(tiles);
    grid->show();
}

// The raise() calls set the stacking: slider, tab, pill and, last and topmost, the banner.
void VoiceChannelPane::layoutStage() {
    const QRect area = rect();
    if (_grid) _grid->setGeometry(area);
    if (_share) _share->setGeometry(area);
    if (_chatSlider) {
        const int visible = _chatSlider->visibleWidth();
        // QRect::right() is one less than the width here, hence the + 1. At a width of 1000 with
        // 320 visible, the slider begins at 680 and the tab ends there; with 0 visible the tab
        // stands at the pane's right edge.
        _chatSlider->setGeometry(area.right() + 1 - visible, 0, visible, area.height());
        _chatTab->move(area.right() + 1 - visible - _chatTab->width(),
                       (area.height() - _chatTab->height()) / 2);
        _chatSlider->raise();
        _chatTab->raise();
    } else {
        _chat->setGeometry(area);
    }
    if (_pill) {
        _pill->adjustSize();
        _pill->move((area.width() - _pill->width()) / 2, area.height() - 16 - _pill->height());
        _pill->raise();
    }
    if (_banner) {
        // Over the chat or the cameras of the joined channel only; the share view lists the
        // shares itself.
        const VoiceChannelState& vc = _state.voiceChannelProvider().state();
        const bool live = vc.currentServerId == _serverId && vc.currentChannelId == _channelId;
        _banner->setVisible(live && !_share && _banner->property("hasOffers").toBool());
        // The capsule left when every share is dismissed is as wide as its text.
        const int most = _banner->property("compact").toBool() ? _banner->sizeHint().width() : 420;
        // Leaves at least 12 pixels on each side: a pane 300 wide allows 276. Below 24 the value
        // turns negative, so 0 is used.
        const int w = std::min(most, area.width() - 24);
        _banner->setFixedWidth(std::max(w, 0));
        _banner->adjustSize();
        // Over the chat it hangs below the channel's header, leaving its name and badges clear.
        int top = 12;
        // Looked for only while the chat fills the pane. mapTo() needs the header to be a
        // descendant of this widget, hence the ancestor test. A header 48 high at the very top
        // puts the banner at 48 + 8 = 56.
        const auto* header = _chatSlider ? nullptr : _chat->findChild<ChannelPaneHeader*>();
        if (header && header->isVisible() && isAncestorOf(header))
            top = header->mapTo(this, QPoint(0, header->height())).y() + 8;
        _banner->move((area.width() - _banner->width()) / 2, top);
        _banner->raise();
    }
}

void VoiceChannelPane::resizeEvent(QResizeEvent*) {
    layoutStage();
}

bool VoiceChannelPane::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the request before the banner does, so the placing waits for a later turn of
    // the event loop, when the banner has had it. Requests that come in before the flag is cleared
    // start no second timer.
    if (watched == _banner && event->type() == QEvent::LayoutRequest && !_bannerPlacing) {
        _bannerPlacing = true;
        QTimer::singleShot(0, this, [this] {
            layoutStage();
            _bannerPlacing = false;
        });
    }
    return QWidget::eventFilter(watched, event);
}

// Pointer activity shows the overlays and restarts the wait of one second. The timer is not
// started over a plain chat or while the chat slider is open, so there they stay.
void VoiceChannelPane::resetOverlayTimer() {
    _overlayHideTimer->stop();
    if (!_overlaysVisible) setOverlaysVisible(true);
    if (!_chatOverlayOpen && (_grid || _share)) _overlayHideTimer->start();
}

// Stops the hiding without starting it anew: the overlays stay until resetOverlayTimer() runs
// again and lets the timer go.
void VoiceChannelPane::pinOverlays() {
    _overlayHideTimer->stop();
    if (!_overlaysVisible) setOverlaysVisible(true);
}

void VoiceChannelPane::setOverlaysVisible(bool visible) {
    _overlaysVisible = visible;
    // Both overlays fade as one. The casts give the list one element type, which the two pointers
    // do not share.
    for (QWidget* overlay : {static_cast<QWidget*>(_pill), static_cast<QWidget*>(_chatTab)})
        fadeOverlay(overlay, visible);
    emit overlaysVisibleChanged(visible);
}

void registerVoiceScreens(ScreenRegistry& registry) {
    registry.add(RouteKind::voiceChannel, [](const ScreenRoute& route, ScreenContext& context) -> QWidget* {
        const ConversationKey& key = route.conversation;
        // A route that is not a channel gets no widget. The test has to come before the two ids
        // are dereferenced below. The conference flag and the parent keep their default values.
        if (!key.isChannel()) return nullptr;
        return new VoiceChannelPane(context.state, *key.serverId, *key.channelId, route.title);
    });
}

}  // namespace tarvex

#include "moc_voice_channel_pane.cpp"
