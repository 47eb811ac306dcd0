#include "layout_drag_row.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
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
    handle->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    handle->installEventFilter(this);
    return handle;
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
        if ((move->position().toPoint() - _pressAt).manhattanLength() >= 4) {
            _pressed = false;
            auto* drag = new QDrag(this);
            auto* mime = new QMimeData();
            mime->setData(QString::fromLatin1(kLayoutRowMime), QByteArray::number(_index));
            drag->setMimeData(mime);
            drag->setPixmap(grab());
            drag->exec(Qt::MoveAction);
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
    if (!ok) return;
    event->acceptProposedAction();
    const int index = _index;
    auto onMove = _onMove;
    // The list is rebuilt by the move; let the drop finish first.
    QTimer::singleShot(0, [onMove, from, index] { onMove(from, index); });
}

}  // namespace tarvex
