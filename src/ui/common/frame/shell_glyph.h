#pragma once
// The line glyphs of the shell's chrome that the kit's icon set does not carry, and a small
// icon button built on them.

#include <QColor>
#include <QRectF>
#include <QWidget>
#include <optional>
#include "theme/theme_ink.h"
#include "ui/components/kit_icon.h"

class QPainter;

namespace tarvex {

class TarvexTooltip;

enum class ShellGlyph {
    minimize,
    maximize,
    restore,
    close,
    zoom,
    hash,
    speaker,
    globe,
    plus,
    people,
    share,
    archive,
    conference,
    help,
    compass,
    download,
    settings,
    key,
    deafen,
    chevronDown,
    chevronRight,
    invite,
    storage,
    microphone,
    microphoneOff,
    camera,
    cameraOff,
    screen,
    hangUp,
    lock,
    addPerson,
    check,
    savedMessages,
    record,
    recordActive,
    servers,
    message,
    device,
    offline,
    memory,
    traffic,
    info,
    warning,
    critical,
    clock,
    chevronUp,
    refresh,
    arrowUp,
};

void paintShellGlyph(QPainter& painter, ShellGlyph glyph, const QRectF& box, const QColor& color);

// One glyph drawn in a square of its own in one colour, transparent to the mouse.
class ShellGlyphView : public QWidget {
  public:
    // A fixed colour, or one taken from the theme when painted.
    ShellGlyphView(ShellGlyph glyph, int size, QColor color, QWidget* parent = nullptr);
    ShellGlyphView(ShellGlyph glyph, int size, ThemeInk ink, QWidget* parent = nullptr);
    void setGlyph(ShellGlyph glyph);
    ShellGlyph glyph() const { return _glyph; }
    QColor color() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    ShellGlyph _glyph;
    ThemeInk _ink;
};

// A square button showing one glyph, with a tooltip and an accessible name; its fill follows
// the hover over 150 ms.
class GlyphButton : public QWidget {
    Q_OBJECT
  public:
    GlyphButton(ShellGlyph glyph, const QString& tooltip, QSize size, double glyphSize,
                QWidget* parent = nullptr);

    void setGlyph(ShellGlyph glyph);
    void setColor(const QColor& color);  // the theme's secondary text colour when unset
    void setHoverColor(const QColor& color);
    void setTooltip(const QString& text);
    void setCornerRadius(double radius) { _radius = radius; }
    ShellGlyph glyph() const { return _glyph; }
    QString tooltip() const { return _tooltipText; }
    bool isHovered() const { return _hovered; }
    QColor currentFill() const;
    QSize sizeHint() const override { return _size; }

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    ShellGlyph _glyph;
    QString _tooltipText;
    QSize _size;
    double _glyphSize;
    double _radius = 0;
    std::optional<QColor> _color;
    std::optional<QColor> _hoverColor;
    bool _hovered = false;
    TarvexTooltip* _tooltip;
};

// A pill with white bold text on the danger colour, ringed in the background colour, for a painter
// scaled by `PanelScale::scalePainter`.
void paintCountBadge(QPainter& painter, const QPointF& anchorTopRight, const QString& text, double height,
                     double fontSize, const QColor& fill, const QColor& ring);

}  // namespace tarvex
