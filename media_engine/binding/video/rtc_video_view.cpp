/*
 * Shows a renderer's newest frame on an opaque child widget that is created when the first frame
 * exists and kept on the video's rectangle. An arriving frame goes to onFrame, which may hold it
 * back for the rate cap and then places or updates the child. The child's paint event calls back
 * into paintFrame, which fetches the latest image itself, so a delayed update still shows the
 * newest picture. Resizes and renderer changes pass through placeSurface as well.
 */
#include "rtc_video_view.h"

#include "rtc_video_renderer.h"
#include "tarvex/media/video_frames.h"

#include <QPainter>

#include <algorithm>

namespace tarvex::media {

VideoSurfaces& VideoSurfaces::instance() {
    // Allocated once and not deleted, so a surface destroyed late in the process's exit can still
    // emit through it.
    static VideoSurfaces* surfaces = new VideoSurfaces();
    return *surfaces;
}

// Covers the video's rectangle (clipped to the view) and paints every pixel of it, so Qt paints
// nothing under it when a frame arrives.
class RTCVideoView::Surface : public QWidget {
  public:
    explicit Surface(RTCVideoView* view) : QWidget(view), _view(view) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("videoSurface"));
    }
    ~Surface() override { emit VideoSurfaces::instance().changed(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // geometry() is in the view's coordinates; paintFrame needs it to shift the video box into
        // this widget's own.
        _view->paintFrame(painter, geometry());
    }
    void showEvent(QShowEvent*) override { emit VideoSurfaces::instance().changed(); }
    void hideEvent(QHideEvent*) override { emit VideoSurfaces::instance().changed(); }
    void moveEvent(QMoveEvent*) override { emit VideoSurfaces::instance().changed(); }
    void resizeEvent(QResizeEvent*) override { emit VideoSurfaces::instance().changed(); }

  private:
    RTCVideoView* _view;
};

RTCVideoView::RTCVideoView(RTCVideoRenderer* renderer, VideoObjectFit fit, bool mirror, QWidget* parent)
    : QWidget(parent), _renderer(renderer), _fit(fit), _mirror(mirror) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    _held.setSingleShot(true);
    // The timeout re-enters onFrame, which measures the interval again, so a timer that fires
    // early waits out the rest.
    connect(&_held, &QTimer::timeout, this, &RTCVideoView::onFrame);
    if (!renderer) return;
    // Read once: a texture or stream the renderer gets later leaves the id at -1, and no surface
    // is placed.
    if (renderer->textureId() && renderer->srcObject()) _textureId = *renderer->textureId();
    connect(renderer, &RTCVideoRenderer::valueChanged, this, [this] {
        placeSurface();
        if (_surface) _surface->update();
    });
    connect(&VideoFrames::instance(), &VideoFrames::frameArrived, this, [this](qint64 id) {
        if (id == _textureId) onFrame();
    });
    // A frame may have arrived before the view existed; without this the view would stay empty
    // until the next one.
    if (_textureId >= 0 && !VideoFrames::instance().latest(_textureId).isNull()) placeSurface();
}

QWidget* RTCVideoView::surface() const {
    return _surface;
}

void RTCVideoView::setMaxFramesPerSecond(int fps) {
    _maxFps = std::max(0, fps);
}

void RTCVideoView::onFrame() {
    if (_maxFps > 0 && _lastPaint.isValid()) {
        // At 5 fps the interval is 200 ms: a frame 60 ms after the last accepted one starts a 140
        // ms wait, and frames during that wait find the timer running and return.
        const qint64 interval = 1000 / _maxFps;
        const qint64 since = _lastPaint.elapsed();
        if (since < interval) {
            if (!_held.isActive()) _held.start(int(interval - since));
            return;
        }
    }
    _lastPaint.start();
    if (!_surface) {
        placeSurface();
        return;
    }
    _surface->update();
}

void RTCVideoView::resizeEvent(QResizeEvent*) {
    placeSurface();
}

void RTCVideoView::placeSurface() {
    if (_textureId < 0) return;
    if (!_surface) {
        // Made at the first frame: until then the view shows what lies under it.
        if (VideoFrames::instance().latest(_textureId).isNull()) return;
        _surface = new Surface(this);
    }
    // Rounds outwards, then clips. A 16:9 video contained in a 400x400 view has its box at y 87.5
    // to 312.5, so the surface spans 87 to 313 and paintFrame blackens the half-covered rows.
    const QRect box = videoBox().toAlignedRect().intersected(rect());
    _surface->setGeometry(box);
    _surface->setVisible(!box.isEmpty());
}

QRectF RTCVideoView::videoBox(QSizeF size, double aspectRatio, VideoObjectFit fit) {
    const double w = size.width(), h = size.height();
    if (w <= 0 || h <= 0) return {};
    // For a 400x300 view and aspect 2 this is 600x300. Contain scales by 2/3 to 400x200 at (0,
    // 50); cover keeps scale 1 and gives 600x300 at (-100, 0).
    const double boxW = aspectRatio * h, boxH = h;
    const double scale =
        fit == VideoObjectFit::Contain ? std::min(w / boxW, h / boxH) : std::max(w / boxW, h / boxH);
    const double sw = boxW * scale, sh = boxH * scale;
    return QRectF((w - sw) / 2, (h - sh) / 2, sw, sh);
}

QRectF RTCVideoView::videoBox() const {
    // The guarded pointer turns null when the renderer is destroyed; the box is then square.
    const double aspect = _renderer ? _renderer->value()->aspectRatio() : 1.0;
    return videoBox(QSizeF(size()), aspect, _fit);
}

// Paints the frame for the surface lying at `surfaceRect` in the view; what the video box leaves
// of the surface (its rounded-out edges, or all of it before a frame) is black.
void RTCVideoView::paintFrame(QPainter& painter, const QRect& surfaceRect) {
    const QRect local(QPoint(), surfaceRect.size());
    const QImage frame = _textureId >= 0 ? VideoFrames::instance().latest(_textureId) : QImage();
    const QRectF box = videoBox().translated(-surfaceRect.topLeft());
    if (frame.isNull() || frame.hasAlphaChannel() || !box.contains(QRectF(local)))
        painter.fillRect(local, Qt::black);
    if (frame.isNull()) return;
    ++_painted;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (_mirror) {
        // The box is centred in the view, so it mirrors onto itself about the view's middle.
        painter.translate(width() - 2 * surfaceRect.left(), 0);
        // With a 400 wide view and the surface's left edge at 100, x becomes 200 - x, which maps
        // the 200 wide surface onto itself.
        painter.scale(-1, 1);
    }
    painter.drawImage(box, frame);
}

}  // namespace tarvex::media

#include "moc_rtc_video_view.cpp"
