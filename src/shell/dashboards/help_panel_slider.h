#pragma once
// The desktop's guides column: the guides panel (help_panel.h) sliding in at the right edge.

#include "ui/common/dashboards/help_panel.h"
#include "ui/common/frame/shell_motion.h"

namespace tarvex {

class ScreenRegistry;

// The desktop layouts' guides column at the right edge: a 340 px panel on the surface colour with
// a line on its left, sliding in from the right edge while it fades in (250 ms, at once while
// motion is reduced). Its content is built when it opens and dropped once it has fully closed, so
// a panel opened again starts afresh.
class HelpPanelSlider : public SlidingPanel {
    Q_OBJECT
  public:
    static constexpr int kWidth = 340;
    explicit HelpPanelSlider(QWidget* parent = nullptr);
    void setOpen(bool open);
    // The content while the panel is open or closing, else none.
    HelpResourceCenter* center() const { return _center; }

  signals:
    // The panel's "Close" was pressed.
    void closeRequested();

  private:
    QWidget* _chrome;
    HelpResourceCenter* _center = nullptr;
};

// The help route: it opens the desktop's guides panel (the help flag).
void registerHelpPanel(ScreenRegistry& registry);

}  // namespace tarvex
