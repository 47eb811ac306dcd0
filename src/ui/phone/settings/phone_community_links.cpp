/*
 * Draws a row of brand squares and opens their pages in the browser. communityLinks() is the one
 * table behind it: communityLinksBlock walks it in order, and each entry becomes a BrandSquare
 * that paints its mark inside a pressable. A tap passes the entry's address to openCommunityLink,
 * which checks it before handing it to the desktop.
 */
#include "ui/phone/settings/phone_community_links.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/people/twitch_chip.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/settings/phone_settings_parts.h"

namespace tarvex {

namespace {

constexpr int kMarkSide = 20;

// Draws a mark from shapes given as fractions of the box's width, so it scales with the box. The
// box must be square, because the width also measures the heights. Pen and brush change from mark
// to mark, and save() and restore() keep that from the caller.
void paintCommunityMark(QPainter& p, CommunityMark mark, const QRectF& box, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const double s = box.width();
    switch (mark) {
        case CommunityMark::video: {
            // With a 20 px box the body is 20 wide and 12.8 high, starting 3.6 from the top. The
            // white triangle on it runs from x 8 to 13.6 and from y 7 to 13.
            p.drawRoundedRect(QRectF(box.left(), box.top() + s * 0.18, s, s * 0.64), s * 0.18, s * 0.18);
            QPainterPath play;
            play.moveTo(box.left() + s * 0.4, box.top() + s * 0.35);
            play.lineTo(box.left() + s * 0.68, box.top() + s * 0.5);
            play.lineTo(box.left() + s * 0.4, box.top() + s * 0.65);
            play.closeSubpath();
            p.setBrush(Qt::white);
            p.drawPath(play);
            break;
        }
        case CommunityMark::social: {
            p.setPen(QPen(colour, s * 0.14, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(box.left() + s * 0.15, box.top() + s * 0.15),
                       QPointF(box.right() - s * 0.15, box.bottom() - s * 0.15));
            p.drawLine(QPointF(box.right() - s * 0.15, box.top() + s * 0.15),
                       QPointF(box.left() + s * 0.15, box.bottom() - s * 0.15));
            break;
        }
        case CommunityMark::twitch:
            paintTwitchMark(p, box);
            break;
        case CommunityMark::live: {
            p.drawRoundedRect(box, s * 0.2, s * 0.2);
            // The pen is set after the filled square, which would otherwise get a black outline.
            // The strokes are an upright bar and two arms that meet beside it at mid-height.
            p.setPen(QPen(Qt::black, s * 0.14, Qt::SolidLine, Qt::SquareCap));
            p.drawLine(QPointF(box.left() + s * 0.35, box.top() + s * 0.25),
                       QPointF(box.left() + s * 0.35, box.bottom() - s * 0.25));
            p.drawLine(QPointF(box.left() + s * 0.4, box.top() + s * 0.5),
                       QPointF(box.right() - s * 0.3, box.top() + s * 0.25));
            p.drawLine(QPointF(box.left() + s * 0.4, box.top() + s * 0.5),
                       QPointF(box.right() - s * 0.3, box.bottom() - s * 0.25));
            break;
        }
        case CommunityMark::cup: {
            p.drawRoundedRect(QRectF(box.left() + s * 0.1, box.top() + s * 0.3, s * 0.6, s * 0.55), s * 0.12,
                              s * 0.12);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(colour, s * 0.1));
            // The handle's ring starts at 0.6 of the width while the cup's body ends at 0.7, so
            // the two overlap and read as one shape.
            p.drawEllipse(QRectF(box.left() + s * 0.6, box.top() + s * 0.4, s * 0.28, s * 0.28));
            break;
        }
        case CommunityMark::heart: {
            QPainterPath heart;
            // Both curves run between the bottom point and the notch at the top, the second
            // mirroring the first. Some control points lie outside the box, by 0.1 of its width,
            // to round the sides.
            heart.moveTo(box.left() + s * 0.5, box.bottom() - s * 0.1);
            heart.cubicTo(box.left() - s * 0.1, box.top() + s * 0.5, box.left() + s * 0.2, box.top(),
                          box.left() + s * 0.5, box.top() + s * 0.3);
            heart.cubicTo(box.right() - s * 0.2, box.top(), box.right() + s * 0.1, box.top() + s * 0.5,
                          box.left() + s * 0.5, box.bottom() - s * 0.1);
            p.drawPath(heart);
            break;
        }
    }
    p.restore();
}

// The mark in a square on `surfaceAlt` with a border line and small corners, 10 px around it.
class BrandSquare : public QWidget {
  public:
    explicit BrandSquare(const CommunityLink& link) : _link(link) {
        // The 20 px mark plus 10 px on each side makes a 40 px square. The offset of 10 in
        // paintEvent relies on this sum.
        setFixedSize(kMarkSide + 20, kMarkSide + 20);
        // Lets presses reach the TarvexPressable around the square, which handles the tap.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        QPainter p(this);
        paintPhoneBox(p, rect(), theme.surfaceAlt, theme.radiusSm);
        // A link without a colour of its own, such as X, takes the theme's text colour. The theme
        // is fetched at each paint, so a repaint after a theme change uses the new one.
        paintCommunityMark(p, _link.mark, QRectF(10, 10, kMarkSide, kMarkSide),
                           _link.colour.isValid() ? _link.colour : theme.textPrimary);
    }

