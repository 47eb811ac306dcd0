#pragma once
// The card the emoji, sticker and GIF pickers open in: placed beside the button that opened it
// (above it when there is room, else below), scaled in from its corner nearest the button and out
// again on close. A press anywhere outside the card closes it without being taken from the view
// beneath; Escape closes it too. The popup closes once and then deletes itself.

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace tarvex {

class PopupAnimationController;
class PopupAnimator;

struct PickerCardPlacement {
    QRect rect;
    bool opensBelow = false;
    bool operator==(const PickerCardPlacement&) const = default;
};

// The card for a window of `window` size opened from `anchor` (window coordinates).
PickerCardPlacement placePickerCard(QSize window, QPoint anchor);

class PickerPopup : public QWidget {
    Q_OBJECT
  public:
    // Takes ownership of `body`; `overlay` is the view the card is placed in.
    PickerPopup(QWidget* overlay, QPoint anchor, QWidget* body);
    ~PickerPopup() override;

    // Plays the exit and deletes the popup; later calls do nothing.
    void close();
    bool isClosing() const { return _closing; }
    QWidget* card() const { return _card; }
    QWidget* body() const { return _body; }

    // The open popup, if any (the newest one).
    static PickerPopup* current();

  signals:
    void closed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void place();

    QPointer<QWidget> _overlay;
    QPoint _anchor;
    QWidget* _card = nullptr;
    QWidget* _body = nullptr;
    PopupAnimationController* _controller = nullptr;
    PopupAnimator* _animator = nullptr;
    bool _closing = false;
};

}  // namespace tarvex
