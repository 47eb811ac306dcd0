#pragma once
// The full-screen views a message's media opens in: a still image fitted whole inside the window
// (a GIF plays), and a video with play, pause and a seek bar. The picture is read off the
// interface thread and decoded to the size it is shown at, never its own when that is larger. Each lies over
// the whole window; a tap anywhere (or Escape) closes the image, the close button or Escape closes the video.

#include <QWidget>

class QMediaPlayer;
class QSlider;

namespace tarvex {

class TarvexButton;

class FullscreenImageView : public QWidget {
    Q_OBJECT
  public:
    // Opens over `context`'s window; owned by that window, deleted when closed.
    static FullscreenImageView* show(QWidget* context, const QString& path, bool isGif);
    QString path() const { return _path; }
    // The picture as decoded for the window, null until it is read.
    const QImage& image() const { return _image; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    FullscreenImageView(QWidget* window, QString path, bool isGif);
    QRectF pictureArea() const;
    // Reads the picture again when the area shown needs more pixels than were decoded.
    void readForArea();

    QString _path;
    QImage _image;
    QSize _readFor;
    quint64 _generation = 0;
    QWidget* _gif = nullptr;
};

class VideoPlayerView : public QWidget {
    Q_OBJECT
  public:
    static VideoPlayerView* show(QWidget* context, const QString& path);
    QMediaPlayer* player() const { return _player; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    VideoPlayerView(QWidget* window, const QString& path);
    void place();
    QMediaPlayer* _player = nullptr;
    QWidget* _video = nullptr;
    QWidget* _controls = nullptr;
    QSlider* _seek = nullptr;
    TarvexButton* _play = nullptr;
};

}  // namespace tarvex
