#pragma once
// One small icon button of a pane header: a tooltip that is also its accessibility label, the
// accent colour while its toggle is on, and a dimmed, inert look without an action.

#include <QWidget>

namespace tarvex {

enum class HeaderGlyph {
    voiceCall,
    inCall,
    videoCall,
    search,
    profile,
    bellOn,
    bellOff,
    split,
    members,
    pin,
    hash,
    speaker,
    refresh,
    vault,
    message,
    eyeOff
};

void paintHeaderGlyph(class QPainter& painter, HeaderGlyph glyph, const QRectF& box, const QColor& color);

class HeaderButton : public QWidget {
    Q_OBJECT
  public:
    HeaderButton(HeaderGlyph glyph, const QString& tooltip, QWidget* parent = nullptr, int size = 28,
                 int glyphSize = 16);

    void setGlyph(HeaderGlyph glyph);
    void setTooltip(const QString& text, const QString& label = {});
    void setOn(bool on);
    void setColor(const QColor& color);  // overrides the on/off colours
    void clearColor() {                  // back to the colours of its state
        _color.reset();
        update();
    }
    void setDimmed(double opacity);  // the off look at a lower opacity
    void setActive(bool active);     // without an action the button is inert and dimmed
    // A number after the glyph (the pinned count).
    void setCount(int count);

    HeaderGlyph glyph() const { return _glyph; }
    QString tooltip() const { return _tooltip; }
    bool isOn() const { return _on; }
    bool isActive() const { return _active; }
    QColor glyphColor() const;
    QSize sizeHint() const override;

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(class QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(class QMouseEvent*) override;

  private:
    HeaderGlyph _glyph;
    QString _tooltip;
    int _size, _glyphSize;
    bool _on = false;
    bool _active = true;
    bool _hovered = false;
    double _offOpacity = 1;
    int _count = -1;
    std::optional<QColor> _color;
};

}  // namespace tarvex
