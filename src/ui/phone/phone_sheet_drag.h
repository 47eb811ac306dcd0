#pragma once
// Sheets moved by hand. `SheetDragTracker` takes the vertical drags that begin anywhere on a
// sheet's card: a press followed by a mainly vertical move past the drag distance becomes a drag,
// the control under the finger gets a release outside itself (so nothing is tapped), and the
// drag's steps and its release speed go to the tracker's owner. Taps and sideways moves pass.
// `enableDragDownToClose` makes a sheet with scrolling content follow such a drag: on the content
// it scrolls it, and from its top a drag down pulls the card down (on the handle it pulls at once); on
// release the sheet closes or springs back by the rule of the phone's pages (`minimiseDragRelease`), sliding
// there over the part of 250 ms that its distance is of the card's height, at once with motion reduced.

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>

class QScrollArea;
class QWidget;

namespace tarvex {

class PhoneSheet;

class SheetDragTracker : public QObject {
  public:
    // Tracks drags on `area` and everything in it, for as long as `area` lives.
    explicit SheetDragTracker(QWidget* area);

    // The drag was taken (before its first step).
    std::function<void(QWidget* pressed)> onStart;
    // A step of the drag (down positive), the first one from the press.
    std::function<void(QWidget* pressed, double dy)> onMove;
    // The release, with the speed of the last movement (pixels per second, down positive; 0 when
    // the finger rested before letting go).
    std::function<void(double velocityY)> onRelease;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void cancelPress();

    QPointer<QWidget> _area;
    QPointer<QWidget> _pressed;
    bool _down = false;
    bool _tracking = false;
    bool _cancelling = false;
    QPointF _pressAt, _lastAt;
    double _velocity = 0;
    QElapsedTimer _clock;
    qint64 _lastMs = 0;
    quint64 _pressStamp = ~quint64(0);
};

inline constexpr int kSheetSlideMs = 250;

// Moves the sheet's card to `offset` below its place over the part of 250 ms that the distance is
// of the card's height (easing out; at once with motion reduced), then runs `done`.
void slideSheetCard(PhoneSheet* sheet, int offset, std::function<void()> done = {});

// The drag of a sheet whose content (`content`, inside the card) scrolls.
SheetDragTracker* enableDragDownToClose(PhoneSheet* sheet, QScrollArea* content);

}  // namespace tarvex
