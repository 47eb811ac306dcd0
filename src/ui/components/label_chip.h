#pragma once
// A server label as a chip: its colour, whether the member has it, and a lock where staff
// assigned it so the member cannot change it.

#include <QWidget>
#include <functional>

namespace tarvex {

class TarvexFocusRing;
class ValueTransition;

class LabelChip : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kLockedOpacity = 0.55;
    static constexpr int kFadeMs = 120;

    struct Label {
        QString id;
        QString name;
        QString color;  // "#RRGGBB" or "#AARRGGBB", "#" optional
        bool access = false;
    };

    LabelChip(Label label, bool selected, bool locked, std::function<void()> onTap = {},
              QWidget* parent = nullptr);

    QColor labelColor() const;
    double currentOpacity() const;
    bool isSelected() const { return _selected; }
    bool isLocked() const { return _locked; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    Label _label;
    bool _selected, _locked;
    std::function<void()> _onTap;
    ValueTransition* _opacity;
    TarvexFocusRing* _ring;
};

}  // namespace tarvex
