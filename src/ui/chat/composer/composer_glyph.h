#pragma once
// The few line glyphs the composer draws that the kit's icon set lacks, and a fixed-size view
// that paints one of them (or a kit icon) in a colour.

#include <QColor>
#include <QRectF>
#include <QWidget>
#include <variant>

#include "theme/tarvex_theme.h"
#include "ui/components/kit_icon.h"

class QPainter;

namespace tarvex {

enum class ComposerGlyph { emoji, sticker, attach, send, file, reply, dropFile };

void paintComposerGlyph(QPainter& painter, ComposerGlyph glyph, const QRectF& box, const QColor& color);

class GlyphView : public QWidget {
  public:
    using Face = std::variant<ComposerGlyph, KitIcon>;

    // `role` names the theme colour it paints in, read at every paint so a theme switch shows.
    GlyphView(Face face, int size, QColor TarvexTheme::*role, QWidget* parent = nullptr);

    void setOpacity(double opacity);
    double opacity() const { return _opacity; }
    void setFace(Face face);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Face _face;
    QColor TarvexTheme::*_role;
    double _opacity = 1.0;
};

}  // namespace tarvex
