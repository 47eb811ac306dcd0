/*
 * Turns a server id into a picture lying under a gradient, both kept at the widget's full size. A
 * new id or a change reported by the picture binding leads to sync(), which compares the banner
 * bytes with those held and rebuilds the image only when they differ. Playback is decided
 * separately in syncPlay(), which runs after a rebuild, on focus window changes and on activation
 * changes. The bytes held also decide whether the widget is visible.
 */
#include "shell/sidebar/sidebar_banner.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QWindow>
#include <QPainter>
#include <cmath>

#include "theme/tarvex_theme.h"
#include "ui/components/animated_gif_image.h"
#include "ui/components/picture_binding.h"

namespace tarvex {

namespace {

// The surface colour, clear at the top and solid at the bottom edge.
class BannerShade : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor surface = TarvexTheme::of(this).surface;
        QLinearGradient gradient(0, 0, 0, height());
        const std::pair<double, double> stops[] = {{0.0, 0.0},  {0.28, 0.0}, {0.46, 0.08}, {0.62, 0.28},
                                                   {0.78, 0.6}, {0.9, 0.88}, {1.0, 1.0}};
        for (const auto& [at, opacity] : stops) {
            QColor c = surface;
            c.setAlphaF(opacity);
            gradient.setColorAt(at, c);
        }
        p.fillRect(rect(), gradient);
    }
};

}  // namespace

SidebarBanner::SidebarBanner(QWidget* header) : QWidget(header), _shade(new BannerShade(this)) {
    setObjectName(QStringLiteral("sidebarBanner"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _shade->setAttribute(Qt::WA_TransparentForMouseEvents);
    PictureBinding::repaintOnChange(this);
    if (PictureBinding* pictures = PictureBinding::current())
        connect(pictures, &PictureBinding::changed, this, &SidebarBanner::sync);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &SidebarBanner::syncPlay);
    hide();
}

double SidebarBanner::headerHeight(double available) {
    if (!std::isfinite(available) || available <= 0) return 120;
    // Takes 22% of the available height, kept within 72 to 120: 400 gives 88, 300 would give 66
    // and is raised to 72, and 600 would give 132 and is cut to 120.
    return std::clamp(0.22 * available, 72.0, 120.0);
}

void SidebarBanner::setServer(const QString& serverId) {
    if (serverId == _serverId) return;
    _serverId = serverId;
    sync();
}

void SidebarBanner::sync() {
    PictureBinding* pictures = PictureBinding::current();
    const QByteArray bytes =
        pictures && !_serverId.isEmpty() ? pictures->serverBanner(_serverId) : QByteArray();
    if (bytes == _bytes) return;
    _bytes = bytes;
    // The QPointer turns null with the delete, so when the new bytes are empty the `if (_image)`
    // checks elsewhere find no image.
    delete _image;
    if (!_bytes.isEmpty()) {
        // An image that cannot be decoded leaves the header its height and an empty box.
        _image = new AnimatedGifImage(_bytes, {.fit = BoxFit::cover, .play = false}, this);
        _image->setObjectName(QStringLiteral("sidebarBannerImage"));
        _image->setGeometry(rect());
        _image->show();
        // A new child is stacked above its older siblings, so the shade, made in the constructor,
        // has to be raised over each new image.
        _shade->raise();
        syncPlay();
    }
    setVisible(shows());
    emit changed();
}

void SidebarBanner::syncPlay() {
    if (_image) _image->setPlay(isActiveWindow());
}

void SidebarBanner::resizeEvent(QResizeEvent*) {
    if (_image) _image->setGeometry(rect());
    _shade->setGeometry(rect());
}

void SidebarBanner::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) syncPlay();
}

}  // namespace tarvex

#include "moc_sidebar_banner.cpp"
