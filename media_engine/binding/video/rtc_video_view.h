#pragma once
// Paints a renderer's newest frame inside the widget, keeping the video's aspect ratio: contain
// letterboxes, cover fills and crops; mirror flips left to right. The frame is painted straight from
// the process's texture registry, so a paint copies no pixels.
//
// The picture lies on an opaque surface of its own that covers the video's rectangle alone: a new
// frame repaints that rectangle and nothing behind it (the letterbox keeps showing what lies under
// the view, repainted only when the view moves or the video's shape changes). A view can be held
// to a few frames a second (the user's own preview, which only confirms what is sent).

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

namespace tarvex::media {

class RTCVideoRenderer;

enum class VideoObjectFit { Contain, Cover };

// Where opaque video surfaces lie in the process: told whenever one is shown, hidden, moved or
// resized, so that a layer drawn over whole areas (the ambient glow) can leave them out.
class VideoSurfaces : public QObject {
    Q_OBJECT
  public:
    static VideoSurfaces& instance();

  signals:
    void changed();
};

class RTCVideoView : public QWidget {
    Q_OBJECT
  public:
    RTCVideoView(RTCVideoRenderer* renderer, VideoObjectFit fit, bool mirror, QWidget* parent = nullptr);

    VideoObjectFit objectFit() const { return _fit; }
    bool mirror() const { return _mirror; }
    // Whether the view paints the texture: the renderer had a texture and a stream when it was set.
    bool showsTexture() const { return _textureId >= 0; }

    // How often the user's own share is painted where it is shown back to them.
    static constexpr int kOwnSharePreviewFps = 5;
    // Holds the view to at most `fps` paints a second (0: every frame); frames in between are
    // skipped, and the newest one is painted when the time has come.
    void setMaxFramesPerSecond(int fps);
    int maxFramesPerSecond() const { return _maxFps; }
    // How many frames the view has painted (for measurements and tests).
    qint64 paintedFrames() const { return _painted; }
    // The opaque widget the frames are painted on (none before the first frame).
    QWidget* surface() const;

    // Where the video box lies for a widget of `size` and a video of `aspectRatio` (before clipping).
    static QRectF videoBox(QSizeF size, double aspectRatio, VideoObjectFit fit);
    QRectF videoBox() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Surface;
    friend class Surface;
    void onFrame();
    void placeSurface();
    void paintFrame(QPainter& painter, const QRect& surfaceRect);

    QPointer<RTCVideoRenderer> _renderer;
    VideoObjectFit _fit;
    bool _mirror;
    qint64 _textureId = -1;
    Surface* _surface = nullptr;
    int _maxFps = 0;
    QElapsedTimer _lastPaint;
    QTimer _held;
    qint64 _painted = 0;
};

}  // namespace tarvex::media
