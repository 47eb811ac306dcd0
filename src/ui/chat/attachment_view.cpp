/*
 * Turns a stored file record and its live transfer state into an AttachmentView, then paints that
 * view inside a chat message. attachmentViewOf() settles path, progress and kind first, because
 * the box size and the choice of painter follow from them. paintAttachment() then picks a media
 * box, file card, audio card or sticker pack card. Geometry helpers are kept apart from the
 * painting, so that hit testing can use the same rectangles. Scaled pictures and blurred previews
 * go through Qt's global pixmap cache, keyed by source and size.
 */
#include "attachment_view.h"
#include "audio_message_bubble.h"
#include "ui/components/bounded_image.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStringList>
#include <QLinearGradient>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "app/models/file_attachment.h"
#include "app/providers/media/file_transfer_notifier.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"

namespace tarvex {

namespace {

// These limits have a ratio of 1.2, the value at which attachmentImageBox() switches from filling
// the width to filling the height.
constexpr double kImageMaxWidth = 300;
constexpr double kImageMaxHeight = 250;
const QStringList kVideoExtensions = {"mp4", "webm", "mov", "mkv", "avi", "m4v"};

// A picture from disk scaled to fit `size`, kept in the process's pixmap cache.
QPixmap scaledPicture(const QString& path, const QSize& size) {
    const QString key = QStringLiteral("attachment|%1|%2x%3").arg(path).arg(size.width()).arg(size.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    QImageReader reader(path);
    // The size is asked for before decoding; it is invalid when the format handler cannot report
    // it.
    const QSize original = reader.size();
    const QImage image = readBoundedImage(reader, size);
    // A failed read is not cached, so the next paint tries again.
    if (image.isNull()) return {};
    // Without a size known beforehand the decoded image is scaled here. The aspect ratio is kept,
    // so the result can be smaller than `size` on one side and callers have to centre it.
    pixmap = QPixmap::fromImage(image.size() == size || !original.isValid()
                                    ? image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                    : image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// The sender's small preview, decoded and softened, cached by its text.
QPixmap blurredPreview(const QString& base64, const QSize& size) {
    // The text is hashed to keep the key short, while the size stays in it because the pixmap is
    // stored already scaled.
    const QString key =
        QStringLiteral("attachment-thumb|%1|%2x%3").arg(qHash(base64)).arg(size.width()).arg(size.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    // An inline preview is a few kilobytes; anything larger is not decoded at all.
    constexpr qsizetype kMaxPreviewText = 64 * 1024;
    if (base64.size() > kMaxPreviewText) return {};
    QImage image = readBoundedImage(QByteArray::fromBase64(base64.toLatin1()));
    if (image.isNull()) return {};
    // Down to a few pixels and back up gives a soft blur without a filter pass.
    image = image.scaled(12, 12, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                .scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void paintCheckGlyph(QPainter& p, const QPointF& centre, double size, const QColor& color) {
    p.save();
    // The stroke grows with the glyph but stays at least 1.5 wide: size 11 gives about 1.57, size
    // 7 gives 1.5.
    p.setPen(QPen(color, std::max(1.5, size / 7), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double h = size / 2;
    p.drawPolyline(QPolygonF{QPointF(centre.x() - h, centre.y()),
                             QPointF(centre.x() - h * 0.25, centre.y() + h * 0.7),
                             QPointF(centre.x() + h, centre.y() - h * 0.7)});
    p.restore();
}

void paintFileGlyph(QPainter& p, const QRectF& box, const QString& label, const QColor& color) {
    p.save();
    // The top-right corner is cut off by 30% of the width, so the 22 wide icon of a file card
    // loses 6.6.
    const double fold = box.width() * 0.3;
    QPainterPath sheet;
    sheet.moveTo(box.left(), box.top());
    sheet.lineTo(box.right() - fold, box.top());
    sheet.lineTo(box.right(), box.top() + fold);
    sheet.lineTo(box.right(), box.bottom());
    sheet.lineTo(box.left(), box.bottom());
    sheet.closeSubpath();
    p.setPen(QPen(color, 1.5));
    p.setBrush(withAlpha(color, 0.12));
    p.drawPath(sheet);
    if (!label.isEmpty()) {
        QFont font = TarvexTypography::caption().withSize(7).withWeight(700).font();
        p.setFont(font);
        // Raising the top edge of the text area moves its centre down, away from the cut corner.
        // Longer extensions are cut to four letters to fit the sheet.
        p.drawText(box.adjusted(0, fold * 0.6, 0, 0), Qt::AlignCenter, label.left(4).toUpper());
    }
    p.restore();
}

void paintRing(QPainter& p, const QPointF& centre, double diameter, double progress, const QColor& track,
               const QColor& color) {
    const QRectF ring(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(track, 3));
    p.drawEllipse(ring);
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
    // Without a known progress a quarter arc stands for "under way".
    const double span = progress > 0 ? std::clamp(progress, 0.0, 1.0) * 360.0 : 90.0;
    // drawArc() counts in sixteenths of a degree from three o'clock, so 90 * 16 starts at the top
    // and a negative span runs clockwise. A progress of 0.5 spans 180 degrees, passed as -2880.
    p.drawArc(ring, 90 * 16, -int(span * 16));
}

QString fileBadge(const QString& extension) {
    static const QStringList kDocument = {"pdf", "txt", "md", "log"};
    static const QStringList kArchive = {"zip", "rar", "7z", "tar", "gz"};
    if (kDocument.contains(extension) || kArchive.contains(extension)) return extension;
    return extension.isEmpty() ? QString() : extension;
}

// The pen and brush are left changed, unlike in the play and download glyphs, so callers set their
// own before drawing on.
void paintPauseGlyph(QPainter& p, const QPointF& centre, double size, const QColor& color) {
    const double w = size * 0.28;
    const double h = size * 0.8;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(centre.x() - size * 0.3, centre.y() - h / 2, w, h), 1, 1);
    p.drawRoundedRect(QRectF(centre.x() + size * 0.3 - w, centre.y() - h / 2, w, h), 1, 1);
}

// Four corner marks pointing out of the box: "enter full screen".
void paintFullscreenGlyph(QPainter& p, const QRectF& box, const QColor& color) {
    const QRectF r =
        box.adjusted(box.width() * 0.22, box.height() * 0.22, -box.width() * 0.22, -box.height() * 0.22);
    // Two arms share each side and take 35% of it apiece, leaving a 30% gap in the middle.
    const double arm = r.width() * 0.35;
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    for (const auto& [corner, dx, dy] :
         {std::tuple{r.topLeft(), 1.0, 1.0}, std::tuple{r.topRight(), -1.0, 1.0},
          std::tuple{r.bottomLeft(), 1.0, -1.0}, std::tuple{r.bottomRight(), -1.0, -1.0}}) {
        // The signs turn both arms along the sides of the square, away from their corner and
        // towards the neighbouring ones.
        p.drawLine(corner, corner + QPointF(dx * arm, 0));
        p.drawLine(corner, corner + QPointF(0, dy * arm));
    }
}

// A video playing in place: its picture on black, the set-up veil with a ring while the player
// starts, and the control strip (seek track, play or pause, position / duration, full screen).
void paintVideoPlayback(QPainter& p, const AttachmentView& v, const QRectF& box, const TarvexTheme& theme) {
    // `video` is read without a check, so it must be set; paintMediaBox() tests it before calling.
    const VideoCardState& s = *v.video;
    QPainterPath clip;
    clip.addRoundedRect(box, theme.radiusSm, theme.radiusSm);
    p.save();
    p.setClipPath(clip);
    p.fillRect(box, Qt::black);
    // The frame keeps its shape, and whatever it does not cover stays black.
    if (s.frame && !s.frame->isNull()) p.drawImage(fittedVideoRect(s.frame->size(), box), *s.frame);
    const QFont small = TarvexTypography::caption().withSize(12).font();
    if (s.preparing) {
        // The still fills in until the first frame exists; after that the last frame stays visible
        // under the veil.
        if (!s.frame && !v.videoStill.isEmpty()) {
            const QPixmap still = scaledPicture(v.videoStill, box.size().toSize());
            if (!still.isNull()) p.drawPixmap(fittedVideoRect(still.size(), box).toRect(), still);
        }
        p.fillRect(box, QColor(0, 0, 0, 128));
        // A progress of 0 makes paintRing() draw its quarter arc, since starting a player has no
        // measurable fraction.
        paintRing(p, box.center() - QPointF(0, 12), 48, 0, QColor(255, 255, 255, 61), theme.accent);
        p.setFont(small);
        p.setPen(Qt::white);
        p.drawText(QRectF(box.left(), box.center().y() + 24, box.width(), 18), Qt::AlignCenter, s.caption);
        // Returning here keeps the control strip hidden during set-up, even when its opacity is
        // above zero.
        p.restore();
        return;
    }
    if (s.controlsOpacity > 0) {
        // The geometry is taken for a card at the origin and the painter is moved instead.
        // videoCardHitAt() uses the same origin, so the drawn controls and the clickable ones
        // coincide.
        const VideoControlsGeometry g = videoControlsGeometry(QRectF(QPointF(0, 0), box.size()));
        p.translate(box.topLeft());
        p.setOpacity(s.controlsOpacity);
        QLinearGradient shade(g.strip.topLeft(), g.strip.bottomLeft());
        shade.setColorAt(0, QColor(0, 0, 0, 0));
        shade.setColorAt(1, QColor(0, 0, 0, 191));
        p.fillRect(g.strip, shade);
        // A duration of at least 1 ms avoids a division by zero while the length is still unknown.
        // At 30000 of 120000 ms `played` is 0.25.
        const double duration = double(std::max<qint64>(1, s.durationMs));
        const double played = std::clamp(double(s.positionMs) / duration, 0.0, 1.0);
        // The visible track is 3 high in the middle of a 14 high seek area, which makes it easier
        // to hit than it looks.
        const QRectF track(g.seek.left(), g.seek.center().y() - 1.5, g.seek.width(), 3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 61));
        p.drawRoundedRect(track, 1.5, 1.5);
        p.setBrush(theme.accent);
        p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * played, track.height()), 1.5,
                          1.5);
        p.drawEllipse(QPointF(track.left() + track.width() * played, track.center().y()), 5, 5);
        if (s.isPlaying)
            paintPauseGlyph(p, g.playPause.center(), 14, Qt::white);
        else
            paintPlayGlyph(p, g.playPause.center() + QPointF(1.5, 0), 14, Qt::white);
        p.setFont(TarvexTypography::caption().withSize(11).font());
        p.setPen(Qt::white);
        p.drawText(g.time, Qt::AlignLeft | Qt::AlignVCenter,
                   audioClockText(s.positionMs) + QStringLiteral(" / ") + audioClockText(s.durationMs));
        paintFullscreenGlyph(p, g.fullscreen, Qt::white);
    }
    p.restore();
}

// Small white text on a dark chip, its bottom corner at `corner` (bottom-left, or bottom-right
// when `fromRight`).
void paintBadge(QPainter& p, const QString& text, const QPointF& corner, bool fromRight) {
    const QFont font = TarvexTypography::caption().withSize(10).font();
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
    // The chip grows upwards from the corner, and to the left when `fromRight` is set, so a caller
    // can place it without knowing the text width.
    const QRectF chip(fromRight ? corner.x() - size.width() : corner.x(), corner.y() - size.height(),
                      size.width(), size.height());
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 166));
    p.drawRoundedRect(chip, 4, 4);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(chip, Qt::AlignCenter, text);
    p.restore();
}

void paintSeedChip(QPainter& p, const SeedChipState& chip, const QRectF& box, const TarvexTheme& theme) {
    // The rectangle comes from the same helper that is open to callers, and its width follows the
    // caption, so a change of state moves the left edge.
    const QRectF r = seedChipRect(chip, box);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(chip.seeding ? withAlpha(theme.accent, 0.8) : QColor(0, 0, 0, 166));
    p.drawRoundedRect(r, theme.radiusSm, theme.radiusSm);
    // 8 of padding plus half of the 12 wide glyph puts its centre 14 from the chip's left edge.
    const QPointF glyph(r.left() + 8 + 6, r.center().y());
    // Being busy replaces the glyph in whichever state the chip is; the caption still tells
    // seeding or kept.
    if (chip.busy) {
        p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(glyph.x() - 6, glyph.y() - 6, 12, 12), 90 * 16, -270 * 16);
    } else if (chip.seeding) {
        // Seeding: an arrow going up out of a tray.
        p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(glyph + QPointF(0, 4), glyph + QPointF(0, -5));
        p.drawPolyline(
            QPolygonF{glyph + QPointF(-3.5, -1.5), glyph + QPointF(0, -5), glyph + QPointF(3.5, -1.5)});
        p.drawLine(glyph + QPointF(-5, 5), glyph + QPointF(5, 5));
    } else if (chip.kept) {
        paintPauseGlyph(p, glyph, 12, Qt::white);
    } else {
        paintDownloadGlyph(p, glyph, 12, Qt::white);
    }
    p.setFont(TarvexTypography::caption().withSize(10).font());
    p.setPen(Qt::white);
    // The text begins 10 past the glyph's centre, half a glyph and a gap of 4, and the width is
    // shortened by the same 10.
    p.drawText(QRectF(glyph.x() + 6 + 4, r.top(), r.right() - glyph.x() - 10, r.height()),
               Qt::AlignLeft | Qt::AlignVCenter, chip.caption());
    p.restore();
}

// Paints in layers: picture or preview, border, then at most one overlay state. The overlay tests
// run from the most finished state to the least and each returns, so their order decides what a
// view that fits several of them shows.
void paintMediaBox(QPainter& p, const AttachmentView& v, const QRectF& box, const TarvexTheme& theme) {
    // Once there is player state the live card replaces everything below, including the play
    // button, badges and seed chip.
    if (v.kind == AttachmentKind::video && v.video) {
        paintVideoPlayback(p, v, box, theme);
        return;
    }
    QPainterPath clip;
    clip.addRoundedRect(box, theme.radiusMd, theme.radiusMd);
    p.save();
    p.setClipPath(clip);
    // For a video the picture is its still, never the video file itself.
    const QString picture = v.kind == AttachmentKind::image ? v.path : v.videoStill;
    QPixmap pixmap;
    if (!picture.isEmpty()) pixmap = scaledPicture(picture, box.size().toSize());
    // A still is shown in any download state, but an image has to be ready to open; until then its
    // preview stands in.
    if (!pixmap.isNull() && (v.kind != AttachmentKind::image || v.opensMedia())) {
        p.fillRect(box, theme.surfaceAlt);
        const QSizeF size = pixmap.size();
        // The pixmap is drawn at its own size and centred, because keeping the aspect ratio may
        // leave it smaller than the box. The fill behind it shows in the margins.
        p.drawPixmap(QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2,
                            size.width(), size.height()),
                     pixmap, QRectF(QPointF(0, 0), size));
    } else {
        p.fillRect(box, theme.surfaceAlt);
        const QPixmap preview =
            v.thumbB64.isEmpty() ? QPixmap() : blurredPreview(v.thumbB64, box.size().toSize());
        if (!preview.isNull()) {
            // The preview was scaled to cover the box, so it can stick out on one side; the clip
            // set above trims it.
            p.drawPixmap(box.topLeft(), preview);
            p.fillRect(box, withAlpha(theme.surfaceAlt, 0.45));
        }
    }
    // The clip ends before the border is drawn, otherwise it would shave the outer edge of the
    // stroke.
    p.restore();
    p.setPen(QPen(theme.border, 1));
    p.setBrush(Qt::NoBrush);
    // Moving in by half a pixel keeps the 1 wide stroke inside the box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), theme.radiusMd, theme.radiusMd);

    const QPointF centre = box.center();
    const QFont small = TarvexTypography::caption().withSize(10).font();
    // Playable comes before downloading, so a video that can already be played shows its play
    // button and not a ring.
    if (v.kind == AttachmentKind::video && v.playsVideo()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 130));
        p.drawEllipse(centre, 24, 24);
        paintPlayGlyph(p, centre + QPointF(2, 0), 18, Qt::white);
        if (!v.vaultContentId.isEmpty()) {
            // A duration of zero means it is not known, and no badge is drawn for it.
            if (v.vaultDurationMs > 0)
                paintBadge(p, audioClockText(v.vaultDurationMs), box.bottomLeft() + QPointF(8, -8), false);
            paintBadge(p, v.sizeText, box.bottomRight() + QPointF(-8, -8), true);
        }
        if (v.seedChip) paintSeedChip(p, *v.seedChip, box, theme);
        return;
    }
    // A finished picture gets no overlay. If its pixmap could not be read, control goes on to the
    // states below.
    if (v.kind == AttachmentKind::image && v.opensMedia() && !pixmap.isNull()) return;
    if (v.downloading) {
        paintRing(p, centre - QPointF(0, 8), 40, v.progress, withAlpha(theme.textSecondary, 0.3),
                  theme.accent);
        p.setFont(small);
        p.setPen(theme.textSecondary);
        // A vault phase text wins over the byte counter, and the counter needs some progress
        // before it replaces the general text.
        const QString line = v.vaultPhase ? *v.vaultPhase
                             : v.progress > 0
                                 ? attachmentSizeText(v.receivedBytes) + QStringLiteral(" / ") + v.sizeText
                                 : QStringLiteral("Downloading...");
        p.drawText(QRectF(box.left(), centre.y() + 16, box.width(), 16), Qt::AlignCenter, line);
        return;
    }
    if (v.offersDownload()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(theme.accent, 0.9));
        // The disc sits 8 above the centre and reaches 14 below it, which clears the size text
        // starting at 18.
        p.drawEllipse(centre - QPointF(0, 8), 22, 22);
        paintDownloadGlyph(p, centre - QPointF(0, 8), 20, theme.onAccent);
        p.setFont(small);
        p.setPen(theme.textSecondary);
        p.drawText(QRectF(box.left(), centre.y() + 18, box.width(), 16), Qt::AlignCenter,
                   (v.kind == AttachmentKind::video ? QStringLiteral("Video · ") : QString()) + v.sizeText);
        return;
    }
    // What is left has nothing to offer or to show, such as a complete image whose file would not
    // decode, so the size alone is written.
    p.setFont(small);
    p.setPen(theme.textSecondary);
    p.drawText(box, Qt::AlignCenter, v.sizeText);
}

