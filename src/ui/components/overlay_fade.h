#pragma once
// The fade of the overlays that float over live media (share views, the voice-channel stage) and
// the pointer activity that brings them back.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QPainter;

namespace tarvex {

struct TarvexTheme;

// The fully rounded box of a pill over live media: the surface colour at 90 % in a 1 px frame of
// the border colour at 50 %.
void paintMediaPill(QPainter& painter, const QRect& rect, const TarvexTheme& theme);

// Shows or hides an overlay by its opacity over 250 ms (at once while motion is reduced); a hidden
// overlay takes no pointer events.
void fadeOverlay(QWidget* overlay, bool visible, bool animate = true);

// Calls `onActivity` when the pointer enters or moves over `root` or any widget inside it, also
// over children that do not track the mouse themselves.
class PointerActivity : public QObject {
  public:
    PointerActivity(QWidget* root, std::function<void()> onActivity);
    ~PointerActivity() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> _root;
    std::function<void()> _onActivity;
};

}  // namespace tarvex
