#pragma once
// A modal dialog over its window: a light barrier over a blurred snapshot of the window, the
// dialog card centred on it, and a result handed back when it closes.

#include <QPixmap>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class QTimer;

namespace tarvex {

class AnimationController;
class TarvexDialog;
}  // namespace tarvex
class QGraphicsOpacityEffect;
namespace tarvex {

class TarvexDialogRoute : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTransitionMs = 250;
    static constexpr double kBarrierAlpha = 0.08;

    TarvexDialogRoute(QWidget* overlay, bool barrierDismissible, bool reduceTransparency);

    void setDialog(TarvexDialog* dialog);
    TarvexDialog* dialog() const { return _dialog; }
    bool isBarrierDismissible() const { return _barrierDismissible; }
    bool isBlurred() const { return !_reduceTransparency; }
    // Follows the reduce-transparency preference while open.
    void setReduceTransparency(bool reduce);

    // Closes with a value, or with none (the barrier, Escape).
    void close(const QVariant& value);
    void dismiss();
    bool isClosing() const { return _closing; }

    // The route a widget of a dialog sits in.
    static TarvexDialogRoute* of(const QWidget* widget);

  signals:
    // Emitted once, when the closing transition has finished.
    void closed(std::optional<QVariant> result);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void finish(std::optional<QVariant> result);
    void closeWith(std::optional<QVariant> result);
    QGraphicsOpacityEffect* ensureFadeEffect();
    void relayout();
    void retakeBackdrop();

    bool _barrierDismissible;
    bool _reduceTransparency;
    bool _closing = false;
    bool _backdropPending = false;
    // Retakes the picture once a switch of theme has settled.
    QTimer* _backdropTimer = nullptr;
    static constexpr int kBackdropSettleMs = 120;
    std::optional<QVariant> _result;
    QPixmap _backdrop;
    TarvexDialog* _dialog = nullptr;
    AnimationController* _transition;
    QPointer<QWidget> _previousFocus;
};

// Opens the dialog that `builder` makes, over the window of `context`. `onClosed` gets the value
// the dialog closed with, or none when it was dismissed.
TarvexDialogRoute* showTarvexDialog(const std::function<TarvexDialog*(TarvexDialogRoute*)>& builder,
                                    QWidget* context,
                                    std::function<void(std::optional<QVariant>)> onClosed = {},
                                    bool barrierDismissible = true, bool reduceTransparency = false);

}  // namespace tarvex
