#include "asset_placeholder_object.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "chat_media_frames.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/text/message_tokens.h"
#include "ui/components/kit_icon.h"

namespace tarvex {

// The gaps are part of the reserved height: an asset 100 high with gaps of 2 and 4 takes 106.
QSizeF AssetPlaceholderObject::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
    return {format.doubleProperty(kPropAssetW), format.doubleProperty(kPropAssetH) +
                                                    format.doubleProperty(kPropGapAbove) +
                                                    format.doubleProperty(kPropGapBelow)};
}

void AssetPlaceholderObject::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                        const QTextFormat& format) {
    // The gap below is left as unpainted room at the bottom of `rect`.
    const QRectF box(rect.left(), rect.top() + format.doubleProperty(kPropGapAbove),
                     format.doubleProperty(kPropAssetW), format.doubleProperty(kPropAssetH));
    const CornerRadii r =
        stickerRunRadius(format.boolProperty(kPropJoinsAbove), format.boolProperty(kPropJoinsBelow));
    // The outline runs clockwise from the end of the top-left corner. Qt measures angles
    // counter-clockwise from three o'clock, so each sweep is -90, and arcTo() adds the straight
    // edge leading to its arc.
    QPainterPath path;
    path.moveTo(box.left() + r.topLeft, box.top());
    path.arcTo(QRectF(box.right() - 2 * r.topRight, box.top(), 2 * r.topRight, 2 * r.topRight), 90, -90);
    path.arcTo(QRectF(box.right() - 2 * r.bottomRight, box.bottom() - 2 * r.bottomRight, 2 * r.bottomRight,
                      2 * r.bottomRight),
               0, -90);
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * r.bottomLeft, 2 * r.bottomLeft, 2 * r.bottomLeft), 270,
               -90);
    path.arcTo(QRectF(box.left(), box.top(), 2 * r.topLeft, 2 * r.topLeft), 180, -90);
    path.closeSubpath();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The request is in device pixels: a 100 by 50 box at ratio 2 asks for 200 by 100.
    const QImage image = ChatMediaFrames::instance().frame(
        {format.stringProperty(kPropText), format.stringProperty(kPropAssetKind), (box.size() * dpr).toSize(),
         ChatMediaFrames::instance().paintScope()});
    // Emotes return early, so they never get the run's rounded clip or the box outline.
    const bool emote = format.stringProperty(kPropAssetKind) == u"e";
    if (emote) {
        if (!image.isNull()) {
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            QRectF target(QPointF(), QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio));
            target.moveCenter(box.center());
            painter->drawImage(target, image);
        } else {
            // The emote's first letters in a muted outline until its picture arrives.
            painter->setPen(QPen(_theme.border, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
            QFont f = TarvexTypography::caption().font();
            // Letters take 40% of the box height but at least 6 pixels: a 20 high box gives 8, a
            // 10 high one gives 6.
            f.setPixelSize(std::max(6, int(box.height() * 0.4)));
            painter->setFont(f);
            painter->setPen(_theme.textMuted);
            painter->drawText(box, Qt::AlignCenter, format.stringProperty(kPropEmoteName).left(2));
        }
        painter->restore();
        return;
    }
    if (!image.isNull()) {
        // The picture covers the box, clipped to the run's corners.
        painter->setClipPath(path, Qt::IntersectClip);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // A 200 by 100 picture in a 100 by 100 box keeps its size, and the clip cuts 50 from the
        // left and right.
        const QSizeF covered = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(), covered);
        target.moveCenter(box.center());
        painter->drawImage(target, image);
        painter->restore();
        return;
    }
    painter->setPen(QPen(_theme.border, 1));
    painter->setBrush(_theme.surfaceAlt);
    painter->drawPath(path);
    // Half the shorter side, capped at 24: a box 30 high gets a mark of 15.
    const double side = std::min(24.0, std::min(box.width(), box.height()) / 2);
    const QRectF mark(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    if (format.stringProperty(kPropAssetKind) == u"g") {
        QFont f = TarvexTypography::caption().font();
        f.setWeight(QFont::ExtraBold);
        painter->setFont(f);
        painter->setPen(_theme.textMuted);
        painter->drawText(mark, Qt::AlignCenter, QStringLiteral("GIF"));
    } else {
        paintKitIcon(*painter, KitIcon::emptyCircle, mark, _theme.textMuted);
    }
    painter->restore();
}

}  // namespace tarvex

#include "moc_asset_placeholder_object.cpp"
