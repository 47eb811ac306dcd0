#pragma once
// The picker grids: section headers and rows of square cells, painted for the visible rows only,
// so a catalogue of thousands of emoji opens and scrolls without a widget per cell. A cell shows
// an emoji in the emoji font, or a custom emote's picture (its ":name:" while the picture is
// missing). Cells of rows marked removable open a one-entry context menu on a secondary click or
// a long press.

#include <QAbstractScrollArea>
#include <QRectF>
#include <QImage>
#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QTimer>
#include <functional>
#include <optional>

#include "emoji_catalog.h"
#include "ui/components/tarvex_menu_entry.h"

namespace tarvex {

class EmoteThumbs;

struct GridCell {
    UnicodeEmoji entry;  // the emoji, or an emote token "[e:name:hash]" with the emote's name
    QString tooltip;
    QString key;  // stickers and GIFs: the media hash or the catalogue id
    int w = 0, h = 0;
    bool operator==(const GridCell&) const = default;
};

struct GridItem {
    QString header;  // a header item when not empty
    QList<GridCell> cells;
    bool removable = false;
    bool operator==(const GridItem&) const = default;
};

// Cuts cells into rows of `columns`, the last row holding the rest.
QList<GridItem> gridRows(const QList<GridCell>& cells, int columns, bool removable = false);
// The Emoji tab: the search matches as rows, or, for an empty query, "Recently used" (when there
// are recents) followed by every catalogue group.
QList<GridItem> emojiGridItems(const EmojiCatalog& catalog, const QString& query, const QStringList& recents);

class EmojiGridView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    struct Options {
        int columns = 8;
        double gap = 0;            // between cells, logical pixels
        double inset = 0;          // around the grid
        double emojiSize = 21;     // font pixel size of emoji
        double emoteSize = 22;     // side of emote pictures
        QString emptyText;         // shown centred when there are no items
        QString removeLabel;       // the context-menu action of removable cells
        bool coverImages = false;  // pictures fill their cell instead of being contained
        // Two columns of cells as tall as their pictures (GridCell::w and h), each under the
        // shorter column; `columns` is then 2.
        bool masonry = false;
    };

    explicit EmojiGridView(Options options, EmoteThumbs* thumbs = nullptr, QWidget* parent = nullptr);

    void setItems(QList<GridItem> items);
    const QList<GridItem>& items() const { return _items; }
    void setEmptyText(const QString& text);
    const QString& emptyText() const { return _options.emptyText; }

    // A tap on a cell; a remove chosen from the context menu of a removable cell.
    void setOnSelect(std::function<void(const GridCell&)> onSelect) { _onSelect = std::move(onSelect); }
    void setOnRemove(std::function<void(const GridCell&)> onRemove) { _onRemove = std::move(onRemove); }
    // The context menu of a removable cell, in place of the one remove action; no entries, no menu.
    void setMenuFor(std::function<QList<TarvexMenuEntry>(const GridCell&)> menuFor) {
        _menuFor = std::move(menuFor);
    }
    // The picture of a cell that is not an emoji or emote (stickers, GIFs); null while missing.
    void setImageOf(std::function<QImage(const GridCell&, QSize)> imageOf) { _imageOf = std::move(imageOf); }
    // Cells that ignore taps (a pick is running); `busyKey` shows a dimmed cell.
    void setBusyKey(const QString& key);
    // Picture cells with a star in their top-right corner, filled for a favourite and shown on
    // hover for the others; a tap on it runs `onStar` instead of the pick, also while one runs.
    void setStars(std::function<bool(const GridCell&)> favouriteOf,
                  std::function<void(const GridCell&)> onStar) {
        _favouriteOf = std::move(favouriteOf);
        _onStar = std::move(onStar);
    }
    // Masonry only: called at each paint for the cells from one viewport above to two below that
    // are not on screen, so their pictures load before they scroll in.
    void setOnNear(std::function<void(const GridCell&)> onNear) { _onNear = std::move(onNear); }
    // The cell under the pointer, none while the pointer is elsewhere.
    std::optional<GridCell> hoveredCell() const;

    // Geometry in viewport coordinates, for tests and benchmarks.
    QRect cellRect(int item, int column) const;
    // The star's box of a picture cell (see `setStars`), in viewport coordinates.
    QRect starRect(int item, int column) const;
    std::optional<std::pair<int, int>> cellAt(QPoint viewportPos) const;
    int contentHeight() const { return _contentHeight; }
    // Rows painted by the last paint, a measure of the lazy layout.
    int paintedRows() const { return _paintedRows; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void relayout();
    double cellSide() const;
    int itemHeight(const GridItem& item) const;
    int firstItemAt(int y) const;
    void openRemoveMenu(int item, int column, QPoint globalPos);
    void paintCell(QPainter& p, int item, int column, QRect box);
    void paintStar(QPainter& p, int item, int column, QRect box);

    Options _options;
    EmoteThumbs* _thumbs;
    QList<GridItem> _items;
    QList<int> _tops;
    // Masonry only: each cell's box in content coordinates, by item and column.
    QList<QList<QRectF>> _boxes;
    int _contentHeight = 0;
    int _paintedRows = 0;
    std::optional<std::pair<int, int>> _hover;
    std::optional<std::pair<int, int>> _pressed;
    QTimer _longPress;
    bool _longPressFired = false;
    QPoint _pressGlobal;
    std::function<void(const GridCell&)> _onSelect;
    std::function<void(const GridCell&)> _onRemove;
    std::function<QList<TarvexMenuEntry>(const GridCell&)> _menuFor;
    std::function<QImage(const GridCell&, QSize)> _imageOf;
    std::function<bool(const GridCell&)> _favouriteOf;
    std::function<void(const GridCell&)> _onStar;
    std::function<void(const GridCell&)> _onNear;
    QString _busyKey;
    QFont _emojiFont;  // set by each paint for its cells
};

}  // namespace tarvex
