#pragma once
// The 12 x 12 mark of a game platform key: painted marks for pc, xbox and nintendo, brand
// glyphs for the others, the generic game glyph for keys it does not know.

#include <QColor>
#include <QWidget>
#include <optional>

#include "kit_icon.h"

class QPainter;

namespace tarvex {

enum class PlatformMark { windows, xbox, nintendo, glyph };

class PlatformIcon : public QWidget {
    Q_OBJECT
  public:
    PlatformIcon(const QString& platformKey, double size, const QColor& color, QWidget* parent = nullptr);

    PlatformMark mark() const { return _mark; }
    // The glyph of a glyph mark.
    std::optional<KitIcon> glyph() const { return _glyph; }
    void setColor(const QColor& color);

    // Where the painted marks draw, measured from the shortest side of `box`.
    static void paintMark(QPainter& painter, PlatformMark mark, const QRectF& box, const QColor& color);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    PlatformMark _mark = PlatformMark::glyph;
    std::optional<KitIcon> _glyph;
    double _size;
    QColor _color;
};

}  // namespace tarvex
