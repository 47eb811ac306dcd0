#pragma once
// The service notice in two forms: `SystemStatusBanner`, a full-width strip over the layouts shown
// only while a notice needs attention, and `HomeStatusCard`, the dashboard's card that always says
// where things stand. Both expand to the whole message and the notice's link (opened only when it
// is http or https). `StatusCountdown`, `DailyUsageMeter` and `StatBar` are the small views they
// and the relay figures share.

#include <QColor>
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/providers/network/status_notifier.h"
#include "ui/common/frame/shell_glyph.h"

class QLabel;
class QTimer;
class QVBoxLayout;
class QVariantAnimation;

namespace tarvex {

class AppState;
struct TarvexTheme;

// "In 2h 5m", "resets in 4:07", "In 42s"; "In progress now" once the time is reached.
QString countdownText(qint64 remainingMs, const QString& prefix);
QColor statusLevelColor(StatusLevel level, const TarvexTheme& theme);
// Each level's line glyph, drawn in the level's colour.
ShellGlyph statusLevelIcon(StatusLevel level);
// accent below 0.6, warning below 0.85, danger from there (and for a fraction that is no number).
QColor usageMeterColor(double fraction, const TarvexTheme& theme);

class StatusCountdown : public QWidget {
    Q_OBJECT
  public:
    StatusCountdown(const QDateTime& target, const QString& prefix, const QColor& color, double size,
                    QWidget* parent = nullptr);
    void setTarget(const QDateTime& target);
    QString text() const;
    bool ticking() const;

  private:
    void tick();

    QDateTime _target;
    QString _prefix;
    QLabel* _label;
    QTimer* _timer;
};

// A usage track in the border colour with its fill in `usageMeterColor`, growing to its fraction
// over 400 ms when shown (at once with reduced motion).
class ThresholdBar : public QWidget {
    Q_OBJECT

  public:
    ThresholdBar(double fraction, int height, QWidget* parent = nullptr);
    QColor levelColor() const { return _color; }
    double shownFraction() const { return _shown; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QColor _color;
    double _shown = 0;
};

// A labelled usage bar: the icon, the label and the value text over a 4 px threshold bar (the
// relay's RAM and bandwidth).
class StatBar : public QWidget {
    Q_OBJECT

  public:
    StatBar(ShellGlyph icon, const QString& label, const QString& value, double fraction,
            QWidget* parent = nullptr);
    ThresholdBar* bar() const { return _bar; }
    QString valueText() const;

  private:
    ThresholdBar* _bar;
    QLabel* _value;
};

class DailyUsageMeter : public QWidget {
    Q_OBJECT
  public:
    struct Options {
        std::optional<ShellGlyph> icon;  // none: the label stands alone
        QString label;
        QString usageText;
        double fraction = 0;
        std::optional<QDateTime> resetsAt;
        QColor countdownColor;
        QString info;
    };
    explicit DailyUsageMeter(Options options, QWidget* parent = nullptr);
    QColor levelColor() const { return _bar->levelColor(); }
    double shownFraction() const { return _bar->shownFraction(); }

  private:
    ThresholdBar* _bar;
};

enum class StatusBannerAnchor { top, bottom };

// What the banner and the card show of one notice.
struct StatusPresentation {
    QString headline;
    QString detail;
    bool expandable = false;
};
StatusPresentation bannerPresentation(const SystemStatus& status);
StatusPresentation cardPresentation(const SystemStatus& status);

class SystemStatusBanner : public QWidget {
    Q_OBJECT
  public:
    SystemStatusBanner(AppState& state, StatusBannerAnchor anchor, QWidget* parent = nullptr);
    bool expanded() const { return _expanded; }
    bool expandable() const { return _shown.expandable; }
    // Toggles when expandable; nothing otherwise.
    void toggle();
    // While held (the window is an annotation sheet) the banner stays hidden; let go, it shows
    // exactly when a notice is to be shown, as if it had never been held.
    void setHeld(bool held);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void rebuild();

    AppState& _state;
    StatusBannerAnchor _anchor;
    bool _held = false;
    bool _expanded = false;
    std::optional<QString> _lastId;
    StatusPresentation _shown;
    QColor _color;
    QVBoxLayout* _column;
    QWidget* _content = nullptr;
};

class HomeStatusCard : public QWidget {
    Q_OBJECT
  public:
    explicit HomeStatusCard(AppState& state, QWidget* parent = nullptr);
    bool expanded() const { return _expanded; }
    bool expandable() const { return _shown.expandable; }
    void toggle();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void rebuild();

    AppState& _state;
    bool _expanded = false;
    std::optional<QString> _lastId;
    StatusPresentation _shown;
    QColor _fill;
    QColor _outline;
    QVBoxLayout* _column;
    QWidget* _content = nullptr;
};

// A one-field prompt for a feed's address; `save` runs the holder's setter and its failure shows
// as a toast over `context`.
void promptFeedAddress(QWidget* context, const QString& title, const QString& current,
                       std::function<QCoro::Task<void>(QString)> save);

}  // namespace tarvex
