/*
 * Draws a person's Twitch name as a small chip and opens the channel page from it. The constructor
 * fixes the chip's size from the measured name, and paintEvent lays out mark and text with the
 * same numbers. Mouse and keyboard both end in open(), which builds its address with
 * twitchChannelUrl.
 */
#include "ui/common/people/twitch_chip.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"

namespace tarvex {

TwitchChip::TwitchChip(const QString& name, bool compact, QWidget* parent)
    : QWidget(parent), _name(name), _compact(compact) {
    setObjectName(QStringLiteral("twitchChip"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Open ") + name + QStringLiteral(" on Twitch"));
    setFocusPolicy(Qt::TabFocus);
    // A compact chip with a name 40 wide is 6 * 2 + 11 + 4 + 40 = 67 wide. The taller of mark and
    // text sets the height.
    const QSize text = QFontMetrics(font()).size(Qt::TextSingleLine, name);
    const int icon = compact ? 11 : 12;
    const QSize pad = compact ? QSize(6, 2) : QSize(8, 3);
    setFixedSize(pad.width() * 2 + icon + 4 + text.width(), pad.height() * 2 + std::max(icon, text.height()));
}

// Used for measuring in the constructor and for drawing, so the name fits the fixed size. It
// depends on `_compact`, which must be set before the first call.
QFont TwitchChip::font() const {
    QFont f = TarvexTypography::caption().font();
    f.setPixelSize(_compact ? 10 : 11);
    f.setWeight(QFont::DemiBold);
    return f;
}

void paintTwitchMark(QPainter& p, const QRectF& mark) {
    // Heights are fractions of the width too, so `mark` has to be square to be filled.
    const double icon = mark.width();
    p.save();
    // A speech box with a notch below and two bars in it.
    QPainterPath bubble;
    bubble.moveTo(mark.left() + icon * 0.1, mark.top());
    bubble.lineTo(mark.right(), mark.top());
    bubble.lineTo(mark.right(), mark.top() + icon * 0.6);
    bubble.lineTo(mark.left() + icon * 0.7, mark.top() + icon * 0.85);
    bubble.lineTo(mark.left() + icon * 0.4, mark.top() + icon * 0.85);
    bubble.lineTo(mark.left() + icon * 0.25, mark.bottom());
    bubble.lineTo(mark.left() + icon * 0.25, mark.top() + icon * 0.85);
    bubble.lineTo(mark.left(), mark.top() + icon * 0.85);
    bubble.lineTo(mark.left(), mark.top() + icon * 0.2);
    bubble.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kTwitchColour);
    p.drawPath(bubble);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(mark.left() + icon * 0.45, mark.top() + icon * 0.22, icon * 0.1, icon * 0.3));
    p.drawRect(QRectF(mark.left() + icon * 0.7, mark.top() + icon * 0.22, icon * 0.1, icon * 0.3));
    p.restore();
}

QUrl twitchChannelUrl(const QString& name) {
    return QUrl(QStringLiteral("https://www.twitch.tv/") + name);
}

void TwitchChip::paintEvent(QPaintEvent*) {
    const QColor kTwitch = kTwitchColour;
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = kTwitch;
    fill.setAlphaF(0.15);
    QColor edge = kTwitch;
    edge.setAlphaF(0.25);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, theme.radiusSm, theme.radiusSm);
    // These repeat the constructor's mark size and side padding; change both places together, or
    // the text no longer fits its box.
    const double icon = _compact ? 11 : 12;
    const double left = _compact ? 6 : 8;
    paintTwitchMark(p, QRectF(left, (height() - icon) / 2, icon, icon));
    p.setFont(font());
    p.setPen(kTwitch);
    p.drawText(QRectF(left + icon + 4, 0, width() - left - icon - 4, height()),
               Qt::AlignLeft | Qt::AlignVCenter, _name);
}

void TwitchChip::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the chip does nothing, so a press can be taken back by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open();
}

void TwitchChip::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        open();
    else
        QWidget::keyPressEvent(event);
}

void TwitchChip::open() {
    QDesktopServices::openUrl(twitchChannelUrl(_name));
}

}  // namespace tarvex
