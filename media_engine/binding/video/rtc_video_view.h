#pragma once
// Paints a renderer's newest frame inside the widget, keeping the video's aspect ratio: contain
// letterboxes, cover fills and crops; mirror flips left to right. The frame is painted straight from
// the process's texture registry, so a paint copies no pixels.

#include <QPointer>
#include <QRectF>
#include <QWidget>

namespace tarvex::media {

class RTCVideoRenderer;

enum class VideoObjectFit { Contain, Cover };

class RTCVideoView : public QWidget {
    Q_OBJECT
  public:
    RTCVideoView(RTCVideoRenderer* renderer, VideoObjectFit fit, bool mirror, QWidget* parent = nullptr);

    VideoObjectFit objectFit() const { return _fit; }
    bool mirror() const { return _mirror; }
    // Whether the view paints the texture: the renderer had a texture and a stream when it was set.
    bool showsTexture() const { return _textureId >= 0; }

    // Where the video box lies for a widget of `size` and a video of `aspectRatio` (before clipping).
    static QRectF videoBox(QSizeF size, double aspectRatio, VideoObjectFit fit);
    QRectF videoBox() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<RTCVideoRenderer> _renderer;
    VideoObjectFit _fit;
    bool _mirror;
    qint64 _textureId = -1;
};

}  // namespace tarvex::media
