/*
 * Lays out, paints and handles the pointer for a scrolling grid of emoji, emotes and pictures, all
 * drawn by one widget without child widgets. setItems() and resizing run relayout(), which stores
 * positions in content coordinates; painting and hit testing subtract or add the scroll offset.
 * There are two layouts: rows of square cells found through `_tops`, and masonry, where each cell
 * has its own box in `_boxes`. Hover and press are kept as item and column indices, so they hold
 * only for the current item list.
 */
#include "emoji_grid_view.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

#include "emote_thumbs.h"
#include "masonry_layout.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/text/message_tokens.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_menu.h"

namespace tarvex {

namespace {

constexpr int kLongPressMs = 500;
constexpr double kStarCircle = 24;
constexpr double kStarSide = 16;
constexpr double kStarInset = 2;

// 8 above the text and 4 below it; paintEvent() uses the same 8 to place the text, so the two must
// change together.
int headerHeight() {
    const TextStyle& caption = TarvexTypography::caption();
    return int(KitScale::px(8) + caption.lineBox() + KitScale::px(4));
}

}  // namespace

// Cuts the cells into runs of `columns`: 20 cells in 8 columns give rows of 8, 8 and 4. `columns`
// must be above zero, or the loop would not advance.
QList<GridItem> gridRows(const QList<GridCell>& cells, int columns, bool removable) {
    QList<GridItem> rows;
    for (qsizetype i = 0; i < cells.size(); i += columns) {
        GridItem row;
        row.cells = cells.mid(i, columns);
        row.removable = removable;
        rows.append(std::move(row));
    }
    return rows;
}

// A query gives plain rows of matches without headers or recents; without one, the recents come
// first and then each group under its header. The rows hold 8 cells whatever the view's own column
// option says, and that option sets the cell width, so the two have to agree.
QList<GridItem> emojiGridItems(const EmojiCatalog& catalog, const QString& query,
                               const QStringList& recents) {
    const auto cellsOf = [](const QList<UnicodeEmoji>& entries) {
        QList<GridCell> cells;
        cells.reserve(entries.size());
        for (const UnicodeEmoji& e : entries) cells.append(GridCell{e, e.name});
        return cells;
    };
    if (!query.isEmpty()) return gridRows(cellsOf(catalog.search(query)), 8);
    QList<GridItem> items;
    if (!recents.isEmpty()) {
        QList<GridCell> cells;
        for (const QString& text : recents) {
            // A recent is either an emote token, named and shown as ":name:", or a plain emoji,
            // whose name stays empty and whose tooltip is the emoji itself.
            const auto emote = parseEmoteToken(text);
            cells.append(GridCell{UnicodeEmoji{text, emote ? emote->first : QString()},
                                  emote ? QStringLiteral(":%1:").arg(emote->first) : text});
        }
        items.append(GridItem{QStringLiteral("Recently used"), {}, false});
        // Recents are the only rows marked removable here, which is what lets a long press or
        // right click open a menu on them.
        items += gridRows(cells, 8, true);
    }
    for (const EmojiGroup& group : catalog.groups()) {
        items.append(GridItem{group.name, {}, false});
        items += gridRows(cellsOf(group.entries), 8);
    }
    return items;
}

EmojiGridView::EmojiGridView(Options options, EmoteThumbs* thumbs, QWidget* parent)
    : QAbstractScrollArea(parent), _options(std::move(options)), _thumbs(thumbs) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    _longPress.setSingleShot(true);
    _longPress.setInterval(kLongPressMs);
    connect(&_longPress, &QTimer::timeout, this, [this] {
        if (!_pressed) return;
        const auto [item, column] = *_pressed;
        // The press may have landed on a row without removal; then the flag below stays false and
        // the release still counts as a tap.
        if (item >= _items.size() || !_items[item].removable) return;
        // Tells the coming release that this press is used up, so opening the menu does not also
        // select the cell.
        _longPressFired = true;
        openRemoveMenu(item, column, _pressGlobal);
    });
    if (_thumbs) connect(_thumbs, &EmoteThumbs::updated, viewport(), qOverload<>(&QWidget::update));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

void EmojiGridView::setItems(QList<GridItem> items) {
    // An equal list leaves the scroll position, hover and any press in progress as they are.
    if (items == _items) return;
    _items = std::move(items);
    // Both hold indices into the old list and could point at another cell, or past the end, in the
    // new one.
    _hover.reset();
    _pressed.reset();
    verticalScrollBar()->setValue(0);
    relayout();
}

void EmojiGridView::setEmptyText(const QString& text) {
    _options.emptyText = text;
    viewport()->update();
}

// What is left of the width after both insets and the gaps between columns, shared evenly. At
// scale 1, a width of 328 with inset 8, gap 4 and 8 columns gives (328 - 16 - 28) / 8 = 35.5. The
// floor of 1 keeps a very narrow view from producing zero or negative sides.
double EmojiGridView::cellSide() const {
    const double inset = KitScale::px(_options.inset), gap = KitScale::px(_options.gap);
    const double usable = viewport()->width() - 2 * inset - gap * (_options.columns - 1);
    return std::max(1.0, usable / _options.columns);
}

int EmojiGridView::itemHeight(const GridItem& item) const {
    if (!item.header.isEmpty()) return headerHeight();
    // The gap below the row is part of its height, so cellAt() has to tell the two apart. Rounding
    // up keeps fractional cells from overlapping the next row.
    return int(std::ceil(cellSide() + KitScale::px(_options.gap)));
}

// Must run after every change of items or width, since painting and hit testing index `_tops`, and
// in masonry `_boxes`, in step with `_items`.
void EmojiGridView::relayout() {
    _tops.resize(_items.size());
    _boxes.clear();
    if (_options.masonry) {
        // The masonry layout takes one flat list, so the cells of all items are strung together in
        // order and the resulting boxes are cut back per item below.
        QList<QSize> sizes;
        for (const GridItem& item : _items)
            for (const GridCell& cell : item.cells) sizes.append(QSize(cell.w, cell.h));
        const MasonryLayout layout = masonryLayout(sizes, viewport()->width(), KitScale::px(_options.inset),
                                                   KitScale::px(_options.gap));
        // Start of the current item's boxes in the flat result: items of 3 and 2 cells take boxes
        // 0 to 2 and 3 to 4.
        qsizetype at = 0;
        for (qsizetype i = 0; i < _items.size(); ++i) {
            _boxes.append(layout.cells.mid(at, _items[i].cells.size()));
            at += _items[i].cells.size();
            _tops[i] = _boxes[i].isEmpty() ? 0 : int(_boxes[i].front().top());
        }
        _contentHeight = int(std::ceil(layout.height));
    } else {
        int y = int(KitScale::px(_options.inset));
        for (qsizetype i = 0; i < _items.size(); ++i) {
            // Tops grow from item to item, the order that the binary search in firstItemAt()
            // relies on.
            _tops[i] = y;
            y += itemHeight(_items[i]);
        }
        _contentHeight = y + int(KitScale::px(_options.inset));
    }
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(int(cellSide()));
    // Zero when everything fits. The scroll bar pulls its value into the new range, so shorter
    // content can't leave the view scrolled past its end.
    verticalScrollBar()->setRange(0, std::max(0, _contentHeight - viewport()->height()));
    viewport()->update();
}

void EmojiGridView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// The last item starting at or above `y`: with tops 8, 40 and 80, a `y` of 50 gives item 1. Values
// above the first top give 0, and so does an empty list, so callers still check the index.
int EmojiGridView::firstItemAt(int y) const {
    const auto it = std::upper_bound(_tops.begin(), _tops.end(), y);
    return std::max(0, int(it - _tops.begin()) - 1);
}

// The cell's box in viewport coordinates, with the scroll offset taken off. It is null for an item
// out of range, but in the row layout the column is not checked.
QRect EmojiGridView::cellRect(int item, int column) const {
    if (item < 0 || item >= _items.size()) return {};
    if (_options.masonry) {
        if (column < 0 || column >= _boxes[item].size()) return {};
        return _boxes[item][column].translated(0, -verticalScrollBar()->value()).toAlignedRect();
    }
    const double side = cellSide(), gap = KitScale::px(_options.gap), inset = KitScale::px(_options.inset);
    const int top = _tops[item] - verticalScrollBar()->value();
    return QRectF(inset + column * (side + gap), top, side, side).toAlignedRect();
}

std::optional<std::pair<int, int>> EmojiGridView::cellAt(QPoint pos) const {
    if (_items.isEmpty()) return std::nullopt;
    if (_options.masonry) {
        // The boxes are stored unscrolled, so the pointer is moved into content coordinates
        // instead of moving every box.
        const QPointF at(pos.x(), pos.y() + verticalScrollBar()->value());
        for (int i = 0; i < _boxes.size(); ++i)
            for (int c = 0; c < _boxes[i].size(); ++c)
                if (_boxes[i][c].contains(at)) return std::pair{i, c};
        return std::nullopt;
    }
    const int y = pos.y() + verticalScrollBar()->value();
    const int item = firstItemAt(y);
    // Headers take up an item of their own but have no cells to hit.
    if (item >= _items.size() || !_items[item].header.isEmpty()) return std::nullopt;
    const double side = cellSide(), gap = KitScale::px(_options.gap), inset = KitScale::px(_options.inset);
    const double x = pos.x() - inset;
    if (x < 0 || y - _tops[item] > side) return std::nullopt;
    // Column and gap are counted as one step, and the remainder then tells whether the point is on
    // the cell. With side 36 and gap 4, an x of 78 falls in column 1 with a remainder of 38, which
    // is in the gap and hits nothing.
    const int column = int(x / (side + gap));
    if (column >= _items[item].cells.size() || x - column * (side + gap) > side) return std::nullopt;
    return std::pair{item, column};
}

void EmojiGridView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const TarvexTheme& theme = TarvexTheme::of(this);
    _paintedRows = 0;
    if (_items.isEmpty()) {
        p.setFont(TarvexTypography::caption().font());
        p.setPen(theme.textMuted);
        const int inset = int(KitScale::px(12));
        p.drawText(viewport()->rect().adjusted(inset, inset, -inset, -inset),
                   Qt::AlignCenter | Qt::TextWordWrap, _options.emptyText);
        return;
    }
    const int scroll = verticalScrollBar()->value();
    const int bottom = scroll + viewport()->height();
    // Built once per paint and reused by paintCell() for every emoji cell.
    _emojiFont = pickerEmojiFont(_options.emojiSize);
    if (_options.masonry) {
        // Columns are not rows: every cell whose box meets the viewport is painted.
        const int height = viewport()->height();
        for (int i = 0; i < _boxes.size(); ++i) {
            bool painted = false;
            for (int c = 0; c < _boxes[i].size(); ++c) {
                const QRectF& box = _boxes[i][c];
                if (box.bottom() < scroll || box.top() > bottom) {
                    // Cells outside the viewport but less than one viewport height away are
                    // reported, so their pictures can be prepared early. With height 400 and
                    // scroll 1000, that is the band from 600 to 1800.
                    if (_onNear && box.bottom() > scroll - height && box.top() < scroll + 2 * height)
                        _onNear(_items[i].cells[c]);
                    continue;
                }
                paintCell(p, i, c, cellRect(i, c));
                painted = true;
            }
            if (painted) ++_paintedRows;
        }
        return;
    }
    const QFont headerFont = TarvexTypography::caption().withWeight(600).font();
    // Starts at the row crossing the upper edge and stops at the first one below the viewport, so
    // the cost follows the visible rows and not the size of the catalogue.
    for (int i = firstItemAt(scroll); i < _items.size() && _tops[i] < bottom; ++i) {
        const GridItem& item = _items[i];
        if (!item.header.isEmpty()) {
            p.setFont(headerFont);
            p.setPen(theme.textMuted);
            const QRectF box(KitScale::px(_options.inset + 2), _tops[i] - scroll + KitScale::px(8),
                             viewport()->width(), TarvexTypography::caption().lineBox());
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, item.header);
            continue;
        }
        ++_paintedRows;
        for (int c = 0; c < item.cells.size(); ++c) paintCell(p, i, c, cellRect(i, c));
    }
}

