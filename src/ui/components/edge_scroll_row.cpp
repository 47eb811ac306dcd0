/*
 * The row puts a scroll area with hidden bars between two arrows, and the horizontal scroll bar
 * alone holds the position. Arrow presses, the wheel and the animation write to that bar, and its
 * value and range signals lead to sync(), which derives the overflow state, the arrows and the
 * fades from it. Code that scrolls in another way therefore only has to move the bar.
 */
#include "edge_scroll_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>

#include "app/reduce_motion_controller.h"
#include "theme/tarvex_theme.h"
#include "ui/animations/kit_curves.h"
#include "ui/components/kit_icon.h"

namespace tarvex {

namespace {

// A strip at one edge fading from the surface colour to nothing towards the inside.
class EdgeFade : public QWidget {
  public:
    EdgeFade(bool left, QWidget* parent) : QWidget(parent), _left(left) {
        // The strip lies over the items, so without this it would take the clicks meant for
        // whatever is beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor surface = TarvexTheme::of(this).surface;
        // The gradient starts at the outer edge: in a 14-pixel strip it runs from 0 to 14 on the
        // left and from 14 to 0 on the right.
        QLinearGradient gradient(_left ? 0 : width(), 0, _left ? width() : 0, 0);
        gradient.setColorAt(0, surface);
        gradient.setColorAt(1, withAlpha(surface, 0));
        p.fillRect(rect(), gradient);
    }

  private:
    bool _left;
};

}  // namespace

EdgeArrowButton::EdgeArrowButton(bool left, const QString& itemsLabel, QWidget* parent)
    : QWidget(parent), _left(left) {
    setFixedWidth(20);
    setAccessibleName(QStringLiteral("Scroll ") + itemsLabel +
                      (left ? QStringLiteral(" left") : QStringLiteral(" right")));
    // The flag is already false; the call gives the new button its plain cursor.
    setActive(false);
}

void EdgeArrowButton::setActive(bool active) {
    _active = active;
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void EdgeArrowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    // Hover is tracked while the arrow is inert too, so one that becomes active under the pointer
    // is highlighted at the next repaint.
    if (_active && _hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme.surfaceAlt);
        p.drawRoundedRect(QRectF(rect()), theme.radiusSm, theme.radiusSm);
    }
    const QRectF icon(width() / 2.0 - 9, height() / 2.0 - 9, 18, 18);
    paintKitIcon(p, _left ? KitIcon::chevronLeft : KitIcon::chevronRight, icon,
                 _active ? theme.textSecondary : theme.textMuted);
}

void EdgeArrowButton::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}

void EdgeArrowButton::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}

// The press counts on release and only inside the button, so dragging off before letting go
// cancels it.
void EdgeArrowButton::mouseReleaseEvent(QMouseEvent* event) {
    if (_active && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit pressed();
}

EdgeScrollRow::EdgeScrollRow(const QString& itemsLabel, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _leftArrow = new EdgeArrowButton(true, itemsLabel, this);
    _rightArrow = new EdgeArrowButton(false, itemsLabel, this);
    _area = new QScrollArea(this);
    _area->setFrameShape(QFrame::NoFrame);
    // The hidden bars still keep range and value, which everything else here reads.
    _area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content grows to fill the viewport but does not shrink below its minimum width, and that
    // difference becomes the scroll range.
    _area->setWidgetResizable(true);
    _area->viewport()->setAutoFillBackground(false);
    _content = new QWidget();
    _layout = new QBoxLayout(QBoxLayout::LeftToRight, _content);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _area->setWidget(_content);
    // After `setWidget`, which turns the fill on: the row's own background shows through.
    _content->setAutoFillBackground(false);
    row->addWidget(_leftArrow);
    row->addWidget(_area, 1);
    row->addWidget(_rightArrow);
    connect(_leftArrow, &EdgeArrowButton::pressed, this, [this] { nudge(-1); });
    connect(_rightArrow, &EdgeArrowButton::pressed, this, [this] { nudge(1); });
    // The fades belong to the area, not to the content, so they stay at the edges while the items
    // move.
    _leftFade = new EdgeFade(true, _area);
    _rightFade = new EdgeFade(false, _area);

    _nudge = new QVariantAnimation(this);
    _nudge->setEasingCurve(KitCurves::easeOut());
    connect(_nudge, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { _area->horizontalScrollBar()->setValue(value.toInt()); });
    QScrollBar* bar = _area->horizontalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &EdgeScrollRow::sync);
    connect(bar, &QScrollBar::rangeChanged, this, &EdgeScrollRow::sync);
    _area->viewport()->installEventFilter(this);
    _area->installEventFilter(this);
    // No signal has come yet, so this first call sets the arrows and fades to match the initial
    // range.
    sync();
}

