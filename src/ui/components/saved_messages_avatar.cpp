/*
 * Paints the saved-messages glyph on a disc in the theme's muted accent, both sized from the kit's
 * scale. The theme is looked up on each paint, so the colours are current whenever the badge is
 * redrawn.
 */
#include "saved_messages_avatar.h"

#include <QPainter>

#include "kit_icon.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"

namespace tarvex {

SavedMessagesAvatar::SavedMessagesAvatar(double size, QWidget* parent) : QWidget(parent), _size(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Saved messages"));
    // A change of scale alters both the size hint and the painted disc, so layout and picture are
    // refreshed together.
    connect(&KitScale::instance(), &KitScale::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QSize SavedMessagesAvatar::sizeHint() const {
    return QSize(KitScale::ipx(_size), KitScale::ipx(_size));
}

void SavedMessagesAvatar::paintEvent(QPaintEvent*) {
    const TarvexTheme& t = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = KitScale::px(_size);
    // The disc keeps its own scaled size and is centred, whatever the widget's size: a 40 px disc
    // in a 50 x 50 widget starts at 5, 5.
    const QRectF disc((width() - s) / 2, (height() - s) / 2, s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(t.accentMuted);
    p.drawEllipse(disc);
    const double icon = s * 0.5;
    paintKitIcon(p, KitIcon::savedMessages,
                 QRectF(disc.center().x() - icon / 2, disc.center().y() - icon / 2, icon, icon),
                 t.accentText);
}

}  // namespace tarvex

#include "moc_saved_messages_avatar.cpp"
