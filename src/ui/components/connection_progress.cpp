/*
 * Shows a connection stage as an icon and a caption in one colour, with an explanation in a
 * tooltip. The stage is the one state that changes: icon, label, colour and size are worked out
 * from it on demand, so a change of stage or kit scale needs a new layout and a repaint. The
 * tooltip text and the accessible name are the exceptions, being pushed out whenever the stage is
 * set.
 */
#include "connection_progress.h"

#include <QPainter>

#include "kit_icon.h"
#include "tarvex_tooltip.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"

namespace tarvex {

namespace {
KitIcon iconFor(ConnectionStage s) {
    switch (s) {
        case ConnectionStage::offline:
            return KitIcon::disconnected;
        case ConnectionStage::alone:
            return KitIcon::people;
        case ConnectionStage::encrypted:
            return KitIcon::lock;
        case ConnectionStage::customNetwork:
            return KitIcon::network;
    }
    return KitIcon::disconnected;
}
}  // namespace

ConnectionProgress::ConnectionProgress(ConnectionStage stage, std::optional<QString> tooltip, QWidget* parent)
    : QWidget(parent), _stage(stage), _tooltip(std::move(tooltip)) {
    // tooltipText() reads the stage and the caller's text, both set in the initialiser list by
    // now.
    _bubble = new TarvexTooltip(this, tooltipText());
    setAccessibleName(label());
    // The badge takes exactly its sizeHint(), which is why each change of label or scale has to
    // call updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // sizeHint() and paintEvent() ask for scaled sizes each time, so there are no stored sizes to
    // refresh.
    connect(&KitScale::instance(), &KitScale::changed, this, [this] {
        updateGeometry();
        update();
    });
}

void ConnectionProgress::setStage(ConnectionStage stage) {
    _stage = stage;
    _bubble->setMessage(tooltipText());
    setAccessibleName(label());
    // Labels differ in width: "Only you" needs less room than "Custom Network".
    updateGeometry();
    update();
}

QString ConnectionProgress::label() const {
    switch (_stage) {
        case ConnectionStage::offline:
            return QStringLiteral("Offline");
        case ConnectionStage::alone:
            return QStringLiteral("Only you");
        case ConnectionStage::encrypted:
            return QStringLiteral("Encrypted");
        case ConnectionStage::customNetwork:
            return QStringLiteral("Custom Network");
    }
    return {};
}

QString ConnectionProgress::defaultTooltip(ConnectionStage stage) {
    switch (stage) {
        case ConnectionStage::offline:
            return QStringLiteral("Not connected");
        case ConnectionStage::alone:
            return QStringLiteral("You're connected. Nobody else is online here right now");
        case ConnectionStage::encrypted:
            return QStringLiteral("End-to-end encrypted. Nobody in between can read this");
        case ConnectionStage::customNetwork:
            return QStringLiteral("Connected through a custom relay");
    }
    return {};
}

QString ConnectionProgress::tooltipText() const {
    // A text given at construction stays for every stage; without one, the text follows the stage.
    return _tooltip.value_or(defaultTooltip(_stage));
}

QColor ConnectionProgress::color() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    switch (_stage) {
        case ConnectionStage::encrypted:
            return t.success;
        case ConnectionStage::customNetwork:
            return t.warning;
        // Offline and alone share the quiet colour, so icon and label tell them apart.
        default:
            return t.textSecondary;
    }
}

QSize ConnectionProgress::sizeHint() const {
    const QFontMetricsF m(TarvexTypography::caption().font());
    // The 18 is the icon's 14 plus the gap of 4 in paintEvent(), so the three numbers must change
    // together. Rounding up keeps the last letter from being cut: 68.3 becomes 69.
    return QSize(int(std::ceil(KitScale::px(18) + m.horizontalAdvance(label()))),
                 int(std::ceil(std::max(KitScale::px(14), m.height()))));
}

void ConnectionProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double icon = KitScale::px(14);
    const QColor c = color();
    // Centred vertically: a 14 px icon in a height of 20 starts at y = 3.
    paintKitIcon(p, iconFor(_stage), QRectF(0, (height() - icon) / 2, icon, icon), c);
    p.setFont(TarvexTypography::caption().font());
    p.setPen(c);
    // The rectangle reaches past the right edge by the icon and the gap, which does not move the
    // text because it is aligned left.
    p.drawText(QRectF(icon + KitScale::px(4), 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
               label());
}

}  // namespace tarvex

#include "moc_connection_progress.cpp"
