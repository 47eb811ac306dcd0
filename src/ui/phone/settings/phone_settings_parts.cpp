/*
 * Draws and assembles the shared pieces of the phone settings pages. Plain functions nest widgets:
 * a section stacks a heading over its content, and a list puts sections into the scrolling column.
 * The widget classes paint themselves from the theme looked up at paint time, so they store no
 * colours. The eliding label keeps its full text apart from the text shown and cuts it anew on
 * each resize.
 */
#include "ui/phone/settings/phone_settings_parts.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/user_settings/settings_controls.h"

namespace tarvex {

PhoneSettingsCard::PhoneSettingsCard(QWidget* parent) : QWidget(parent) {
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(12, 12, 12, 12);
    _column->setSpacing(8);
}

void paintPhoneBox(QPainter& p, const QRect& rect, const QColor& fill, double radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The border colour comes from the application's theme because no widget is passed in to look
    // one up from.
    p.setPen(QPen(TarvexTheme::applicationTheme().border, 1));
    p.setBrush(fill);
    // The half-pixel inset centres the 1 px pen on whole pixels: a 100 px wide box is outlined
    // from 0.5 to 99.5, so the line fills the outermost pixels and none of it falls outside.
    p.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

void PhoneSettingsCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TarvexTheme& theme = TarvexTheme::of(this);
    paintPhoneBox(p, rect(), theme.surface, theme.radiusMd);
}

PhoneSectionLabel::PhoneSectionLabel(const QString& text, QWidget* parent) : QWidget(parent), _text(text) {
    setObjectName(QStringLiteral("sectionLabel:") + text);
    setAccessibleName(text);
    // Takes whatever width the layout offers, which the two lines fill, at the fixed height of one
    // text line.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QFont PhoneSectionLabel::labelFont() const {
    return TarvexTypography::caption().withWeight(600).withLetterSpacing(1).font();
}

QSize PhoneSectionLabel::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    // The 30 is the 24 px of gaps beside the text plus the 6 px of spare room that paintEvent
    // adds; keep the two in step, or the heading is cut at its own hint.
    return {metrics.horizontalAdvance(_text) + 30, metrics.height()};
}

void PhoneSectionLabel::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setFont(labelFont());
    const QFontMetrics metrics(p.font());
    // A little room over the measured advance: the spaced letters end in a space of their own.
    const int textWidth = std::max(0, std::min(width() - 24, metrics.horizontalAdvance(_text) + 6));
    // At width 300 with an advance of 94, the text gets 100 and each line (300 - 100 - 24) / 2 =
    // 88, so the text starts at 100. At width 100 the text is held to 76 and elided, and the lines
    // vanish.
    const int side = std::max(0, (width() - textWidth - 24) / 2);
    const int middle = height() / 2;
    p.fillRect(QRect(0, middle, side, 1), theme.border);
    p.fillRect(QRect(width() - side, middle, side, 1), theme.border);
    p.setPen(theme.textSecondary);
    p.drawText(QRect(side + 12, 0, textWidth, height()), Qt::AlignCenter,
               metrics.elidedText(_text, Qt::ElideRight, textWidth));
}

QWidget* phoneSettingsSection(const QString& label, QWidget* content) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new PhoneSectionLabel(label));
    column->addWidget(content);
    return box;
}

QWidget* phoneSettingsList(const std::vector<QWidget*>& sections) {
    QWidget* list = settingsCardList(sections);
    // The spacing is changed just when the list really is a scroll area with content; otherwise it
    // is returned as built.
    if (auto* scroll = qobject_cast<QScrollArea*>(list); scroll && scroll->widget())
        scroll->widget()->layout()->setSpacing(24);
    return list;
}

PhoneTileIcon::PhoneTileIcon(KitIcon icon, QWidget* parent) : QWidget(parent), _icon(icon) {
    setFixedSize(36, 36);
}

void PhoneTileIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    fillTint(p, QRectF(rect()), theme.accent, 0.12, theme.radiusMd);
    // Insets of 9 px leave an 18 px icon in the middle of the 36 px square.
    paintKitIcon(p, _icon, QRectF(rect()).adjusted(9, 9, -9, -9), theme.accent);
}

void PhoneElidedLabel::setFullText(const QString& text) {
    _full = text;
    setToolTip(text);
    updateText();
}

QSize PhoneElidedLabel::minimumSizeHint() const {
    // QLabel's own minimum follows its text and would stop a layout from narrowing the label, so
    // the text would never be cut.
    return {1, QLabel::minimumSizeHint().height()};
}

void PhoneElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateText();
}

void PhoneElidedLabel::updateText() {
    // Cutting from `_full` and not from the shown text lets the words come back when the label
    // widens.
    setText(fontMetrics().elidedText(_full, Qt::ElideRight, std::max(1, width())));
}

PhoneElidedLabel* phoneElidedLabel(const QString& text, const TextStyle& style, const ThemeInk& ink) {
    auto* label = new PhoneElidedLabel;
    // The font goes first because setFullText measures the text with it.
    label->setFont(style.font());
    setThemeInk(label, ink);
    label->setFullText(text);
    return label;
}

}  // namespace tarvex

#include "moc_phone_settings_parts.cpp"
