#pragma once
// A generic clickable surface (rows, chips, icon buttons, tiles): a hover fill, a slight shrink
// while pressed, a keyboard focus ring, and a hover flag its content can read.

#include <QColor>
#include <QMargins>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QHBoxLayout;

namespace tarvex {

struct TarvexTheme;

class ColorTransition;
class HoverScope;
class PressAnimation;
class TarvexFocusRing;
class ValueTransition;

class TarvexPressable : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFillMs = 150;
    static constexpr double kDisabledOpacity = 0.4;
    static constexpr int kLongPressMs = 500;

    struct Options {
        std::function<void()> onTap;
        std::function<void()> onLongPress;
        double cornerRadius = 0;
        std::optional<QColor> hoverColor;  // the theme's surfaceAlt when absent
        std::optional<QColor> restColor;
        QMargins padding;
        bool disabled = false;
        bool noPressAnimation = false;
        QString semanticLabel;
        bool buttonSemantics = true;
    };

    TarvexPressable(QWidget* content, Options options, QWidget* parent = nullptr);

    bool isInteractive() const { return !_options.disabled && static_cast<bool>(_options.onTap); }
    bool isHovered() const { return _hovered; }
    bool isPressed() const { return _pressed; }
    double currentScale() const;
    double currentOpacity() const;
    QColor currentFill() const;
    HoverScope* hoverScope() const { return _hoverScope; }
    TarvexFocusRing* focusRing() const { return _ring; }
    QWidget* content() const { return _content; }

    // Blends a rest colour for hover: light colours darken by 8 %, dark ones lighten by 15 %.
    static QColor hoverLift(const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void syncFill();
    void syncOpacity();
    void releasePress();

    Options _options;
    // The theme slots the given fills were taken from, so that they follow a change of theme.
    std::optional<QColor TarvexTheme::*> _hoverSlot;
    std::optional<QColor TarvexTheme::*> _restSlot;
    QWidget* _content;
    HoverScope* _hoverScope;
    PressAnimation* _press = nullptr;
    ColorTransition* _fill;
    ValueTransition* _fadeOpacity = nullptr;
    QGraphicsOpacityEffect* _opacityEffect = nullptr;
    TarvexFocusRing* _ring = nullptr;
    QTimer _longPress;
    bool _longPressFired = false;
    bool _hovered = false;
    bool _pressed = false;
};

}  // namespace tarvex
