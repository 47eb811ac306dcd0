#pragma once
// The badge of the conversation with oneself: the saved-messages mark on a muted accent disc.

#include <QWidget>

namespace tarvex {

class SavedMessagesAvatar : public QWidget {
    Q_OBJECT
  public:
    explicit SavedMessagesAvatar(double size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double _size;
};

}  // namespace tarvex
