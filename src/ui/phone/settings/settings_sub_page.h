#pragma once
// The frame every phone settings page is shown in: a back control and the page's title over a
// line, and the page below it taking the rest of the height (each page scrolls itself).

#include <QWidget>
#include <functional>

#include "ui/components/kit_icon.h"

class QHBoxLayout;
class QLabel;

namespace tarvex {

class TarvexPressable;

class SettingsSubPage : public QWidget {
    Q_OBJECT
  public:
    SettingsSubPage(const QString& title, QWidget* page, std::function<void()> onBack,
                    QWidget* parent = nullptr);

    QString title() const;
    QWidget* page() const { return _page; }
    TarvexPressable* backControl() const { return _back; }
    // Puts `controls` at the right end of the title's row (a page's counter or add control).
    void addTrailing(QWidget* controls);
    // An 18 px icon in `colour` before the title (named "subPageIcon").
    void setTitleIcon(KitIcon icon, const QColor& colour);

  protected:
    void paintEvent(QPaintEvent*) override;
    // The system's back key (and Escape) leave the page as Back does.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::function<void()> _onBack;
    QLabel* _title;
    QHBoxLayout* _headerRow;
    QWidget* _page;
    TarvexPressable* _back;
};

}  // namespace tarvex