// The kind of cell is settled by the first match: an emote token, then a keyed picture if a
// picture source is set, then a bare name, and last a plain emoji. The hover background lies
// beneath all of them.
void EmojiGridView::paintCell(QPainter& p, int i, int c, QRect box) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    const QFont fallbackFont = TarvexTypography::caption().font();
    if (_hover && *_hover == std::pair{i, c}) {
        QPainterPath path;
        path.addRoundedRect(box, KitScale::px(theme.radiusSm), KitScale::px(theme.radiusSm));
        p.fillPath(path, withAlpha(theme.textPrimary, 0.08));
    }
    const GridCell& cell = _items[i].cells[c];
    if (const auto emote = parseEmoteToken(cell.entry.emoji)) {
        const QImage image = _thumbs ? _thumbs->image(emote->second) : QImage();
        const double side = KitScale::px(_options.emoteSize);
        // Until the thumbnail is there, the emote's name stands in for it; the thumbs' update
        // signal repaints the viewport later.
        if (!image.isNull()) {
            QSizeF size = QSizeF(image.size()).scaled(side, side, Qt::KeepAspectRatio);
            QRectF target(QPointF(), size);
            target.moveCenter(QRectF(box).center());
            p.drawImage(target, image);
        } else {
            p.setFont(fallbackFont);
            p.setPen(theme.textMuted);
            p.drawText(box, Qt::AlignCenter | Qt::TextWrapAnywhere, QStringLiteral(":%1:").arg(emote->first));
        }
        return;
    }
    if (_imageOf && !cell.key.isEmpty()) {
        const double dpr = devicePixelRatioF();
        // Asked for in device pixels, so a box of 100 by 100 at a ratio of 2 requests 200 by 200
        // and stays sharp.
        const QImage image = _imageOf(cell, (QSizeF(box.size()) * dpr).toSize());
        if (!image.isNull()) {
            p.save();
            QPainterPath clip;
            clip.addRoundedRect(box, KitScale::px(theme.radiusSm), KitScale::px(theme.radiusSm));
            // A covering image is scaled past the box on one side, and would spill over its
            // neighbours without the clip.
            p.setClipPath(clip);
            const QSizeF size = QSizeF(image.size())
                                    .scaled(box.size(), _options.coverImages ? Qt::KeepAspectRatioByExpanding
                                                                             : Qt::KeepAspectRatio);
            QRectF target(QPointF(), size);
            target.moveCenter(QRectF(box).center());
            p.drawImage(target, image);
            p.restore();
        } else {
            QPainterPath path;
            path.addRoundedRect(box, KitScale::px(theme.radiusSm), KitScale::px(theme.radiusSm));
            p.fillPath(path, theme.surfaceAlt);
        }
        paintStar(p, i, c, box);
        // Drawn after the star, so the veil of a busy cell dims that as well.
        if (cell.key == _busyKey) {
            p.fillRect(box, QColor(0, 0, 0, 115));
            p.setPen(Qt::white);
            p.setFont(fallbackFont);
            p.drawText(box, Qt::AlignCenter, QStringLiteral("…"));
        }
        return;
    }
    if (cell.entry.emoji.isEmpty()) {
        // A catalogue entry known only by its name.
        p.setFont(fallbackFont);
        p.setPen(theme.textSecondary);
        p.drawText(box, Qt::AlignCenter | Qt::TextWrapAnywhere, cell.entry.name);
        return;
    }
    p.setFont(_emojiFont);
    p.setPen(theme.textPrimary);
    p.drawText(box, Qt::AlignCenter, cell.entry.emoji);
}

