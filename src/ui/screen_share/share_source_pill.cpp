/*
 * Builds the source switcher, lays out a grid of tiles and keeps overlay widgets in a corner. The
 * switcher is put together once from its entries and does not follow later changes, so a caller
 * builds a new one when the selection or grid state changes. The grid works out its cells again on
 * each resize and each new set of tiles. Pinned widgets are placed by an event filter on the area
 * they sit over, outside any layout.
 */
#include "share_source_pill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "share_text.h"
#include "theme/tarvex_theme.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tile_rows.h"

namespace tarvex {

QWidget* shareSourcePill(const QList<ShareSourceEntry>& entries, bool gridOn,
                         std::function<void()> toggleGrid, QWidget* parent) {
    const TarvexTheme& theme = TarvexTheme::of(parent);
    auto* bar = new ShareBackdrop(withAlpha(theme.surface, 0.9), {}, parent);
    bar->setObjectName(QStringLiteral("sharerSwitcher"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(4);
    for (const ShareSourceEntry& e : entries) {
        auto* content = new QWidget;
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        // A selected entry differs in three ways: accent icon, semi-bold text in the primary
        // colour, and the muted accent fill set on its pill below.
        line->addWidget(new KitIconView(
            e.icon, e.selected ? &TarvexTheme::accent : &TarvexTheme::textSecondary, 12, content));
        line->addWidget(new TarvexAvatar(
            TarvexAvatar::Options{.peerId = e.avatarId, .size = 18, .name = e.name}, content));
        line->addWidget(
            shareText(e.name, 12, e.selected ? theme.textPrimary : theme.textSecondary, e.selected, content));
        TarvexPressable::Options options;
        options.cornerRadius = theme.radiusSm;
        options.padding = QMargins(6, 3, 6, 3);
        if (e.selected) options.restColor = theme.accentMuted;
        options.semanticLabel = e.semanticLabel;
        options.onTap = e.onTap;
        auto* pill = new TarvexPressable(content, options, bar);
        pill->setObjectName(e.objectName);
        row->addWidget(pill);
    }
    auto* divider = new ShareBackdrop(withAlpha(theme.border, 0.6), {}, bar);
    divider->setFixedSize(1, 18);
    row->addWidget(divider);
    TarvexPressable::Options options;
    options.cornerRadius = theme.radiusSm;
    options.padding = QMargins(6, 3, 6, 3);
    if (gridOn) options.restColor = theme.accentMuted;
    // The label names what a tap will do, not the present state: with the grid on it offers the
    // way out.
    options.semanticLabel =
        gridOn ? QStringLiteral("Exit grid view") : QStringLiteral("Show all sources in a grid");
    options.onTap = std::move(toggleGrid);
    auto* toggle = new TarvexPressable(
        new KitIconView(KitIcon::grid, gridOn ? &TarvexTheme::accent : &TarvexTheme::textSecondary, 14),
        options, bar);
    toggle->setObjectName(QStringLiteral("gridToggle"));
    toggle->setToolTip(gridOn ? QStringLiteral("Exit grid view") : QStringLiteral("Grid view"));
    row->addWidget(toggle);
    return bar;
}

ShareTileGrid::ShareTileGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shareTileGrid"));
}

// Takes over the tiles as children and places them at once. Tiles from an earlier call are dropped
// from the list but not deleted; they stay children of this widget.
void ShareTileGrid::setTiles(QList<QWidget*> tiles, QMargins margins) {
    _tiles = std::move(tiles);
    _margins = margins;
    for (QWidget* t : _tiles) t->setParent(this);
    relayout();
}

void ShareTileGrid::resizeEvent(QResizeEvent*) {
    relayout();
}

void ShareTileGrid::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), TarvexTheme::of(this).background);
}

// The first row is the fullest, so its count sets the cell width for all rows. Five tiles as rows
// of 3 and 2 in an area 300 px wide give cells of 100 px, and the second row starts at (300 - 2 *
// 100) / 2 = 50. Each tile is then inset by 2 px, which leaves 4 px between neighbours. With no
// tiles it returns before dividing by the row count.
void ShareTileGrid::relayout() {
    const QList<int> rows = tileRows(int(_tiles.size()));
    if (rows.isEmpty()) return;
    const QRectF area = QRectF(rect()).marginsRemoved(QMarginsF(_margins));
    const double cellW = area.width() / rows.first();
    const double cellH = area.height() / rows.size();
    int index = 0;
    for (int r = 0; r < rows.size(); ++r) {
        const double left = area.left() + (area.width() - rows[r] * cellW) / 2;
        for (int c = 0; c < rows[r]; ++c, ++index)
            _tiles[index]->setGeometry(QRectF(left + c * cellW, area.top() + r * cellH, cellW, cellH)
                                           .adjusted(2, 2, -2, -2)
                                           .toRect());
    }
}

// The child is placed on the next Resize or Show of the area, not during this call. It should be a
// child of the area, since move() uses the area's own coordinates.
void pinToCorner(QWidget* area, QWidget* child, Qt::Corner corner, int margin) {
    struct Pin : QObject {
        QWidget* area;
        QWidget* child;
        Qt::Corner corner;
        int margin;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize || e->type() == QEvent::Show) {
                // The size has to be settled first, because right and bottom positions are counted
                // back from it: a child 80 px wide in a 400 px area with margin 12 goes to x =
                // 308.
                child->adjustSize();
                const bool right = corner == Qt::TopRightCorner || corner == Qt::BottomRightCorner;
                const bool bottom = corner == Qt::BottomLeftCorner || corner == Qt::BottomRightCorner;
                child->move(right ? area->width() - child->width() - margin : margin,
                            bottom ? area->height() - child->height() - margin : margin);
                child->raise();
            }
            // The event is only observed; the area still handles its own resize and show.
            return false;
        }
    };
    auto* pin = new Pin;
    // The area owns the filter, so both go away together.
    pin->setParent(area);
    pin->area = area;
    pin->child = child;
    pin->corner = corner;
    pin->margin = margin;
    area->installEventFilter(pin);
}

}  // namespace tarvex