// Serves plain files and also expired and unavailable ones. Every vertical position is taken from
// the top of the box and kFileCardHeight, since the box is taller when it carries the action row.
void paintCard(QPainter& p, const AttachmentView& v, const QRectF& box, const TarvexTheme& theme) {
    paintFileCardFrame(p, box, theme);
    const QRectF icon(box.left() + 12, box.top() + kFileCardHeight / 2 - 14, 22, 28);
    paintFileGlyph(p, icon, fileBadge(v.extension), theme.accent);
    const bool button = v.offersDownload();
    // A download glyph centred 22 from the right edge needs 40 kept free; without it the text may
    // run to 12 from the edge.
    const double right = box.right() - (button ? 40 : 12);
    const double left = icon.right() + 12;
    const QFont nameFont = TarvexTypography::body().withSize(13).withWeight(500).font();
    const QFont detailFont = TarvexTypography::caption().withSize(11).font();
    QString detail = v.detailText();
    const bool done = v.offersFileActions();
    const QRectF top(box.left(), box.top(), box.width(), kFileCardHeight);
    bool italic = false;
    // These two kinds override the text from detailText(), which does not look at the kind when it
    // words the line.
    if (v.kind == AttachmentKind::expired) {
        detail = QStringLiteral("File expired · ") + v.sizeText;
        italic = true;
    } else if (v.kind == AttachmentKind::unavailable) {
        detail = QStringLiteral("No seeders · tap to retry · ") + v.sizeText;
        italic = true;
    }
    p.setFont(nameFont);
    p.setPen(theme.textPrimary);
    p.drawText(QRectF(left, box.top() + 10, right - left, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(nameFont).elidedText(v.fileName, Qt::ElideRight, right - left));
    QFont df = detailFont;
    df.setItalic(italic);
    p.setFont(df);
    p.setPen(theme.textSecondary);
    double detailLeft = left;
    // File actions alone do not bring the check: a file not marked as received has the buttons
    // without it.
    if (done && v.received) {
        // The finished look: a check in the success colour before "Downloaded".
        paintCheckGlyph(p, QPointF(left + 6, box.top() + 38), 11, theme.success);
        // The check ends 11.5 past the left edge, so a shift of 16 leaves a gap of 4.5 before the
        // text.
        detailLeft += 16;
    }
    // The width is measured with the possibly italic font and from the shifted start, so the
    // ellipsis falls where the text really ends.
    p.drawText(QRectF(detailLeft, box.top() + 30, right - detailLeft, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(df).elidedText(detail, Qt::ElideRight, right - detailLeft));
    if (button) paintDownloadGlyph(p, QPointF(box.right() - 22, top.center().y()), 18, theme.accent);
    if (done) {
        // Asking fileCardActions() with the painted box keeps the buttons in line with anything
        // else that uses its rectangles.
        const FileCardActions actions = fileCardActions(box);
        const QFont actionFont = TarvexTypography::caption().withSize(11).withWeight(600).font();
        p.setFont(actionFont);
        for (const auto& [rect, text] :
             {std::pair{actions.open, kOpenFileText}, std::pair{actions.showInFolder, kShowInFolderText}}) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(theme.accent, 0.12));
            p.drawRoundedRect(rect, theme.radiusSm, theme.radiusSm);
            p.setPen(theme.accent);
            p.drawText(rect, Qt::AlignCenter, text);
        }
    }
    // An expired file shows no bar even if some of it had arrived.
    if (v.kind != AttachmentKind::expired) paintTransferBar(p, v, box, theme);
}

}  // namespace

