#include "peer_banner.h"

#include <QLinearGradient>
#include <QPainter>

#include "core/providers/app_state.h"
#include "theme/color_from_id.h"

namespace tarvex {

PeerBanner::PeerBanner(AppState& state, const QString& peerId, int height, QWidget* parent)
    : QWidget(parent), _color(bannerColorFromId(peerId)) {
    setFixedHeight(height);
    BannerValue& banner = state.bannerProvider()(peerId.toStdString());
    banner.observe(this, [this](const AsyncValue<std::optional<wire::Bytes>>& value) {
        QImage image;
        if (value.value && *value.value && !(*value.value)->empty()) {
            const wire::Bytes& bytes = **value.value;
            // Decoded under the image reader's allocation limit; a picture that does not decode
            // leaves the gradient.
            image.loadFromData(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<qsizetype>(bytes.size())));
        }
        _image = image;
        update();
    });
}

void PeerBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!_image.isNull()) {
        const QSize scaled = _image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRect((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                          scaled.height()),
                    _image);
        return;
    }
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    QColor faded = _color;
    faded.setAlphaF(0.7);
    gradient.setColorAt(0, _color);
    gradient.setColorAt(1, faded);
    p.fillRect(rect(), gradient);
}

}  // namespace tarvex
