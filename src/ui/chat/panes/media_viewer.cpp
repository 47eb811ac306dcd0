/*
 * Lays a dark child widget over a whole window to show one picture, GIF or video. Both views watch
 * their parent window through an event filter and take its new size on a resize, since no layout
 * does it for them. A still picture is decoded on the thread pool and handed back to the interface
 * thread, where a generation number drops results that a later read has replaced. In the video
 * view the player's signals drive the slider and the button's label, and the controls act on the
 * player. Closing a view also deletes it.
 */
#include "media_viewer.h"

#include <QAudioOutput>
#include <QEvent>
#include <QHBoxLayout>
#include <QApplication>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>
#include <QKeyEvent>
#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QUrl>
#include <QVideoWidget>

#include "ui/components/bounded_image.h"
#include "theme/tarvex_theme.h"
#include "ui/components/gif_file_image.h"
#include "ui/components/tarvex_button.h"

namespace tarvex {

namespace {

// Free space on each side in logical pixels: a 1000 x 700 window leaves 904 x 604 for the picture.
constexpr int kMargin = 48;

QWidget* windowOf(QWidget* context) {
    QWidget* w = context->window();
    return w ? w : context;
}

void paintBackdrop(QWidget* w) {
    QPainter p(w);
    p.fillRect(w->rect(), QColor(0, 0, 0, 215));
}

}  // namespace

// The static show() hides the one inherited from QWidget, hence the qualified call. The focus is
// what brings Escape to the view. The returned pointer is valid until the view closes.
FullscreenImageView* FullscreenImageView::show(QWidget* context, const QString& path, bool isGif) {
    auto* view = new FullscreenImageView(windowOf(context), path, isGif);
    view->QWidget::show();
    view->raise();
    view->setFocus();
    return view;
}

FullscreenImageView::FullscreenImageView(QWidget* window, QString path, bool isGif)
    : QWidget(window), _path(std::move(path)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Image"));
    setGeometry(window->rect());
    window->installEventFilter(this);
    if (isGif) {
        _gif = new GifFileImage(_path, {.fit = BoxFit::contain}, this);
        // Clicks on the GIF fall through to this view, whose mouse release closes it.
        _gif->setAttribute(Qt::WA_TransparentForMouseEvents);
        _gif->setGeometry(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin));
    } else {
        readForArea();
    }
}

QRectF FullscreenImageView::pictureArea() const {
    return QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
}

// Asks for device pixels: an area of 904 x 604 at a ratio of 1.5 wants 1356 x 906. A window
// smaller than its margins gives a negative area, which is raised to 1 x 1.
void FullscreenImageView::readForArea() {
    const QSize want = (pictureArea().size() * devicePixelRatioF()).toSize().expandedTo(QSize(1, 1));
    // _readFor is the size last asked for, not yet decoded perhaps, so shrinking the window or
    // repeating a size starts no new read.
    if (!_readFor.isEmpty() && _readFor.width() >= want.width() && _readFor.height() >= want.height()) return;
    _readFor = want;
    const quint64 generation = ++_generation;
    QPointer<FullscreenImageView> self(this);
    const QString path = _path;
    // The worker uses its own copies of the path and size and does not look into the view, which
    // may close during the read.
    QThreadPool::globalInstance()->start([self, path, want, generation] {
        QImageReader reader(path);
        QImage image = readBoundedImage(reader, want);
        // Posted to the application object because the view may be gone by now; the QPointer is
        // tested on the interface thread, where the view is deleted.
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, image = std::move(image)] {
                if (!self || self->_generation != generation) return;
                self->_image = image;
                self->update();
            },
            Qt::QueuedConnection);
    });
}

bool FullscreenImageView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        if (_gif)
            _gif->setGeometry(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin));
        else
            readForArea();
    }
    // False lets the window handle its own resize as well.
    return false;
}

