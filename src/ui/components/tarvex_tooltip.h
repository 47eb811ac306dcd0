#pragma once
// A short text bubble beside a control after the pointer has rested on it for 400 ms. Mouse
// only; the bubble never takes pointer input, so clicks reach the control beneath. A press on the
// control takes the bubble away until the pointer comes back, so it never lies over what the
// press opened.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QTimer>

class QWidget;

namespace tarvex {

class AnimationController;

class TarvexTooltip : public QObject {
    Q_OBJECT
  public:
    // The hover delay is a plain delay: reduce motion does not shorten it.
    static constexpr int kHoverDelayMs = 400;
    static constexpr int kEntranceMs = 100;
    static constexpr double kMargin = 8;

    // Attaches to `target` and lives as long as it does.
    TarvexTooltip(QWidget* target, const QString& message);

    QString message() const { return _message; }
    // A new text hides the bubble; it shows at the next hover.
    void setMessage(const QString& message);
    bool isShown() const { return _bubble != nullptr; }
    QWidget* bubble() const;

    // Top-left of a `bubble` for a target centred at `target` whose half height plus 6 is
    // `verticalOffset`, in an overlay of `overlay` size: below when it fits or when neither side
    // does, else above; centred in a narrow overlay, else clamped 8 from the edges.
    static QPointF place(const QSizeF& overlay, const QSizeF& bubble, const QPointF& target,
                         double verticalOffset);

    static TarvexTooltip* of(const QWidget* target);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void onHoverStart();
    void dismiss();
    void showTooltip();

    QWidget* _target;
    QString _message;
    bool _hovering = false;
    QTimer _delay;
    AnimationController* _entrance;
    QPointer<QWidget> _bubble;
};

}  // namespace tarvex
