#pragma once
// A small icon button of the voice controls: one kit icon, or one of the few voice glyphs the
// kit lacks (deafen, disconnect), in a colour, with a tooltip and an accessible name.

#include <QWidget>

#include <optional>

#include "ui/components/kit_icon.h"

namespace tarvex {

class TarvexTooltip;

enum class VoiceGlyph { deafen, undeafened, disconnect };

class VoiceIconButton : public QWidget {
    Q_OBJECT
  public:
    explicit VoiceIconButton(QWidget* parent = nullptr);

    void setIcon(KitIcon icon);
    void setGlyph(VoiceGlyph glyph);
    void setColor(const QColor& color);
    void setTooltip(const QString& text);
    QString tooltip() const { return _tooltipText; }
    QSize sizeHint() const override { return QSize(24, 24); }

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::optional<KitIcon> _icon;
    VoiceGlyph _glyph = VoiceGlyph::deafen;
    QColor _color;
    bool _hovered = false;
    QString _tooltipText;
    TarvexTooltip* _tooltip = nullptr;
};

void paintVoiceGlyph(QPainter& painter, VoiceGlyph glyph, const QRectF& box, const QColor& color);

}  // namespace tarvex
