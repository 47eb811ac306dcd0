#pragma once
// A plain label in the screen-share screens: a pixel size, a colour and an optional semi-bold
// weight.

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;

namespace tarvex {

// The two kinds of source a share view shows.
inline const QString kScreen = QStringLiteral("screen");
inline const QString kCamera = QStringLiteral("camera");

QLabel* shareText(const QString& value, int px, QColor color, bool semiBold, QWidget* parent);

// "1 screen share", "3 screen shares".
QString shareCountText(int count);

// White text on black at 55 %, the tag over a share's video.
QWidget* shareBadge(const QString& value, QWidget* parent);

// A filled area behind a share's video, or a tile that reacts to a tap.
class ShareBackdrop : public QWidget {
  public:
    ShareBackdrop(QColor fill, std::function<void()> onTap, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    QColor _fill;
    std::function<void()> _onTap;
};

}  // namespace tarvex
