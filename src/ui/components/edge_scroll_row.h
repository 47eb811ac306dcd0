#pragma once
// A horizontal strip of items (server icons, friends, tabs, chips) that scrolls sideways when it
// does not fit: arrow buttons at both ends while it overflows, faded edges on the sides that can
// scroll, and the mouse wheel (vertical too) moving it sideways. The caller fills `layout()`.

#include <QBoxLayout>
#include <QWidget>

class QScrollArea;
class QVariantAnimation;

namespace tarvex {

// One end's arrow: a 20-pixel pressable with a chevron, inert while that way cannot scroll.
class EdgeArrowButton : public QWidget {
    Q_OBJECT
  public:
    EdgeArrowButton(bool left, const QString& itemsLabel, QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return _active; }
    QSize sizeHint() const override { return {20, 20}; }

  signals:
    void pressed();

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool _left;
    bool _active = false;
    bool _hovered = false;
};

class EdgeScrollRow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kStep = 120;
    static constexpr int kFade = 14;
    static constexpr int kNudgeMs = 180;

    // `itemsLabel` names the items for the arrows ("servers": "Scroll servers left").
    explicit EdgeScrollRow(const QString& itemsLabel, QWidget* parent = nullptr);

    QWidget* content() const { return _content; }
    QBoxLayout* layout() const { return _layout; }
    QScrollArea* area() const { return _area; }
    EdgeArrowButton* leftArrow() const { return _leftArrow; }
    EdgeArrowButton* rightArrow() const { return _rightArrow; }

    bool overflows() const { return _overflow; }
    bool canScrollLeft() const { return _canLeft; }
    bool canScrollRight() const { return _canRight; }
    int offset() const;
    int maxOffset() const;
    // One arrow press: `direction` −1 or +1 steps, clamped to the ends, over 180 ms eased out.
    void nudge(int direction);
    // A wheel or trackpad delta: the horizontal part when larger, else the vertical one; at once.
    void wheelBy(QPoint angleDelta);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void sync();
    void placeFades();

    QScrollArea* _area;
    QWidget* _content;
    QBoxLayout* _layout;
    EdgeArrowButton* _leftArrow;
    EdgeArrowButton* _rightArrow;
    QWidget* _leftFade;
    QWidget* _rightFade;
    QVariantAnimation* _nudge;
    bool _overflow = false;
    bool _canLeft = false;
    bool _canRight = false;
};

}  // namespace tarvex