QRect EmojiGridView::starRect(int item, int column) const {
    const QRect box = cellRect(item, column);
    if (box.isNull()) return {};
    const double side = KitScale::px(kStarCircle), inset = KitScale::px(kStarInset);
    // QRect::right() is the last pixel inside the box, hence the 1 added. At scale 1, a box from 0
    // with width 100 puts the circle's left edge at 100 - 2 - 24 = 74.
    return QRectF(box.right() + 1 - inset - side, box.top() + inset, side, side).toAlignedRect();
}

void EmojiGridView::paintStar(QPainter& p, int i, int c, QRect) {
    if (!_favouriteOf) return;
    const bool favourite = _favouriteOf(_items[i].cells[c]);
    // Favourites always show their star, other cells only under the pointer; mouseReleaseEvent()
    // uses the same condition, so a hidden star can't be tapped.
    if (!favourite && _hover != std::pair{i, c}) return;
    const TarvexTheme& theme = TarvexTheme::of(this);
    const QRectF circle = starRect(i, c);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 115));
    p.drawEllipse(circle);
    // Five points on a 24-unit square, scaled into the star's box.
    static const QPointF points[] = {{12, 3},    {14.8, 8.8}, {21, 9.6}, {16.5, 14}, {17.6, 20.3},
                                     {12, 17.3}, {6.4, 20.3}, {7.5, 14}, {3, 9.6},   {9.2, 8.8}};
    const double side = KitScale::px(kStarSide);
    const QPointF origin = circle.center() - QPointF(side / 2, side / 2);
    QPolygonF star;
    // With a side of 16, the top point (12, 3) lands at (8, 2) from the origin.
    for (const QPointF& at : points) star << origin + at * (side / 24);
    if (favourite) {
        p.setBrush(theme.accent);
        p.setPen(QPen(theme.accent, 1));
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    p.drawPolygon(star);
    p.restore();
}