  private:
    // A copy, so the square does not depend on the caller's link staying alive.
    CommunityLink _link;
};

QWidget* brandButton(const CommunityLink& link) {
    auto* button =
        new TarvexPressable(new BrandSquare(link), {.onTap = [url = link.url] { openCommunityLink(url); },
                                                    .cornerRadius = TarvexTheme::applicationTheme().radiusSm,
                                                    .semanticLabel = link.site});
    button->setObjectName(QStringLiteral("community:") + link.site);
    return button;
}

QLabel* groupLabel(const QString& text) {
    QLabel* label = phoneLabel(text, TarvexTypography::label().withWeight(600).withLetterSpacing(0.5),
                               &TarvexTheme::textSecondary, nullptr);
    label->setObjectName(QStringLiteral("communityGroup:") + text);
    return label;
}

}  // namespace

const std::vector<CommunityLink>& communityLinks() {
    // The maker's pages, through the web site's own forwarding addresses.
    static const std::vector<CommunityLink> links = {
        {QStringLiteral("YouTube"), QStringLiteral("https://tarvex.chat/go/youtube"),
         QColor(0xFF, 0x00, 0x00), CommunityMark::video, false},
        {QStringLiteral("X"), QStringLiteral("https://tarvex.chat/go/x"), QColor(), CommunityMark::social,
         false},
        {QStringLiteral("Twitch"), QStringLiteral("https://tarvex.chat/go/twitch"), kTwitchColour,
         CommunityMark::twitch, false},
        {QStringLiteral("Kick"), QStringLiteral("https://tarvex.chat/go/kick"), QColor(0x53, 0xFC, 0x18),
         CommunityMark::live, false},
        {QStringLiteral("Ko-fi"), QStringLiteral("https://tarvex.chat/go/ko-fi"), QColor(0xFF, 0x5E, 0x5B),
         CommunityMark::cup, true},
        {QStringLiteral("Patreon"), QStringLiteral("https://tarvex.chat/go/patreon"),
         QColor(0xF9, 0x68, 0x54), CommunityMark::heart, true},
    };
    return links;
}

bool openCommunityLink(const QString& url) {
    // Strict mode makes a malformed address invalid where the default mode would try to repair it.
    // QUrl stores the scheme in lower case, so an address written with "HTTPS" passes the
    // comparison too.
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("https") || address.host().isEmpty()) {
        logs::app.info() << "Community link refused (not an https address): " + url;
        return false;
    }
    // True tells the caller that the address was accepted and handed to the desktop, not that a
    // browser has opened.
    QDesktopServices::openUrl(address);
    return true;
}

QWidget* communityLinksBlock() {
    auto* block = new QWidget();
    block->setObjectName(QStringLiteral("communityLinks"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* labels = new QHBoxLayout();
    labels->setSpacing(8);
    labels->addWidget(groupLabel(QStringLiteral("Follow")));
    // The line has the row's one stretch factor, so it takes the free width and pushes "Support"
    // to the right end.
    labels->addWidget(new HeaderGlintLine(nullptr), 1, Qt::AlignVCenter);
    labels->addWidget(groupLabel(QStringLiteral("Support")));
    column->addLayout(labels);
    auto* squares = new QHBoxLayout();
    squares->setSpacing(8);
    bool divided = false;
    for (const CommunityLink& link : communityLinks()) {
        // Puts one line between the groups. The first four links have `support` false and add just
        // their squares; the fifth adds the line and sets `divided`, so the sixth follows without
        // another.
        if (link.support && !divided) {
            squares->addWidget(new HeaderGlintLine(nullptr), 1, Qt::AlignVCenter);
            divided = true;
        }
        squares->addWidget(brandButton(link));
    }
    column->addLayout(squares);
    return block;
}

}  // namespace tarvex
