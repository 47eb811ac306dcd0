/*
 * Hosts the guides in a fixed body that the sliding base class moves: opening creates the content
 * if there is none, and the end of a closing slide deletes it. The help route touches no widget
 * and only sets the help flag in the application state.
 */
#include "shell/dashboards/help_panel_slider.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "theme/tarvex_theme.h"
#include "ui/routes/screen_registry.h"

namespace tarvex {

namespace {

// The panel body: the surface colour with a line on its left edge.
class HelpPanelChrome : public QWidget {
  public:
    explicit HelpPanelChrome(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("helpPanel"));
        setFixedWidth(HelpPanelSlider::kWidth);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(1, 0, 0, 0);
        column->setSpacing(0);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        QPainter p(this);
        p.fillRect(rect(), theme.surface);
        p.fillRect(QRect(0, 0, 1, height()), theme.border);
    }
};

}  // namespace

HelpPanelSlider::HelpPanelSlider(QWidget* parent) : SlidingPanel(new HelpPanelChrome, true, parent) {
    _chrome = child();
    connect(this, &SlidingPanel::settled, this, [this](bool shown) {
        // Only a finished closing drops the content. The pointer is cleared at once although
        // deletion waits for the event loop, so that setOpen(true) can build a new centre in
        // between.
        if (shown || !_center) return;
        _center->hide();
        _center->deleteLater();
        _center = nullptr;
    });
}

void HelpPanelSlider::setOpen(bool open) {
    // Opening again while the panel is still sliding out finds the old content and keeps it.
    if (open && !_center) {
        QPointer<HelpPanelSlider> self(this);
        _center = new HelpResourceCenter(
            [self] {
                if (self) emit self->closeRequested();
            },
            _chrome);
        _chrome->layout()->addWidget(_center);
    }
    setShown(open);
}

void registerHelpPanel(ScreenRegistry& registry) {
    registry.addOpener(RouteKind::helpPanel, [](const ScreenRoute&, ScreenContext& context, QWidget*) {
        context.state.helpPanelOpenProvider().set(true);
    });
}

}  // namespace tarvex

#include "moc_help_panel_slider.cpp"