std::optional<GridCell> EmojiGridView::hoveredCell() const {
    // The indices are checked against the current items before use, so a stale hover gives no
    // cell.
    if (!_hover || _hover->first >= _items.size() || _hover->second >= _items[_hover->first].cells.size())
        return std::nullopt;
    return _items[_hover->first].cells[_hover->second];
}

void EmojiGridView::mouseMoveEvent(QMouseEvent* event) {
    const auto at = cellAt(event->position().toPoint());
    if (at != _hover) {
        _hover = at;
        viewport()->setCursor(at ? Qt::PointingHandCursor : Qt::ArrowCursor);
        viewport()->update();
    }
    // Moving off the cell ends the long press for good, but `_pressed` stays, so coming back and
    // releasing there is still a tap.
    if (_pressed && at != _pressed) _longPress.stop();
}

void EmojiGridView::leaveEvent(QEvent* event) {
    _hover.reset();
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

void EmojiGridView::mousePressEvent(QMouseEvent* event) {
    // Recorded for any button, since the release compares against it for right clicks too; the
    // timer starts for the left button alone.
    _pressed = cellAt(event->position().toPoint());
    _pressGlobal = event->globalPosition().toPoint();
    _longPressFired = false;
    if (_pressed && event->button() == Qt::LeftButton) _longPress.start();
}

void EmojiGridView::mouseReleaseEvent(QMouseEvent* event) {
    _longPress.stop();
    const auto at = cellAt(event->position().toPoint());
    // Copied and cleared before any callback runs, so each path below leaves no press behind.
    const auto pressed = _pressed;
    _pressed.reset();
    // Press and release must meet on the same cell, and a press that already opened the menu does
    // nothing more.
    if (!at || at != pressed || _longPressFired) return;
    const auto [item, column] = *at;
    if (event->button() == Qt::RightButton) {
        if (_items[item].removable) openRemoveMenu(item, column, event->globalPosition().toPoint());
        return;
    }
    // A copy, because a callback may replace the items and a reference into them would then
    // dangle.
    const GridCell cell = _items[item].cells[column];
    // Tested before selection, as the star lies inside the cell and a tap on it must not also
    // select.
    if (event->button() == Qt::LeftButton && _onStar &&
        starRect(item, column).contains(event->position().toPoint()) &&
        (_favouriteOf(cell) || _hover == at)) {
        _onStar(cell);
        viewport()->update();
        return;
    }
    // While a busy key is set no cell can be selected, not just the busy one; stars and menus
    // still work.
    if (event->button() != Qt::LeftButton || !_onSelect || !_busyKey.isEmpty()) return;
    _onSelect(cell);
}

bool EmojiGridView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto at = cellAt(help->pos())) {
            QToolTip::showText(help->globalPos(), _items[at->first].cells[at->second].tooltip, viewport());
        } else {
            QToolTip::hideText();
        }
        // Marks the event as handled, so no further tooltip processing replaces the cell's text.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// An empty key ends the busy state and lets selections through again.
