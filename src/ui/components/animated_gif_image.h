#pragma once
// Plays encoded image bytes (GIF, animated WebP or PNG, or a still) in a box: frames decoded
// once at the size shown, looped on a one-shot timer, paused while hidden or not allowed to
// play, and back on the first frame under reduce motion. An animation too large to keep whole
// plays from a frame stream while it plays, and shows its first frame while it does not.

#include <QByteArray>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>

#include <memory>

#include "animated_frame_cache.h"
#include "frame_stream.h"

namespace tarvex {

enum class BoxFit { cover, contain, fitWidth };

class AnimatedGifImage : public QWidget {
    Q_OBJECT
  public:
    struct Options {
        std::optional<double> width;  // logical pixels; infinity fills the available width
        std::optional<double> height;
        BoxFit fit = BoxFit::cover;
        QWidget* fallback = nullptr;  // taken over; shown when decoding fails
        bool play = true;
    };

    AnimatedGifImage(const QByteArray& bytes, Options options, QWidget* parent = nullptr);
    ~AnimatedGifImage() override;

    // A new buffer decodes again even with equal content; the same buffer does nothing.
    void setBytes(const QByteArray& bytes);
    void setPlay(bool play);

    bool isDecoded() const { return static_cast<bool>(_frames); }
    bool hasFailed() const { return _failed; }
    int frameCount() const;
    // Whether the frames come from a stream decoding as it plays, and that stream's frames.
    bool isStreamed() const { return _frames && _frames->streamed; }
    bool hasStream() const { return _stream != nullptr; }
    // The decoded pictures this view holds: its share of the frame list and what its stream keeps.
    qint64 heldFrameBytes() const;
    int currentIndex() const { return _index; }
    bool isPlaying() const { return _timer.isActive(); }
    int decodeCount() const { return _decodes; }
    // Device pixels asked of the decoder, 0 for no target in that dimension.
    QSize decodeTarget() const;
    SharedFrames frames() const { return _frames; }
    QImage currentFrame() const;

    QSize sizeHint() const override;

    // Paints `image` into `box` with `fit`, clipped to the box.
    static void paintFitted(QPainter& painter, const QImage& image, const QRectF& box, BoxFit fit);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool shouldPlay() const;
    void startDecode();
    void scheduleNext();
    void advance();
    void syncPlayback();
    void disposeFrames();
    void syncFallback();
    void syncStream();
    void onStreamFrame();

    QByteArray _bytes;
    Options _options;
    SharedFrames _frames;
    int _index = 0;
    bool _failed = false;
    bool _decodeStarted = false;
    double _pixelRatio = 0;
    int _decodes = 0;
    quint64 _generation = 0;
    QTimer _timer;
    QPointer<QWidget> _fallback;
    std::unique_ptr<FrameStream> _stream;
    std::optional<GifFrame> _streamFrame;  // the frame shown from the stream
    bool _awaitingFrame = false;
};

}  // namespace tarvex
