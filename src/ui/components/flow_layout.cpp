/*
 * One routine, arrange(), both measures and places: heightForWidth() runs it without applying to
 * learn the height, and setGeometry() runs it again to move the items. Sharing it keeps the
 * reported height and the actual wrapping in step. The layout owns its items until takeAt() hands
 * them out.
 */
#include "flow_layout.h"

#include <QWidget>

namespace tarvex {

FlowLayout::FlowLayout(QWidget* parent, int h, int v, Qt::Alignment rowAlignment)
    : QLayout(parent), _hSpacing(h), _vSpacing(v), _rowAlignment(rowAlignment) {
    setContentsMargins(0, 0, 0, 0);
}

// takeAt() returns null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    _items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= _items.size()) return nullptr;
    return _items.takeAt(index);
}

// Each item may end up on a row of its own, so the widest and the tallest single item set the
// minimum.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
    return size;
}

// The preferred size is that of all items side by side on one row.
QSize FlowLayout::sizeHint() const {
    int w = 0, h = 0;
    for (const QLayoutItem* item : _items) {
        if (w > 0) w += _hSpacing;
        w += item->sizeHint().width();
        h = std::max(h, item->sizeHint().height());
    }
    return QSize(w, h);
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    // Split into rows first, so each row can be aligned as a whole.
    QList<QList<QLayoutItem*>> rows(1);
    int x = 0;
    for (QLayoutItem* item : _items) {
        const int w = item->sizeHint().width();
        // With a width of 100, a spacing of 10 and items of 40, two fit (90) and the third would
        // need 140, so it wraps. An item wider than the whole rectangle still gets placed, because
        // the first of a row is not tested.
        if (x > 0 && x + _hSpacing + w > rect.width()) {
            rows.append(QList<QLayoutItem*>());
            x = 0;
        }
        x += (x > 0 ? _hSpacing : 0) + w;
        rows.last().append(item);
    }
    int total = 0;
    for (const auto& row : rows) {
        int rowH = 0;
        for (QLayoutItem* item : row) rowH = std::max(rowH, item->sizeHint().height());
        total += (total > 0 ? _vSpacing : 0) + rowH;
    }
    // Rows centred as a block when asked and when they leave height over.
    int y = rect.y();
    if (_rowAlignment & Qt::AlignVCenter && rect.height() > total) y += (rect.height() - total) / 2;
    for (const auto& row : rows) {
        int rowW = 0, rowH = 0;
        for (QLayoutItem* item : row) {
            rowW += (rowW > 0 ? _hSpacing : 0) + item->sizeHint().width();
            rowH = std::max(rowH, item->sizeHint().height());
        }
        int cx = rect.x();
        // QRect::right() is one less than x plus width, hence the added 1. A row of 90 in a width
        // of 100 starts at 10 when right-aligned and at 5 when centred.
        if (_rowAlignment & Qt::AlignRight)
            cx = rect.right() + 1 - rowW;
        else if (_rowAlignment & Qt::AlignHCenter)
            cx = rect.x() + std::max(0, (rect.width() - rowW) / 2);
        if (apply) {
            for (QLayoutItem* item : row) {
                item->setGeometry(QRect(QPoint(cx, y), item->sizeHint()));
                cx += item->sizeHint().width() + _hSpacing;
            }
        }
        y += rowH + _vSpacing;
    }
    return total;
}

}  // namespace tarvex
