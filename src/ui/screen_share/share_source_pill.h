#pragma once
// Pieces both share views use: the capsule that lists a share's sources (one pill per source, a
// divider and the grid toggle), the grid of source tiles, controls pinned to a corner, the fade of an overlay
// with the view's other overlays, and the pointer activity over a view and everything inside it.

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "ui/components/kit_icon.h"
#include "ui/components/overlay_fade.h"

#include <QWidget>

namespace tarvex {

struct ShareSourceEntry {
    KitIcon icon = KitIcon::monitor;
    QString avatarId;  // whose avatar the pill shows
    QString name;      // "You" for the user's own sources
    bool selected = false;
    QString semanticLabel;
    QString objectName;
    std::function<void()> onTap;
};

// The capsule: the entries in order, a thin divider and the grid toggle ("Grid view" / "Exit
// grid view"), which calls `toggleGrid`.
QWidget* shareSourcePill(const QList<ShareSourceEntry>& entries, bool gridOn,
                         std::function<void()> toggleGrid, QWidget* parent);

// Source tiles on black in rows of equal height by the stage's rule (two columns up to four
// tiles, three from five on), a short last row centred at the same tile width.
class ShareTileGrid : public QWidget {
  public:
    explicit ShareTileGrid(QWidget* parent);
    void setTiles(QList<QWidget*> tiles, QMargins margins);
    const QList<QWidget*>& tiles() const { return _tiles; }

  protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

  private:
    void relayout();
    QList<QWidget*> _tiles;
    QMargins _margins;
};

// Keeps `child` at `corner` of `area`, `margin` pixels in from both edges, as the area resizes.
void pinToCorner(QWidget* area, QWidget* child, Qt::Corner corner, int margin);

}  // namespace tarvex
