#pragma once
// The shell's two motions: side panels that slide in from a window edge over 250 ms (clipped to
// the shown share of their width and faded with it, laid out at zero width when hidden), and the
// content switch that cross-fades old content into new over 250 ms. Both are immediate while
// motion is reduced; the duration is read again at every change.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace tarvex {

inline constexpr int kSwitchMs = 250;

class SlidingPanel : public QWidget {
    Q_OBJECT
  public:
    // `anchorRight`: the child keeps its right edge on the panel's right edge (the member panel);
    // otherwise its left edge (the dock's channel sidebar).
    SlidingPanel(QWidget* child, bool anchorRight, QWidget* parent = nullptr);

    // Starts opening or closing; a change of direction runs back from the current value. Not
    // animated, the panel is at its end at once.
    void setShown(bool shown, bool animated = true);
    bool isShown() const { return _shown; }
    // Closing: the child still shows what it showed when the close began.
    bool isClosing() const;
    double value() const { return _value; }
    QWidget* child() const { return _child; }
    QSize sizeHint() const override;
    // Lays the child out again after its width changed.
    void refresh() { apply(_value); }

  signals:
    // The panel reached its end; `shown` tells which.
    void settled(bool shown);

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    void apply(double value);

    QWidget* _child;
    bool _anchorRight;
    bool _shown = false;
    double _value = 0;
    QVariantAnimation* _animation;
};

// The start-up reveal: one 2500 ms clock, started once after the shell's first frame, of which
// every view takes its own sub-interval with an ease-out cubic curve. Its length does not follow
// reduce motion; the start-up sequence ends it at once instead. Once done, views show plainly.
class StartupReveal : public QObject {
    Q_OBJECT
  public:
    static constexpr int kDurationMs = 2500;

    explicit StartupReveal(QObject* parent = nullptr);
    void start();
    // Jumps to the end (reduce motion in force).
    void finish();
    bool isDone() const { return _done; }
    double value() const { return _value; }
    // The eased progress of [begin, end] of the clock; 1 once done.
    double interval(double begin, double end) const;
    static double interval(double value, double begin, double end);

  signals:
    void changed();

  private:
    QVariantAnimation* _clock;
    double _value = 0;
    bool _started = false;
    bool _done = false;
};

// Draws `widget` at `opacity` (through an opacity effect, dropped again at 1).
void setRevealOpacity(QWidget* widget, double opacity);

// Fades `incoming` in over a picture of what `host` showed before, which fades out beneath it.
// `before` is taken with `snapshot` just before the old content goes.
QPixmap snapshot(QWidget* host);
void crossFade(QWidget* host, const QPixmap& before, QWidget* incoming);

}  // namespace tarvex
