#pragma once
// A row of a channel layout editor: it takes the drop of another row, and a drag starts only from
// its handle (at once on a move of a few pixels); the drop hands (from, to) on after the drop ends.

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
};

// The desktop's handle: a dotted grip in text.
QLabel* dragHandleLabel();

}  // namespace tarvex
