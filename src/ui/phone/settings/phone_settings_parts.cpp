#include "ui/phone/settings/phone_settings_parts.h"

#include <QPainter>
#include <QVBoxLayout>
#include "theme/tarvex_theme.h"

namespace tarvex {

PhoneSettingsCard::PhoneSettingsCard(QWidget* parent) : QWidget(parent) {
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(12, 12, 12, 12);
    _column->setSpacing(8);
}

void PhoneSettingsCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    p.setPen(QPen(theme.border, 1));
    p.setBrush(theme.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radiusMd, theme.radiusMd);
}

PhoneTileIcon::PhoneTileIcon(KitIcon icon, QWidget* parent) : QWidget(parent), _icon(icon) {
    setFixedSize(36, 36);
}

void PhoneTileIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    fillTint(p, QRectF(rect()), theme.accent, 0.12, theme.radiusMd);
    paintKitIcon(p, _icon, QRectF(rect()).adjusted(9, 9, -9, -9), theme.accent);
}

void PhoneElidedLabel::setFullText(const QString& text) {
    _full = text;
    setToolTip(text);
    updateText();
}

QSize PhoneElidedLabel::minimumSizeHint() const {
    return {1, QLabel::minimumSizeHint().height()};
}

void PhoneElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateText();
}

void PhoneElidedLabel::updateText() {
    setText(fontMetrics().elidedText(_full, Qt::ElideRight, std::max(1, width())));
}

PhoneElidedLabel* phoneElidedLabel(const QString& text, const TextStyle& style, const QColor& color) {
    auto* label = new PhoneElidedLabel;
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setFullText(text);
    return label;
}

}  // namespace tarvex