// Leaves its pen and brush set on the painter, so the caller has to set its own before drawing on
// or restore the painter.
void paintFileCardFrame(QPainter& p, const QRectF& box, const TarvexTheme& theme) {
    p.setPen(QPen(theme.border, 1));
    p.setBrush(theme.surfaceAlt);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), theme.radiusMd, theme.radiusMd);
}

void paintDownloadGlyph(QPainter& p, const QPointF& centre, double size, const QColor& color) {
    p.save();
    // The stroke is a ninth of the size and not below 1.5: size 18 gives 2, size 12 gives 1.5.
    p.setPen(QPen(color, std::max(1.5, size / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double h = size / 2;
    p.drawLine(QPointF(centre.x(), centre.y() - h * 0.8), QPointF(centre.x(), centre.y() + h * 0.3));
    p.drawPolyline(QPolygonF{QPointF(centre.x() - h * 0.45, centre.y() - h * 0.1),
                             QPointF(centre.x(), centre.y() + h * 0.35),
                             QPointF(centre.x() + h * 0.45, centre.y() - h * 0.1)});
    p.drawLine(QPointF(centre.x() - h * 0.7, centre.y() + h * 0.8),
               QPointF(centre.x() + h * 0.7, centre.y() + h * 0.8));
    p.restore();
}

void paintPlayGlyph(QPainter& p, const QPointF& centre, double size, const QColor& color) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const double h = size / 2;
    // The tip reaches a full half-size to the right but the back edge only 0.6 of it to the left,
    // so the triangle is not centred on its bounds.
    p.drawPolygon(QPolygonF{QPointF(centre.x() - h * 0.6, centre.y() - h),
                            QPointF(centre.x() + h, centre.y()),
                            QPointF(centre.x() - h * 0.6, centre.y() + h)});
    p.restore();
}

void paintTransferBar(QPainter& p, const AttachmentView& v, const QRectF& box, const TarvexTheme& theme) {
    // The bar also stays for a transfer that is not running but has part of the file, and it
    // vanishes once the file is complete and nothing is downloading.
    if (!v.downloading && (v.complete || v.progress <= 0)) return;
    const QRectF track(box.left() + 8, box.bottom() - 5, box.width() - 16, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(theme.textSecondary, 0.25));
    p.drawRoundedRect(track, 1.5, 1.5);
    p.setBrush(theme.accent);
    // Without a known fraction a quarter of the track stands for "under way".
    const double fraction = v.progress > 0 ? std::clamp(v.progress, 0.0, 1.0) : 0.25;
    p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * fraction, 3), 1.5, 1.5);
}

