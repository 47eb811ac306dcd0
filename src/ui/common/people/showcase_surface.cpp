/*
 * Supplies the small building blocks of the showcase: picture lookup, text labels, rounded boxes
 * and game covers. A cover is either an image made from the stored bytes or a ShowcaseSurface with
 * a glyph, both of the same fixed size, so a layout does not shift with the choice. Surfaces made
 * by accented() remember their opacities and can be tinted again later.
 */
#include "ui/common/people/showcase_surface.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "ui/common/frame/dialog_parts.h"
#include "theme/tarvex_theme.h"
#include "ui/components/animated_gif_image.h"
#include "ui/components/kit_icon.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

// The length is passed along, so picture bytes that contain zeros are not cut short.
QByteArray showcaseBytes(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<std::string> showcaseAsset(const ShowcaseAssets& assets, const std::string& hash) {
    if (hash.empty()) return std::nullopt;
    const auto it = assets.find(hash);
    if (it == assets.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

QLabel* showcaseLabel(const QString& text, double size, const QColor& color, int weight, int lines,
                      bool italic, Qt::Alignment align) {
    QLabel* out = textLabel(text, size, color, weight);
    QFont font = out->font();
    font.setItalic(italic);
    out->setFont(font);
    out->setAlignment(align | Qt::AlignVCenter);
    out->setWordWrap(lines != 1);
    // Measured from the label's own font, so the italic font must be set before. With a line
    // spacing of 18, two lines give a limit of 36.
    if (lines > 1) ZoomedMetrics::setMeasuredMaximumHeight(out, out->fontMetrics().lineSpacing() * lines);
    return out;
}

ShowcaseSurface::ShowcaseSurface(QColor fill, QColor border, double radius, QWidget* parent)
    : QWidget(parent), _fill(fill), _border(border), _radius(radius) {}

ShowcaseSurface* ShowcaseSurface::accented(const QColor& accent, double fill, double border, double radius) {
    auto* box = new ShowcaseSurface(withAlpha(accent, fill), withAlpha(accent, border), radius);
    box->_accentAlphas = {fill, border};
    return box;
}

// A box made with the plain constructor has no stored opacities and keeps its colours.
void ShowcaseSurface::followAccent(const QColor& accent) {
    if (!_accentAlphas) return;
    _fill = withAlpha(accent, _accentAlphas->first);
    _border = withAlpha(accent, _accentAlphas->second);
    update();
}

void ShowcaseSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(_border.alpha() ? QPen(_border, 1) : Qt::NoPen);
    p.setBrush(_fill);
    // The half pixel inset keeps the 1 wide border inside the widget instead of cutting it at the
    // edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
}

QWidget* showcaseCoverBox(const std::optional<std::string>& bytes, double w) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // Width 100 gives 100 by 133, as 400 / 3 is rounded.
    const QSize size(int(w), int(std::round(w * 4 / 3)));
    if (bytes) {
        AnimatedGifImage::Options o;
        o.width = size.width();
        o.height = size.height();
        o.fit = BoxFit::cover;
        auto* image = new AnimatedGifImage(showcaseBytes(*bytes), o);
        image->setFixedSize(size);
        image->setObjectName(QStringLiteral("gameCover"));
        return image;
    }
    auto* box = new ShowcaseSurface(theme.surfaceAlt, theme.border, theme.radiusSm);
    box->setFixedSize(size);
    box->setObjectName(QStringLiteral("gameCoverPlaceholder"));
    auto* column = new QVBoxLayout(box);
    column->addWidget(
        new KitIconView(KitIcon::gamepad, ThemeInk(&TarvexTheme::textSecondary, 0.5), 0.4 * w, box), 0,
        Qt::AlignCenter);
    return box;
}

}  // namespace tarvex
