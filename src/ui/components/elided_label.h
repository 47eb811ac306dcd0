#pragma once
// A one-line label that ends in an ellipsis when its width runs out, and names its whole text in
// its tooltip while it is cut. Beside a text that must show whole (a count, a button), it is the
// one that gives way.

#include <QLabel>

namespace tarvex {

class ElidedLabel : public QLabel {
  public:
    explicit ElidedLabel(const QString& full = QString(), QWidget* parent = nullptr);

    void setFullText(const QString& full);
    QString fullText() const { return _full; }
    bool isElided() const { return text() != _full; }
    // As narrow as its ellipsis; as wide as its whole text when there is room.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void elide();
    QString _full;
};

}  // namespace tarvex