// Units step by 1024: 1023 stays "1023 B", 1536 becomes "1.5 KB" and 1048576 becomes "1.0 MB".
QString attachmentSizeText(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576) return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    if (bytes < 1073741824) return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1073741824.0, 'f', 1) + QStringLiteral(" GB");
}

// Fits the picture's shape into the limits, enlarging small pictures too. 1600 by 900 gives 300 by
// 168.75, and 600 by 800 gives 187.5 by 250.
QSizeF attachmentImageBox(std::optional<int> width, std::optional<int> height) {
    // Missing or non-positive dimensions get the full box, which also keeps the division below
    // from meeting a zero.
    if (!width || !height || *height < 1 || *width < 1) return {kImageMaxWidth, kImageMaxHeight};
    const double ratio = double(*width) / double(*height);
    if (ratio > 1.2) return {kImageMaxWidth, kImageMaxWidth / ratio};
    return {kImageMaxHeight * ratio, kImageMaxHeight};
}

QSizeF attachmentVideoBox(std::optional<int> width, std::optional<int> height) {
    constexpr double kWide = 320;
    constexpr double kTall = 260;
    if (!width || !height || *height < 1 || *width < 1) return {kWide, 180};
    const double aspect = double(*width) / double(*height);
    // Wider than about 1.23 fills the width, the rest fill the height: 1920 by 1080 gives 320 by
    // 180, the same box as for unknown dimensions, and 1080 by 1920 gives 146.25 by 260.
    if (aspect > kWide / kTall) return {kWide, kWide / aspect};
    return {kTall * aspect, kTall};
}

