/*
 * Draws a pill-shaped tab button and sorts its presses into two signals. A primary click goes
 * through QAbstractButton and is passed on as tapped only while the chip is not current. The chip
 * does not mark itself current: its owner calls setCurrent, which repaints it. Secondary presses
 * are kept out of the button's own click handling.
 */
#include "picker_chip.h"

#include <QMouseEvent>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"

namespace tarvex {

namespace {

QFont chipFont(bool current) {
    return TarvexTypography::caption().withWeight(current ? 600 : 400).font();
}

}  // namespace

PickerChip::PickerChip(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text + QStringLiteral(" tab"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!_current) emit tapped();
    });
}

void PickerChip::setCurrent(bool current) {
    if (_current == current) return;
    _current = current;
    updateGeometry();
    update();
}

QSize PickerChip::sizeHint() const {
    // Measured in the heavier font of the current tab whatever the state, so a chip keeps its
    // width when it becomes current and its neighbours stay put.
    const QFontMetrics fm(chipFont(true));
    return {fm.horizontalAdvance(text()) + KitScale::ipx(20), fm.height() + KitScale::ipx(8)};
}

void PickerChip::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1-pixel outline on pixel centres and inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    if (_current) {
        p.fillPath(path, withAlpha(theme.accent, 0.15));
        p.setPen(QPen(withAlpha(theme.accent, 0.4), 1));
    } else {
        p.setPen(QPen(theme.border, 1));
    }
    p.drawPath(path);
    p.setFont(chipFont(_current));
    p.setPen(_current ? theme.accentText : theme.textSecondary);
    p.drawText(rect(), Qt::AlignCenter, text());
}

// The secondary button's press is kept here: left to travel up, it reached the window behind the
// picker, which took it for a press outside the card and closed it.
void PickerChip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void PickerChip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        // Letting go outside the chip cancels the click, as with a primary press. The position is
        // sent in global coordinates, so the receiver has to map it for its own use.
        if (rect().contains(event->position().toPoint()))
            emit secondaryClicked(event->globalPosition().toPoint());
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

}  // namespace tarvex

#include "moc_picker_chip.cpp"
