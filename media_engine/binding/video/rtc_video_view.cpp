#include "rtc_video_view.h"

#include "rtc_video_renderer.h"
#include "tarvex/media/video_frames.h"

#include <QPainter>

#include <algorithm>

namespace tarvex::media {

RTCVideoView::RTCVideoView(RTCVideoRenderer* renderer, VideoObjectFit fit, bool mirror, QWidget* parent)
    : QWidget(parent), _renderer(renderer), _fit(fit), _mirror(mirror) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (!renderer) return;
    if (renderer->textureId() && renderer->srcObject()) _textureId = *renderer->textureId();
    connect(renderer, &RTCVideoRenderer::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&VideoFrames::instance(), &VideoFrames::frameArrived, this, [this](qint64 id) {
        if (id == _textureId) update();
    });
}

QRectF RTCVideoView::videoBox(QSizeF size, double aspectRatio, VideoObjectFit fit) {
    const double w = size.width(), h = size.height();
    if (w <= 0 || h <= 0) return {};
    const double boxW = aspectRatio * h, boxH = h;
    const double scale =
        fit == VideoObjectFit::Contain ? std::min(w / boxW, h / boxH) : std::max(w / boxW, h / boxH);
    const double sw = boxW * scale, sh = boxH * scale;
    return QRectF((w - sw) / 2, (h - sh) / 2, sw, sh);
}

QRectF RTCVideoView::videoBox() const {
    const double aspect = _renderer ? _renderer->value()->aspectRatio() : 1.0;
    return videoBox(QSizeF(size()), aspect, _fit);
}

void RTCVideoView::paintEvent(QPaintEvent*) {
    if (_textureId < 0) return;
    const QImage frame = VideoFrames::instance().latest(_textureId);
    if (frame.isNull()) return;
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRectF box = videoBox();
    if (_mirror) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(box, frame);
}

}  // namespace tarvex::media

#include "moc_rtc_video_view.cpp"
