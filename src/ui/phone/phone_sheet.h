#pragma once
// The phone layout's bottom sheet: a modal card over the whole window, in the surface colour with
// rounded top corners and a drag handle, that a tap on the dimmed rest of the window or Escape
// dismisses. Its action lines close the sheet first and then run, so that an action may open a
// dialog, a page or a toast on what lies beneath.

#include <QGraphicsEffect>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include "theme/text_style.h"
#include "theme/theme_ink.h"
#include "ui/components/kit_icon.h"

class QVBoxLayout;

namespace tarvex {

// How a line of a sheet enters: at progress 0 it is transparent and drawn 6 % of its height below
// its place, at 1 opaque and in place, both moving with the progress.
class SheetEntranceEffect : public QGraphicsEffect {
  public:
    static constexpr double kRiseShare = 0.06;
    explicit SheetEntranceEffect(QObject* parent = nullptr);
    void setProgress(double progress);
    double progress() const { return _progress; }
    // How far below its place the line is drawn now, in pixels.
    double rise() const;

  protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;

  private:
    double _progress = 0;
};

class PhoneSheet : public QWidget {
    Q_OBJECT
  public:
    // An empty sheet over the window of `context`, named `name` (its object name); it shows at
    // `present`, once its content is in place.
    static PhoneSheet* open(QWidget* context, const QString& name);
    void present();

    QVBoxLayout* column() const { return _column; }
    QWidget* card() const { return _card; }
    // A line of text in a style, one line, cut with an ellipsis.
    void addTitle(const QString& text, const TextStyle& style, const ThemeInk& ink);
    // An action line: icon and label, both in the danger colour when destructive. Its object
    // name is "sheetAction:" and the label.
    QWidget* addAction(KitIcon icon, const QString& label, std::function<void()> run,
                       bool destructive = false);
    // A line like an action's that keeps the sheet open (a step within it), with an optional
    // value at its end in the caption style.
    QWidget* addStep(KitIcon icon, const QString& label, const QString& value, std::function<void()> run,
                     bool destructive = false);
    void addRule(int inset = 0);
    // Takes out all content, to fill the sheet again (a sheet that follows a holder while open).
    void clear();
    QWidget* action(const QString& label) const;
    QStringList actionLabels() const;
    // Closes the sheet; it loses its name at once, so that a new sheet of the name is the one found.
    void dismiss();
    // How far below its place the card is drawn (a drag pulling the sheet down), in pixels.
    void setCardOffset(int offset);
    int cardOffset() const { return _offset; }

  signals:
    void closed();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit PhoneSheet(QWidget* window);
    void relayout();
    QWidget* addLine(KitIcon icon, const QString& label, const QString& value, std::function<void()> run,
                     bool destructive, bool closes);

    QWidget* _card;
    QVBoxLayout* _column;
    QStringList _actions;
    bool _closing = false;
    int _offset = 0;
};

}  // namespace tarvex