int EdgeScrollRow::offset() const {
    return _area->horizontalScrollBar()->value();
}
int EdgeScrollRow::maxOffset() const {
    return _area->horizontalScrollBar()->maximum();
}

void EdgeScrollRow::nudge(int direction) {
    // From offset 150 with a maximum of 200, a step right aims at 270 and is cut to 200. During an
    // animation the start is the position reached so far: a second press at 50 aims at 170.
    const int target = std::clamp(offset() + direction * kStep, 0, std::max(0, maxOffset()));
    // A running animation would otherwise keep writing its own values over the new position.
    _nudge->stop();
    const int duration = ReduceMotionController::duration(kNudgeMs);
    if (duration <= 0 || target == offset()) {
        _area->horizontalScrollBar()->setValue(target);
        return;
    }
    _nudge->setDuration(duration);
    _nudge->setStartValue(offset());
    _nudge->setEndValue(target);
    _nudge->start();
}

void EdgeScrollRow::wheelBy(QPoint angleDelta) {
    if (maxOffset() <= 0) return;
    // Qt's angle deltas point the other way from a scroll offset.
    const int delta = std::abs(angleDelta.x()) > std::abs(angleDelta.y()) ? angleDelta.x() : angleDelta.y();
    _nudge->stop();
    _area->horizontalScrollBar()->setValue(std::clamp(offset() - delta, 0, maxOffset()));
}

void EdgeScrollRow::sync() {
    const int max = maxOffset();
    const int at = offset();
    _overflow = max > 0;
    // One pixel of slack at each end counts as having arrived: with a maximum of 200, left is
    // possible from 2 upwards and right up to 198.
    _canLeft = _overflow && at > 1;
    _canRight = _overflow && at < max - 1;
    // Showing the arrows takes 40 pixels from the area, so the range changes and sync() runs
    // again. Content 500 wide in a row of 490 goes from a maximum of 10 to 50; the second pass
    // finds the same visibility and settles.
    _leftArrow->setVisible(_overflow);
    _rightArrow->setVisible(_overflow);
    _leftArrow->setActive(_canLeft);
    _rightArrow->setActive(_canRight);
    _leftFade->setVisible(_canLeft);
    _rightFade->setVisible(_canRight);
    placeFades();
}

void EdgeScrollRow::placeFades() {
    const QSize size = _area->size();
    _leftFade->setGeometry(0, 0, kFade, size.height());
    _rightFade->setGeometry(size.width() - kFade, 0, kFade, size.height());
    // Raising keeps both strips above the viewport, which is their sibling inside the area.
    _leftFade->raise();
    _rightFade->raise();
}

bool EdgeScrollRow::eventFilter(QObject* watched, QEvent* event) {
    // The wheel is consumed here even when nothing overflows, so the area's own wheel handling
    // does not run.
    if (watched == _area->viewport() && event->type() == QEvent::Wheel) {
        wheelBy(static_cast<QWheelEvent*>(event)->angleDelta());
        return true;
    }
    // A change of height alone leaves the horizontal range as it was, so sync() would not be
    // called to resize the fades.
    if (watched == _area && event->type() == QEvent::Resize) placeFades();
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarvex

#include "moc_edge_scroll_row.cpp"
