/*
 * Builds the placeholder of a pane without messages as a column of a faded glyph and one or two
 * labels, held in the middle by equal stretches above and below.
 */
#include "pane_empty_view.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "header_button.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/centred_label.h"

namespace tarvex {

namespace {

class FadedGlyph : public QWidget {
  public:
    FadedGlyph(HeaderGlyph glyph, QWidget* parent) : QWidget(parent), _glyph(glyph) { setFixedSize(64, 64); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor c = TarvexTheme::of(this).textSecondary;
        // The fade is in the colour's alpha, so the pane's background shows through the glyph.
        c.setAlphaF(0.35f);
        // The 6 px inset leaves a 52 px square of the 64 px widget for the glyph.
        paintHeaderGlyph(p, _glyph, QRectF(rect()).adjusted(6, 6, -6, -6), c);
    }

  private:
    HeaderGlyph _glyph;
};

}  // namespace

QWidget* makePaneEmptyView(HeaderGlyph glyph, const QString& heading, const QString& line, QWidget* parent) {
    const TarvexTheme& theme = TarvexTheme::of(parent);
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(new FadedGlyph(glyph, box), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    // An empty heading adds no label, so it takes no room and paneEmptyTexts() returns just the
    // line.
    if (!heading.isEmpty())
        column->addWidget(centredLabel(heading, TarvexTypography::heading(), theme.textPrimary, box));
    column->addWidget(centredLabel(line, TarvexTypography::body(), theme.textSecondary, box));
    column->addStretch(1);
    return box;
}

QStringList paneEmptyTexts(const QWidget* view) {
    QStringList texts;
    // The glyph is no QLabel and so adds no text here.
    for (const QLabel* label : view->findChildren<QLabel*>()) texts << label->text();
    return texts;
}

}  // namespace tarvex
