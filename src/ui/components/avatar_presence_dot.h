#pragma once
// The presence dot over the lower right corner of an avatar, on a disc of the colour behind the
// avatar: filled in the success colour while the person is online ("Online"), a ring in the
// secondary text colour otherwise ("Offline"). It is a child of the avatar, so it is painted over
// the picture and moves with it; it takes no input.

#include <QColor>
#include <QWidget>

#include "theme/tarvex_theme.h"

namespace tarvex {

class AvatarPresenceDot : public QWidget {
    Q_OBJECT
  public:
    // `backdrop` is the theme's colour behind the avatar (the page's, a header's surface), read
    // when painting so that a change of theme redraws it.
    AvatarPresenceDot(QWidget* avatar, double diameter, QColor TarvexTheme::*backdrop);

    void setOnline(bool online);
    bool online() const { return _online; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    void place();

    double _diameter;
    QColor TarvexTheme::*_backdrop;
    bool _online = false;
};

}  // namespace tarvex