QString SeedChipState::caption() const {
    // Seeding takes precedence over kept, so "Paused" appears for a kept file that is not being
    // seeded.
    if (seeding) return QStringLiteral("Seeding");
    return kept ? QStringLiteral("Paused") : QStringLiteral("Keep & Seed");
}

QRectF seedChipRect(const SeedChipState& chip, const QRectF& box) {
    const QFont font = TarvexTypography::caption().withSize(10).font();
    const QFontMetricsF metrics(font);
    // Padding, glyph, gap, text and padding: a caption 50 wide makes a chip of 82. The offsets in
    // paintSeedChip() rely on these same numbers.
    const double width = 8 + 12 + 4 + metrics.horizontalAdvance(chip.caption()) + 8;
    const double height = std::max(12.0, metrics.height()) + 4;
    // The right edge stays 8 inside the box, and a longer caption grows to the left.
    return {box.right() - 8 - width, box.top() + 8, width, height};
}

FileCardActions fileCardActions(const QRectF& box) {
    const QFontMetricsF metrics(TarvexTypography::caption().withSize(11).withWeight(600).font());
    // The row starts 4 above the end of the card's header part and, with its height cut by 8,
    // leaves 12 free at the bottom, where the transfer bar runs.
    const double top = box.top() + kFileCardHeight - 4;
    const double height = kFileActionsHeight - 8;
    // The 46 lines the first button up with the file name: 12 margin, 22 icon, 12 gap. The extra
    // 20 in width is 10 of padding on each side of the text.
    const QRectF open(box.left() + 46, top, metrics.horizontalAdvance(kOpenFileText) + 20, height);
    const QRectF folder(open.right() + 8, top, metrics.horizontalAdvance(kShowInFolderText) + 20, height);
    return {open, folder};
}

