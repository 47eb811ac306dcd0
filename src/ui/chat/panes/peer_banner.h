#pragma once
// A person's banner at a fixed height: their animated banner when their profile names one, else
// their banner picture, cropped to cover; else a diagonal gradient of their id's banner colour
// (to 70 % opacity). Pictures are decoded off the UI thread under the frame cache's limits; it
// follows the banner, profile and media holders.

#include <QByteArray>
#include <QPointer>
#include <QWidget>

namespace tarvex {

class AppState;
class AnimatedGifImage;

class PeerBanner : public QWidget {
  public:
    PeerBanner(AppState& state, const QString& peerId, int height, QWidget* parent = nullptr);
    // A picture is shown (decoded, or still decoding).
    bool hasPicture() const;
    AnimatedGifImage* picture() const { return _picture; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showBytes(const QByteArray& bytes);

    AppState& _state;
    QString _peerId;
    QColor _color;
    QByteArray _stillBytes;
    QString _animHash;
    QPointer<AnimatedGifImage> _picture;
};

}  // namespace tarvex
