#pragma once
// A person's banner at a fixed height: their banner picture cropped to cover, else a diagonal
// gradient of their id's banner colour (to 70 % opacity). It follows the banner holder.

#include <QImage>
#include <QWidget>

namespace tarvex {

class AppState;

class PeerBanner : public QWidget {
  public:
    PeerBanner(AppState& state, const QString& peerId, int height, QWidget* parent = nullptr);
    bool hasPicture() const { return !_image.isNull(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor _color;
    QImage _image;
};

}  // namespace tarvex