bool AttachmentView::offersDownload() const {
    if (kind == AttachmentKind::expired) return false;
    // A vault video is fetched when it is played.
    if (!vaultContentId.isEmpty()) return false;
    // Tested before the running states, so that the retry stays on offer whatever the transfer
    // reports.
    if (kind == AttachmentKind::unavailable) return true;
    if (downloading || vaultPhase) return false;
    // Complete is not enough without a path, since there would be nothing on disk to open.
    return !complete || path.isEmpty();
}

// The most specific text wins: a vault phase, then a byte count, then "Downloaded". A running
// download without progress reaches the last line, and an idle file shows its size and type, such
// as "2.0 MB · .pdf".
QString AttachmentView::detailText() const {
    if (vaultPhase) return *vaultPhase + QStringLiteral("  ") + sizeText;
    if (downloading && progress > 0)
        return attachmentSizeText(receivedBytes) + QStringLiteral(" / ") + sizeText;
    if (received && offersFileActions()) return QStringLiteral("Downloaded · ") + sizeText;
    if (!downloading) return extension.isEmpty() ? sizeText : sizeText + QStringLiteral(" · .") + extension;
    return QStringLiteral("Downloading... ") + sizeText;
}

// `transfer` may be null, and the record alone then decides. Vault phase, received mark, player
// state and seed chip are not filled in here and keep their defaults.
AttachmentView attachmentViewOf(const FileAttachment& file, const FileTransferState* transfer,
                                const QString& videoStill) {
    AttachmentView v;
    v.fileId = file.fileId;
    v.fileName = file.fileName;
    v.extension = file.extension.toLower();
    v.sizeText = file.formattedSize();
    v.thumbB64 = file.thumbB64.value_or(QString());
    v.complete = file.isComplete || (transfer && transfer->isComplete);
    // A non-empty path in the record wins over the one the transfer reports.
    const QString path = file.diskPath && !file.diskPath->isEmpty() ? *file.diskPath
                         : transfer && transfer->diskPath           ? *transfer->diskPath
                                                                    : QString();
    // A file recorded complete but gone from the disk offers its download again.
    if (!path.isEmpty() && QFileInfo::exists(path)) v.path = path;
    // This has to come before `downloading` is worked out: a file lost from disk must count as
    // incomplete for its new download to show.
    if (v.complete && v.path.isEmpty()) v.complete = false;
    v.downloading = !v.complete && transfer && transfer->isDownloading;
    double progress = transfer ? transfer->progress() : 0.0;
    // Stored chunk counts stand in when the transfer reports nothing, for instance 3 of 12 chunks
    // as 0.25. The test for at least one chunk guards the division.
    if (progress <= 0 && file.totalChunks >= 1)
        progress = double(file.chunksReceived) / double(file.totalChunks);
    v.progress = std::clamp(progress, 0.0, 1.0);
    const qint64 size = transfer && transfer->size >= 1 ? transfer->size : qint64(file.size);
    // An estimate from the fraction, not a count of bytes: 0.25 of 4194304 gives 1048576.
    v.receivedBytes = qint64(std::llround(double(size) * v.progress));
    if (transfer && transfer->shareRootHash)
        v.shareRootHash = *transfer->shareRootHash;
    else if (file.shareRootHash)
        v.shareRootHash = *file.shareRootHash;

    const bool video = file.isVideo();
    // The first match decides the kind, so expiry outranks whatever the file contains.
    if (file.expiredAt) {
        v.kind = AttachmentKind::expired;
    } else if (transfer && transfer->shareRootHash && !v.complete && transfer->seeders == 0 &&
               transfer->chunksReceived == 0) {
        // Needs a share hash in the transfer, no seeders and not a single chunk. With one chunk
        // already here the file keeps its ordinary kind and its progress.
        v.kind = AttachmentKind::unavailable;
    } else if (video) {
        v.kind = AttachmentKind::video;
    } else if (file.isAudio()) {
        v.kind = AttachmentKind::audio;
    } else if (isStickerPackFile(file.fileName)) {
        // Recognised by file name, and tested ahead of the image flag so that the flag cannot turn
        // a pack into a picture.
        v.kind = AttachmentKind::stickerPack;
    } else if (file.isImage) {
        v.kind = AttachmentKind::image;
    } else {
        v.kind = AttachmentKind::file;
    }
    // The box depends on the kind, and some cases ask the view about its state, so this runs after
    // the fields above are filled in.
    switch (v.kind) {
        case AttachmentKind::image:
            v.box = attachmentImageBox(file.width, file.height);
            break;
        case AttachmentKind::video:
            v.videoStill = videoStill;
            v.box = attachmentVideoBox(file.width, file.height);
            if (file.videoThumb) {
                // The message's own file is the still; the name and size are the video's.
                v.vaultContentId = QString::fromStdString(file.videoThumb->contentId);
                v.vaultDurationMs = qint64(file.videoThumb->durationMs);
                if (!file.videoThumb->name.empty())
                    v.fileName = QString::fromStdString(file.videoThumb->name);
                v.extension = QString::fromStdString(file.videoThumb->extension).toLower();
                v.sizeText = attachmentSizeText(qint64(file.videoThumb->sizeBytes));
                // The path has to be handed over before it is cleared, or the still would be lost.
                // An empty `path` then says that the video itself is not on disk.
                v.videoStill = v.path;
                v.path.clear();
                // The flags so far described the still's own file and would otherwise mark the
                // video as finished or loading.
                v.complete = false;
                v.downloading = false;
            }
            break;
        case AttachmentKind::audio:
            v.box = {kFileCardWidth, kAudioCardHeight};
            break;
        case AttachmentKind::stickerPack:
            // The card's size depends on whether it has a button, which is derived from the view
            // built so far.
            v.box = stickerPackCardSize(StickerPackCard::of(v).button() != StickerPackCard::Button::none);
            break;
        default:
            // Room for the action row is added under the same test that paintCard() uses to draw
            // it, so the two must change together.
            v.box = {kFileCardWidth, kFileCardHeight + (v.offersFileActions() ? kFileActionsHeight : 0)};
            break;
    }
    return v;
}

