#pragma once
// The Archive tab's pills: the sub-tabs' solid ones (filled with the accent while chosen, the
// label in the on-accent colour) and the inner tabs' outlined ones (an accent tint and outline
// while chosen, the label in the accent). Labels at 13 px; a change of choice moves the fill,
// outline and label colour over 200 ms.

#include <QWidget>
#include <functional>

namespace tarvex {

class TarvexFocusRing;
class ValueTransition;

class PhoneArchivePill : public QWidget {
    Q_OBJECT
  public:
    enum class Look { solid, outline };
    static constexpr int kChangeMs = 200;
    static constexpr double kLabelSize = 13;

    PhoneArchivePill(const QString& text, Look look, std::function<void()> onTap, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    QColor currentFill() const;
    QColor currentBorder() const;
    QColor textColor() const;
    QFont labelFont() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString _text;
    Look _look;
    bool _selected = false;
    std::function<void()> _onTap;
    ValueTransition* _selection;
    TarvexFocusRing* _ring;
};

}  // namespace tarvex
