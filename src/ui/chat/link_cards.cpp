/*
 * Measures and paints the cards below a message. LinkPreviewCardLayout decodes the thumbnail and
 * fixes all boxes in its constructor, and paint() later draws into those boxes, so both must use
 * the same styles, widths and line limits. Application link cards keep no layout:
 * paintAppLinkCard() works out its positions from the box it is given. Both kinds share the frame,
 * the line measuring and the wrapping, and decoded thumbnails live in one cache for the whole
 * process.
 */
#include "link_cards.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/bounded_image.h"

namespace tarvex {

namespace {

constexpr int kThumbCacheLimit = 128;
constexpr double kPad = 8;
constexpr double kCompactThumb = 80;
constexpr double kTallImage = 360;
// Thumbnails are kept no larger than the widest card shows them.
const QSize kThumbFit(800, 800);

// The map has no lock, so thumbnails have to be requested from one thread.
QHash<QString, QImage>& thumbCache() {
    static QHash<QString, QImage> cache;
    return cache;
}

TextStyle headerStyle() {
    return TarvexTypography::caption();
}
TextStyle titleStyle() {
    return TarvexTypography::body().withWeight(600);
}
TextStyle descriptionStyle(bool large) {
    return TarvexTypography::caption().withLineHeight(large ? 1.35 : 1.3);
}

// Counts the same wrapped lines drawLines() paints, so the height fits when both get the same
// text, style, width and limit.
double linesHeight(const QString& text, const TextStyle& style, double width, int maxLines) {
    return double(wrappedLines(text, style.font(), width, maxLines).size()) * lineHeightOf(style);
}

// Draws the lines from `top`; gives the y below them.
double drawLines(QPainter& painter, const QString& text, const TextStyle& style, const QColor& color,
                 double left, double top, double width, int maxLines) {
    const double line = lineHeightOf(style);
    painter.setFont(style.font());
    painter.setPen(color);
    for (const QString& part : wrappedLines(text, style.font(), width, maxLines)) {
        painter.drawText(QRectF(left, top, width + 1, line), Qt::AlignLeft | Qt::AlignVCenter, part);
        top += line;
    }
    return top;
}

}  // namespace

// Rounding up keeps rows on whole pixel steps: a line box of 15.6 with a font height of 16.2 gives
// 17.
double lineHeightOf(const TextStyle& style) {
    return std::ceil(std::max(style.lineBox(), QFontMetricsF(style.font()).height()));
}

QStringList wrappedLines(const QString& text, const QFont& font, double width, int maxLines) {
    QStringList lines;
    if (text.isEmpty() || width <= 0) return lines;
    // Line breaks and runs of whitespace collapse to single spaces, so the source's own line
    // breaks do not count towards maxLines.
    const QString flat = text.simplified();
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text, not just what the layout fitted,
        // and so gets an ellipsis exactly when the rest is too wide. With maxLines 1 this is
        // already the first line.
        if (lines.size() == maxLines - 1) {
            lines.append(QFontMetricsF(font).elidedText(flat.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QImage linkPreviewThumbnail(const std::optional<std::string>& base64) {
    if (!base64 || base64->empty()) return {};
    const QString key = QString::fromStdString(*base64);
    auto& cache = thumbCache();
    if (const auto found = cache.constFind(key); found != cache.constEnd()) return *found;
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*base64),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Bad base64 leaves without a cache entry, whereas a picture the reader refuses is stored
    // below as an empty image and is not decoded again.
    if (!decoded) return {};
    // The check runs before the insertion, so the map can reach 129 entries; the next new picture
    // then empties it and becomes the sole entry. Images already handed out survive, because
    // QImage shares its data by reference count.
    if (cache.size() > kThumbCacheLimit) cache.clear();
    QImage image = readBoundedImage(*decoded, kThumbFit);
    cache.insert(key, image);
    return image;
}

void paintCoverImage(QPainter& painter, const QImage& image, const QRectF& box, double radius) {
    if (image.isNull() || box.isEmpty()) return;
    // The larger of the two ratios fills the box and crops the other direction. A 400 by 200 image
    // in an 80 by 80 box has ratios 0.2 and 0.4; 0.4 wins, and the source is the middle 200 by
    // 200, starting at x 100.
    const double scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    const QRectF source((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2,
                        shown.width(), shown.height());
    painter.save();
    if (radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(box, radius, radius);
        // Intersecting keeps the caller's clip in force, such as the rounded card outline set by
        // paint().
        painter.setClipPath(clip, Qt::IntersectClip);
    }
    painter.drawImage(box, image, source);
    painter.restore();
}

int linkPreviewThumbnailCacheSize() {
    return int(thumbCache().size());
}

// _inline depends on _thumb, and members are initialised in the order the class declares them, so
// _thumb has to stay declared before it.
LinkPreviewCardLayout::LinkPreviewCardLayout(const wire::LinkPreviewRef& preview, double available)
    : _preview(preview),
      _thumb(linkPreviewThumbnail(preview.thumbnailBase64)),
      _large(isLargePreview(preview)),
      _inline(previewPlaysInline(preview, !_thumb.isNull())) {
    // The width lies between 80 and 400: an available width of 50 still gives a card of 80, which
    // then overhangs the space offered.
    const double width = std::min(kLinkCardMaxWidth, std::max(80.0, available));
    const QString header = previewHeaderLine(_preview);
    const QString title = previewCardTitle(_preview);
    const QString description = QString::fromStdString(_preview.description);
    double y = 0;
    double textLeft = kPad;
    if (_large && !_thumb.isNull()) {
        const double r = previewImageRatio(_preview.imageWidth, _preview.imageHeight);
        // A picture that would be taller than 360 at full card width is narrowed, centred and
        // inset instead. On a 400 wide card the limit is a ratio of about 1.11: ratio 0.5 gives
        // 180 by 360 at x 110, ratio 2 gives 400 by 200 from edge to edge. The cap at width minus
        // the padding matters just under the limit, where ratio 1.1 would ask for 396 and gets
        // 384.
        if (r < width / kTallImage) {
            const double w = std::min(kTallImage * r, width - 2 * kPad);
            _image = QRectF((width - w) / 2, kPad, w, w / r);
            y = _image.bottom();
        } else {
            _image = QRectF(0, 0, width, width / r);
            y = _image.bottom();
        }
    }
    double textWidth = width - 2 * kPad;
    // The compact layout puts the thumbnail to the left of the text: at a width of 400 the text
    // starts at x 96 and is 296 wide.
    if (!_large && !_thumb.isNull()) {
        textLeft += kCompactThumb + kPad;
        textWidth -= kCompactThumb + kPad;
    }
    const TextStyle headerS = headerStyle();
    // A height of 0 marks a row as absent, and paint() skips it. The other heights of header and
    // title include the 2 px gap below them.
    _headerHeight = header.isEmpty() ? 0 : lineHeightOf(headerS) + 2;
    _titleHeight = title.isEmpty() ? 0 : linesHeight(title, titleStyle(), textWidth, _large ? 1 : 2) + 2;
    _descriptionHeight = description.isEmpty()
                             ? 0
                             : linesHeight(description, descriptionStyle(_large), textWidth, _large ? 6 : 3);
    const double textHeight = _headerHeight + _titleHeight + _descriptionHeight;
    _text = QRectF(textLeft, y + kPad, textWidth, textHeight);
    double bottom = _text.bottom() + kPad;
    // Short text must not cut off the thumbnail, so a compact card with a picture is at least 96
    // high.
    if (!_large && !_thumb.isNull()) bottom = std::max(bottom, kPad + kCompactThumb + kPad);
    _size = QSizeF(width, std::ceil(bottom));
}

void LinkPreviewCardLayout::paint(QPainter& painter, const QPointF& topLeft, const TarvexTheme& theme,
                                  const QImage* frame, bool preparing) const {
    painter.save();
    painter.translate(topLeft);
    const QRectF card(QPointF(0, 0), _size);
    paintLinkCardFrame(painter, card, theme);
    QPainterPath clip;
    clip.addRoundedRect(card, theme.radiusMd, theme.radiusMd);
    painter.setClipPath(clip);
    if (!_image.isEmpty()) {
        // A left edge above 0 means the inset tall picture, which needs corners of its own; one
        // that spans the card is rounded by the card's clip.
        const bool rounded = _image.left() > 0;
        const double radius = rounded ? theme.radiusSm : 0;
        if (_inline && frame && !frame->isNull()) {
            // The playing video stands in the picture's box.
            painter.fillRect(_image, Qt::black);
            // The smaller ratio shows the whole frame, with black left around it: a 640 by 360
            // frame in a 180 by 360 box is drawn 180 by 101.25.
            const double scale = std::min(_image.width() / frame->width(), _image.height() / frame->height());
            const QSizeF shown(frame->width() * scale, frame->height() * scale);
            painter.drawImage(QRectF(_image.center() - QPointF(shown.width() / 2, shown.height() / 2), shown),
                              *frame);
        } else {
            paintCoverImage(painter, _thumb, _image, radius);
        }
        if (_preview.videoUrl && !_preview.videoUrl->empty() && !(frame && _inline)) {
            // The poster's round mark: play in place, or open the page for a video that is no file.
            const QPointF c = _image.center();
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 115));
            painter.drawEllipse(c, 21, 21);
            const QColor mark = preparing ? QColor(255, 255, 255, 110) : QColor(Qt::white);
            if (_inline) {
                QPainterPath play;
                // The triangle reaches 11 px to the right but 7 to the left, as its visual weight
                // lies near the upright edge; this puts its centroid within 1 px of the circle's
                // centre.
                play.moveTo(c.x() - 7, c.y() - 10);
                play.lineTo(c.x() + 11, c.y());
                play.lineTo(c.x() - 7, c.y() + 10);
                play.closeSubpath();
                painter.fillPath(play, mark);
            } else {
                paintKitIcon(painter, KitIcon::chevronRight, QRectF(c.x() - 13, c.y() - 13, 26, 26), mark);
            }
            painter.restore();
        }
    } else if (!_large && !_thumb.isNull()) {
        paintCoverImage(painter, _thumb, QRectF(kPad, kPad, kCompactThumb, kCompactThumb), theme.radiusSm);
    }
    // The rows follow the order and the line limits the constructor measured; changing one side
    // alone would make text run out of the card or leave a gap.
    double y = _text.top();
    const double left = _text.left(), width = _text.width();
    if (_headerHeight > 0) {
        const TextStyle s = headerStyle();
        painter.setFont(s.font());
        painter.setPen(theme.textSecondary);
        painter.drawText(
            QRectF(left, y, width + 1, lineHeightOf(s)), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(s.font()).elidedText(previewHeaderLine(_preview), Qt::ElideRight, width));
        y += _headerHeight;
    }
    if (_titleHeight > 0)
        y = drawLines(painter, previewCardTitle(_preview), titleStyle(), theme.textPrimary, left, y, width,
                      _large ? 1 : 2) +
            2;
    if (_descriptionHeight > 0)
        drawLines(painter, QString::fromStdString(_preview.description), descriptionStyle(_large),
                  theme.textSecondary, left, y, width, _large ? 6 : 3);
    // The accent line stays visible over a picture that spans the card.
    painter.fillRect(QRectF(0, 0, 3, _size.height()), theme.accent);
    painter.restore();
}

void paintLinkCardFrame(QPainter& painter, const QRectF& box, const TarvexTheme& theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(box, theme.radiusMd, theme.radiusMd);
    painter.fillPath(shape, theme.surfaceAlt);
    // Clipping to the outline makes the square accent bar below follow the rounded corners.
    painter.setClipPath(shape);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(Qt::NoBrush);
    // The half pixel inset puts the 1 px pen fully inside the box, where the clip does not cut it
    // in half.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), theme.radiusMd, theme.radiusMd);
    painter.fillRect(QRectF(box.left(), box.top(), 3, box.height()), theme.accent);
    painter.restore();
}

double appLinkCardHeight() {
    const double title = lineHeightOf(TarvexTypography::body().withWeight(600));
    const double subtitle = lineHeightOf(TarvexTypography::caption());
    // The floor of 28 is the height of the button face in paintAppLinkCard(). Line heights of 20
    // and 16 give 38 for the text and 54 for the card.
    return std::ceil(kPad + std::max(28.0, title + 2 + subtitle) + kPad);
}

KitIcon appLinkIcon(TarvexLinkType type) {
    switch (type) {
        case TarvexLinkType::share:
            return KitIcon::copy;
        case TarvexLinkType::serverInvite:
            return KitIcon::network;
        case TarvexLinkType::roomInvite:
            return KitIcon::people;
        case TarvexLinkType::conference:
            return KitIcon::camera;
        case TarvexLinkType::recovery:
            return KitIcon::shield;
    }
    return KitIcon::info;
}

void paintAppLinkCard(QPainter& painter, const QRectF& box, const AppLinkCard& card,
                      const TarvexTheme& theme) {
    paintLinkCardFrame(painter, box, theme);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The extra 3 px on the left clear the accent bar. In a box 400 wide starting at 0, the icon
    // spans 11 to 31 and the text starts at 39.
    const QRectF inner = box.adjusted(kPad + 3, kPad, -kPad, -kPad);
    paintKitIcon(painter, appLinkIcon(card.link.type), QRectF(inner.left(), inner.center().y() - 10, 20, 20),
                 theme.accent);
    // The trailing control: a badge or a button face.
    double trailing = 0;
    if (!card.text.badge.isEmpty() || !card.text.button.isEmpty()) {
        // When both texts are set the badge wins and the button is not drawn.
        const bool badge = !card.text.badge.isEmpty();
        const QString label = badge ? card.text.badge : card.text.button;
        const TextStyle style = TarvexTypography::caption().withWeight(600);
        const double w = QFontMetricsF(style.font()).horizontalAdvance(label) + (badge ? 16 : 24);
        const double h = badge ? lineHeightOf(style) + 4 : 28;
        const QRectF face(inner.right() - w, inner.center().y() - h / 2, w, h);
        // The filled style hangs on the literal label, so a reworded or translated "Join" would be
        // drawn as an outlined button.
        const bool filled = card.text.button == QLatin1String("Join");
        QColor fill = badge ? theme.success : (filled ? theme.accent : QColor(Qt::transparent));
        if (badge) fill.setAlphaF(0.15f);
        painter.setPen(badge || filled ? QPen(Qt::NoPen) : QPen(theme.border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(face, theme.radiusSm, theme.radiusSm);
        painter.setFont(style.font());
        painter.setPen(badge ? theme.success : (filled ? QColor(Qt::white) : theme.textPrimary));
        painter.drawText(face, Qt::AlignCenter, label);
        trailing = w + kPad;
    }
    const double left = inner.left() + 20 + kPad;
    // A wide label in a narrow box could make this negative; at 0 the title and subtitle have no
    // room left.
    const double width = std::max(0.0, inner.right() - trailing - left);
    const TextStyle titleS = TarvexTypography::body().withWeight(600);
    const TextStyle subS =
        card.text.monoSubtitle ? TarvexTypography::mono().withSize(11) : TarvexTypography::caption();
    const double titleH = lineHeightOf(titleS), subH = lineHeightOf(subS);
    // Centres the two lines and their 2 px gap as one block, whichever font the subtitle uses.
    double y = inner.center().y() - (titleH + 2 + subH) / 2;
    painter.setFont(titleS.font());
    painter.setPen(theme.textPrimary);
    painter.drawText(QRectF(left, y, width + 1, titleH), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(titleS.font()).elidedText(card.text.title, Qt::ElideRight, width));
    y += titleH + 2;
    painter.setFont(subS.font());
    painter.setPen(theme.textSecondary);
    painter.drawText(QRectF(left, y, width + 1, subH), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(subS.font()).elidedText(card.text.subtitle, Qt::ElideRight, width));
    painter.restore();
}

}  // namespace tarvex