// Everything is measured from the bottom edge. For a 320 by 180 card at the origin the strip
// covers y 124 to 180, the seek area 130 to 144 and the buttons 148 to 176; the time text lies
// between them from x 40 to 280.
VideoControlsGeometry videoControlsGeometry(const QRectF& box) {
    VideoControlsGeometry g;
    g.strip = QRectF(box.left(), box.bottom() - 56, box.width(), 56);
    g.seek = QRectF(box.left() + 10, box.bottom() - 50, box.width() - 20, 14);
    g.playPause = QRectF(box.left() + 6, box.bottom() - 32, 28, 28);
    g.fullscreen = QRectF(box.right() - 34, box.bottom() - 32, 28, 28);
    g.time = QRectF(g.playPause.right() + 6, g.playPause.top(),
                    g.fullscreen.left() - g.playPause.right() - 12, g.playPause.height());
    return g;
}

// `point` is relative to the card's top-left corner. Hidden controls give an empty hit, so the
// caller can treat the click as one on the picture.
VideoCardHit videoCardHitAt(QPointF point, QSizeF card, bool controlsShown) {
    if (!controlsShown) return {};
    const VideoControlsGeometry g = videoControlsGeometry(QRectF(QPointF(0, 0), card));
    if (g.playPause.contains(point)) return {VideoCardHit::Kind::playPause};
    if (g.fullscreen.contains(point)) return {VideoCardHit::Kind::fullscreen};
    // The hit carries the position as a fraction: x 85 on a 320 wide card is 75 of 300, so 0.25.
    if (g.seek.contains(point))
        return {VideoCardHit::Kind::seek, std::clamp((point.x() - g.seek.left()) / g.seek.width(), 0.0, 1.0)};
    // Tested last, since the strip encloses the other areas. A click beside them, on the time text
    // for example, counts as play or pause.
    if (g.strip.contains(point)) return {VideoCardHit::Kind::playPause};
    return {};
}

QRectF fittedVideoRect(const QSizeF& source, const QRectF& box) {
    // A source without area has no shape to keep, so the whole box is used.
    if (source.isEmpty()) return box;
    QSizeF size = source;
    // Scales up as well as down: 1080 by 1920 in a 320 by 180 box becomes 101.25 by 180, with
    // 109.375 free on each side.
    size.scale(box.size(), Qt::KeepAspectRatio);
    return {box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
            size.height()};
}

void paintAttachment(QPainter& painter, const AttachmentView& view, const QRectF& box,
                     const TarvexTheme& theme) {
    // Several of the painters below leave pen, brush and font changed, so the caller's settings
    // are saved here and put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (view.kind == AttachmentKind::image || view.kind == AttachmentKind::video) {
        paintMediaBox(painter, view, box, theme);
    } else if (view.kind == AttachmentKind::audio) {
        paintAudioCard(painter, view, box, theme);
    } else if (view.kind == AttachmentKind::stickerPack) {
        paintStickerPackCard(painter, view, box, theme);
    } else {
        paintCard(painter, view, box, theme);
    }
    painter.restore();
}

}  // namespace tarvex