void EmojiGridView::setBusyKey(const QString& key) {
    _busyKey = key;
    viewport()->update();
}

void EmojiGridView::openRemoveMenu(int item, int column, QPoint globalPos) {
    const GridCell cell = _items[item].cells[column];
    // A menu source, when set, replaces the built-in remove menu altogether, and an empty list
    // from it means that no menu opens.
    if (_menuFor) {
        QList<TarvexMenuEntry> entries = _menuFor(cell);
        if (entries.isEmpty()) return;
        showTarvexMenu(
            QPointF(overlayPositionOf(this, globalPos)), [entries] { return entries; }, this);
        return;
    }
    const auto emote = parseEmoteToken(cell.entry.emoji);
    const QString title = emote ? QStringLiteral(":%1:").arg(emote->first) : cell.entry.emoji;
    // The menu's callbacks can run after the view is gone, so they hold a guarded pointer and
    // their own copies of cell, title and label.
    QPointer<EmojiGridView> self(this);
    const QString label = _options.removeLabel;
    showTarvexMenu(
        QPointF(overlayPositionOf(this, globalPos)),
        [self, cell, title, label] {
            QList<TarvexMenuEntry> entries;
            entries.append(TarvexMenuSection{title});
            TarvexMenuItem remove;
            remove.icon = KitIcon::trash;
            remove.label = label;
            remove.danger = true;
            remove.action = [self, cell] {
                if (self && self->_onRemove) self->_onRemove(cell);
            };
            entries.append(remove);
            return entries;
        },
        this);
}

}  // namespace tarvex

#include "moc_emoji_grid_view.cpp"