void FullscreenImageView::paintEvent(QPaintEvent*) {
    paintBackdrop(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const TarvexTheme& theme = TarvexTheme::of(this);
    // Null for a GIF, which its child widget draws, and for a still picture until its read is
    // done; then just the backdrop and the close mark appear.
    if (!_image.isNull()) {
        const QRectF area = pictureArea();
        QSizeF size = _image.size();
        // Fits the whole picture and enlarges small ones: 400 x 200 in 904 x 604 becomes 904 x
        // 452, centred with 76 free above and below.
        size.scale(area.size(), Qt::KeepAspectRatio);
        const QRectF box(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2,
                         size.width(), size.height());
        QPainterPath clip;
        clip.addRoundedRect(box, theme.radiusMd, theme.radiusMd);
        p.setClipPath(clip);
        p.drawImage(box, _image);
        p.setClipping(false);
    }
    // The close mark in the top-right corner.
    const QRectF close(width() - 52, 16, 36, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(theme.surfaceAlt, 0.8));
    p.drawEllipse(close);
    p.setPen(QPen(theme.textPrimary, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(close.center() + QPointF(-6, -6), close.center() + QPointF(6, 6));
    p.drawLine(close.center() + QPointF(6, -6), close.center() + QPointF(-6, 6));
}

// A release anywhere closes the view, so the painted close mark needs no hit test.
void FullscreenImageView::mouseReleaseEvent(QMouseEvent*) {
    close();
}

void FullscreenImageView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Space) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

VideoPlayerView* VideoPlayerView::show(QWidget* context, const QString& path) {
    auto* view = new VideoPlayerView(windowOf(context), path);
    view->QWidget::show();
    view->raise();
    view->setFocus();
    view->_player->play();
    return view;
}

// The video surface and the controls are children placed by hand, so place() runs last, once both
// exist.
VideoPlayerView::VideoPlayerView(QWidget* window, const QString& path) : QWidget(window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Video player"));
    window->installEventFilter(this);
    auto* video = new QVideoWidget(this);
    _video = video;
    _player = new QMediaPlayer(this);
    _player->setAudioOutput(new QAudioOutput(_player));
    _player->setVideoOutput(video);
    _player->setSource(QUrl::fromLocalFile(path));

    _controls = new QWidget(this);
    auto* row = new QHBoxLayout(_controls);
    row->setContentsMargins(0, 0, 0, 0);
    _play = new TarvexButton(
        QStringLiteral("Pause"), TarvexButtonVariant::ghost,
        [this] {
            if (_player->playbackState() == QMediaPlayer::PlayingState) {
                _player->pause();
            } else {
                _player->play();
            }
        },
        _controls);
    _play->setObjectName(QStringLiteral("videoPlayPause"));
    _seek = new QSlider(Qt::Horizontal, _controls);
    _seek->setAccessibleName(QStringLiteral("Seek"));
    auto* close = new TarvexButton(
        QStringLiteral("Close"), TarvexButtonVariant::ghost, [this] { this->close(); }, _controls);
    row->addWidget(_play);
    row->addWidget(_seek, 1);
    row->addWidget(close);
    // The slider counts in milliseconds, so its value passes to setPosition() unchanged; a 90
    // second video gives it the range 0 to 90000.
    connect(_player, &QMediaPlayer::durationChanged, this,
            [this](qint64 ms) { _seek->setRange(0, int(ms)); });
    connect(_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        // While the user holds the handle, playback does not pull it away. setValue() does not
        // emit sliderMoved, so following the position causes no seek.
        if (!_seek->isSliderDown()) _seek->setValue(int(ms));
    });
    connect(_seek, &QSlider::sliderMoved, this, [this](int ms) { _player->setPosition(ms); });
    // The label follows the player and not the click, so it also turns to "Play" when the video
    // ends by itself.
    connect(_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
        _play->setLabel(s == QMediaPlayer::PlayingState ? QStringLiteral("Pause") : QStringLiteral("Play"));
    });
    place();
}

void VideoPlayerView::place() {
    setGeometry(parentWidget()->rect());
    // The extra 48 at the bottom makes room for the controls: at 1000 x 700 the video is 904 x 556
    // from y 48, and the 36 high row starts at y 615.
    const QRect area = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin - 48);
    _video->setGeometry(area);
    _controls->setGeometry(area.left(), area.bottom() + 12, area.width(), 36);
}

bool VideoPlayerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) place();
    return false;
}

void VideoPlayerView::paintEvent(QPaintEvent*) {
    paintBackdrop(this);
}

void VideoPlayerView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tarvex

#include "moc_media_viewer.cpp"
