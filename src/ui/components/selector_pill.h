/*
 * Declares a tappable text option whose fill, text and border colours come from separate colour
 * methods, with a ValueTransition held for the selection.
 */
#pragma once
// A selectable text pill: one of a row of options, accent-tinted while chosen.

#include <QMargins>
#include <QWidget>
#include <functional>

namespace tarvex {

// Forward declarations are enough here, because the class holds both only as pointers.
class ValueTransition;
class TarvexFocusRing;

class SelectorPill : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kChangeMs = 150;

    // The callback is taken by value, so the pill keeps its own copy for its whole life.
    SelectorPill(const QString& text, bool selected, std::function<void()> onTap,
                 QMargins inset = QMargins(12, 6, 12, 6), bool animate = true, QWidget* parent = nullptr);

    void setSelected(bool selected);
    // Gives the stored choice itself, not how far a transition has got.
    bool isSelected() const { return _selected; }
    QColor currentFill() const;
    QColor textColor() const;
    TarvexFocusRing* focusRing() const { return _ring; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QColor currentBorder() const;

    QString _text;
    bool _selected;
    std::function<void()> _onTap;
    QMargins _inset;
    bool _animate;
    bool _hovered = false;
    ValueTransition* _selection;
    TarvexFocusRing* _ring;
};

}  // namespace tarvex
