#pragma once
// A layout that places its items in rows and wraps to a new row when the width runs out. Rows
// align left, right or centred; with Qt::AlignVCenter the rows sit centred in the height left over.

#include <QLayout>
#include <QList>

namespace tarvex {

class FlowLayout : public QLayout {
  public:
    FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing,
               Qt::Alignment rowAlignment = Qt::AlignLeft);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(_items.size()); }
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

  private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
    int _hSpacing, _vSpacing;
    Qt::Alignment _rowAlignment;
};

}  // namespace tarvex
