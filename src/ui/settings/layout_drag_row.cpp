/*
 * Makes a row that can be dragged by its handle and dropped on another row to reorder a list. The
 * row filters its handle's mouse events, starts a drag that carries its own index as text, and
 * shows a shadow on itself meanwhile. The row that receives the drop reads the index and reports
 * the pair (from, to) through its callback; neither row moves anything itself.
 */
#include "layout_drag_row.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

namespace tarvex {

namespace {
const char* const kLayoutRowMime = "application/x-tarvex-layout-row";
}  // namespace

LayoutDragRow::LayoutDragRow(int index, std::function<void(int from, int to)> onMove, QWidget* parent)
    : QWidget(parent), _index(index), _onMove(std::move(onMove)) {
    setAcceptDrops(true);
    setObjectName(QStringLiteral("layout-row-") + QString::number(index));
}

QWidget* LayoutDragRow::attachHandle(QWidget* handle) {
    handle->setObjectName(QStringLiteral("drag-handle"));
    handle->setCursor(Qt::OpenHandCursor);
    handle->setToolTip(QStringLiteral("Drag to reorder"));
    // A handle that lets mouse events through would never receive a press, and the event filter
    // would have nothing to see.
    handle->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    handle->installEventFilter(this);
    return handle;
}

void LayoutDragRow::setLifted(bool lifted) {
    if (lifted == _lifted) return;
    _lifted = lifted;
    if (!lifted) {
        // Removing the effect also deletes it, which is why each lift creates a new one.
        setGraphicsEffect(nullptr);
        return;
    }
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setObjectName(QStringLiteral("liftShadow"));
    shadow->setBlurRadius(kLiftBlur);
    shadow->setOffset(0, kLiftDrop);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
}

QPixmap LayoutDragRow::liftedPicture() {
    const QPixmap face = grab();
    const qreal ratio = face.devicePixelRatio();
    const QSizeF side = QSizeF(face.size()) / ratio;
    // The grabbed size is in device pixels, so the margin is scaled too: at ratio 2, a 300 x 40
    // row is 600 x 80 and each margin counts double.
    QPixmap picture(face.size() + QSize(2 * kLiftBlur, 2 * kLiftBlur) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The shadow: rings that fade outwards from under the row, set 2 px down.
    const QRectF under(QPointF(kLiftBlur, kLiftBlur + kLiftDrop), side);
    // Drawn from the widest ring inwards, so the overlapping layers add up and darken towards the
    // row. The innermost ring has strength 1 and alpha 18.
    for (int ring = kLiftBlur; ring >= 0; --ring) {
        const double strength = 1.0 - double(ring) / (kLiftBlur + 1);
        p.setBrush(QColor(0, 0, 0, int(18 * strength)));
        QPainterPath path;
        path.addRoundedRect(under.adjusted(-ring, -ring, ring, ring), 6 + ring, 6 + ring);
        p.drawPath(path);
    }
    p.drawPixmap(QPointF(kLiftBlur, kLiftBlur), face);
    return picture;
}

QLabel* dragHandleLabel() {
    return new QLabel(QStringLiteral("⠿"));
}

bool LayoutDragRow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        _pressAt = static_cast<QMouseEvent*>(event)->position().toPoint();
        _pressed = true;
    } else if (event->type() == QEvent::MouseMove && _pressed) {
        auto* move = static_cast<QMouseEvent*>(event);
        // Small jitter does not start a drag: a move by (3, 0) counts 3 and is ignored, (2, 2)
        // counts 4 and starts it.
        if ((move->position().toPoint() - _pressAt).manhattanLength() >= 4) {
            // Cleared before the drag, because the release that ends it may not reach this filter.
            _pressed = false;
            auto* drag = new QDrag(this);
            auto* mime = new QMimeData();
            mime->setData(QString::fromLatin1(kLayoutRowMime), QByteArray::number(_index));
            drag->setMimeData(mime);
            drag->setPixmap(liftedPicture());
            // Press position in the handle, plus the handle's place in the row, plus the shadow
            // margin: the picture stays under the cursor where it was gripped.
            drag->setHotSpot(_pressAt + static_cast<QWidget*>(watched)->mapTo(this, QPoint()) +
                             QPoint(kLiftBlur, kLiftBlur));
            QPointer<LayoutDragRow> self(this);
            setLifted(true);
            // Blocks in a nested event loop until the drag ends, so the shadow stays on
            // throughout.
            drag->exec(Qt::MoveAction);
            if (self) setLifted(false);
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        _pressed = false;
    }
    return QWidget::eventFilter(watched, event);
}

void LayoutDragRow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(QString::fromLatin1(kLayoutRowMime))) event->acceptProposedAction();
}

void LayoutDragRow::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(QString::fromLatin1(kLayoutRowMime))) event->acceptProposedAction();
}

void LayoutDragRow::dropEvent(QDropEvent* event) {
    bool ok = false;
    const int from = event->mimeData()->data(QString::fromLatin1(kLayoutRowMime)).toInt(&ok);
    // Data that is missing or not a number is ignored, and the drop is not accepted.
    if (!ok) return;
    event->acceptProposedAction();
    // Copied because the timer fires after this handler, when the row may be gone. A row dropped
    // on itself is reported too, with equal indices.
    const int index = _index;
    auto onMove = _onMove;
    // The list is rebuilt by the move; let the drop finish first.
    QTimer::singleShot(0, [onMove, from, index] { onMove(from, index); });
}

}  // namespace tarvex
