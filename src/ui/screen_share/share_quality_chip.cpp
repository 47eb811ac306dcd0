/*
 * Draws a rounded chip whose text follows the size of the received video. Each valueChanged from
 * the renderer runs refresh(), which takes the text from receivedLabel(), hides the chip when that
 * is empty and asks for a new size and a repaint. Without a renderer the sender's label is shown
 * as it stands.
 */
#include "share_quality_chip.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include "binding/video/rtc_video_renderer.h"
#include "theme/tarvex_theme.h"

namespace tarvex {

ShareQualityChip::ShareQualityChip(media::RTCVideoRenderer* renderer, std::optional<QString> label,
                                   QWidget* parent)
    : QWidget(parent), _renderer(renderer), _label(std::move(label)) {
    setObjectName(QStringLiteral("shareQualityChip"));
    if (renderer) connect(renderer, &media::RTCVideoRenderer::valueChanged, this, &ShareQualityChip::refresh);
    refresh();
}

// Portrait and landscape read the same: 1280x720 or 720x1280 with the label "1080p60" gives
// "720p60". A label that does not end in p and digits, or no label, gives just "720p".
QString ShareQualityChip::receivedLabel(int width, int height, const std::optional<QString>& label) {
    if (width < 1 || height < 1) return label.value_or(QString());
    const int shortSide = std::min(width, height);
    static const QRegularExpression kRate(QStringLiteral("p(\\d+)$"));
    const auto match = label ? kRate.match(*label) : QRegularExpressionMatch();
    if (match.hasMatch()) return QString::number(shortSide) + QLatin1Char('p') + match.captured(1);
    return QString::number(shortSide) + QLatin1Char('p');
}

void ShareQualityChip::refresh() {
    // The QPointer turns null once the renderer is destroyed, and the chip then falls back to the
    // label.
    if (_renderer) {
        const auto value = _renderer->value();
        _text = receivedLabel(int(value->width), int(value->height), _label);
    } else {
        _text = _label.value_or(QString());
    }
    setVisible(!_text.isEmpty());
    updateGeometry();
    adjustSize();
    update();
}

// The font has to match the one in paintEvent(), or the text no longer fits. The extra 16 and 8
// leave 8 px at each side and 4 px above and below.
QSize ShareQualityChip::sizeHint() const {
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    return QSize(metrics.horizontalAdvance(_text) + 16, metrics.height() + 8);
}

void ShareQualityChip::paintEvent(QPaintEvent*) {
    if (_text.isEmpty()) return;
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = theme.surface;
    fill.setAlphaF(0.85);
    QPainterPath path;
    // The half-pixel inset puts the 1 px border on pixel centres, so it stays sharp and is not cut
    // off at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radiusSm, theme.radiusSm);
    p.fillPath(path, fill);
    p.setPen(QPen(theme.border, 1));
    p.drawPath(path);
    QFont font = p.font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(theme.textSecondary);
    p.drawText(rect(), Qt::AlignCenter, _text);
}

}  // namespace tarvex

#include "moc_share_quality_chip.cpp"
