#pragma once
// A row of a channel layout editor: it takes the drop of another row, and a drag starts only from
// its handle (at once on a move of a few pixels); the drop hands (from, to) on after the drop ends.
// While dragged the row is drawn lifted: the picture under the pointer and the row in its place
// cast a soft shadow (elevation 4: blurred over 8 px, 2 px down).

#include <QPixmap>
#include <QPoint>
#include <QWidget>
#include <functional>

class QLabel;

namespace tarvex {

class LayoutDragRow : public QWidget {
  public:
    LayoutDragRow(int index, std::function<void(int from, int to)> onMove, QWidget* parent = nullptr);
    // Makes `handle` this row's drag handle and returns it.
    QWidget* attachHandle(QWidget* handle);
    int index() const { return _index; }

    static constexpr int kLiftBlur = 8;
    static constexpr int kLiftDrop = 2;
    bool isLifted() const { return _lifted; }
    // Lifts the row in place (a drag starts it and its end puts it down).
    void setLifted(bool lifted);
    // The row as the drag shows it: its picture over its shadow, `kLiftBlur` wider on each side.
    QPixmap liftedPicture();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    int _index;
    std::function<void(int, int)> _onMove;
    QPoint _pressAt;
    bool _pressed = false;
    bool _lifted = false;
};

// The desktop's handle: a dotted grip in text.
QLabel* dragHandleLabel();

}  // namespace tarvex
