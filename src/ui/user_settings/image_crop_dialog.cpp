/*
 * Scales a picture to fit the dialog, lets the user drag a frame of fixed proportions over it and
 * encodes the framed region as PNG. CropGeometry holds the arithmetic in display coordinates;
 * ImageCropView owns one, feeds it mouse offsets and paints the result. showImageCropDialog() puts
 * the view in a route, and its "Apply" button passes the view's image and geometry to
 * encodeCrop(), which converts the frame back to image pixels. The bytes travel as the route's
 * result to the waiting coroutine.
 */
#include "image_crop_dialog.h"

#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "settings_controls.h"
#include "settings_dialogs.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"

namespace tarvex {

CropGeometry CropGeometry::fit(QSize image, double ratio) {
    CropGeometry g;
    g.ratio = ratio > 0 ? ratio : 1;
    if (image.isEmpty()) return g;
    const double scale = std::min(420.0 / image.width(), 380.0 / image.height());
    g.displayWidth = image.width() * scale;
    g.displayHeight = image.height() * scale;
    double w, h;
    if (g.displayWidth / g.displayHeight > g.ratio) {
        h = g.displayHeight;
        w = g.ratio * g.displayHeight;
    } else {
        w = g.displayWidth;
        h = g.displayWidth / g.ratio;
    }
    g.crop = QRectF((g.displayWidth - w) / 2, (g.displayHeight - h) / 2, w, h);
    return g;
}

QRectF CropGeometry::dragged(const QRectF& s, Drag mode, double dx, double dy) const {
    const double W = displayWidth, H = displayHeight, r = ratio;
    if (mode == Drag::none) return s;
    if (mode == Drag::move) {
        // The inner max keeps the upper bound from going below zero when rounding makes the frame
        // a hair larger than the display; std::clamp is undefined if its bounds are reversed.
        const double left = std::clamp(s.left() + dx, 0.0, std::max(0.0, W - s.width()));
        const double top = std::clamp(s.top() + dy, 0.0, std::max(0.0, H - s.height()));
        return QRectF(left, top, s.width(), s.height());
    }
    const bool leftEdge = mode == Drag::topLeft || mode == Drag::bottomLeft;
    const bool topEdge = mode == Drag::topLeft || mode == Drag::topRight;
    // A display narrower than the minimum keeps the bound inside the image.
    const double minW = std::min(kMinSide, W);
    double w = std::clamp(leftEdge ? s.width() - dx : s.width() + dx, minW, std::max(minW, W));
    double h = w / r;
    double left = leftEdge ? s.right() - w : s.left();
    double top = topEdge ? s.bottom() - h : s.top();
    // This limit and the ones after it each fix one side and derive the other from the ratio, so
    // the frame keeps its proportions whichever of them apply.
    if (h < kMinSide) {
        h = kMinSide;
        w = r * kMinSide;
    }
    if (left < 0) {
        left = 0;
        w = s.right();
        h = w / r;
    }
    if (top < 0) {
        top = 0;
        h = s.bottom();
        w = r * h;
    }
    if (left + w > W) {
        w = W - left;
        h = w / r;
    }
    if (top + h > H) {
        h = H - top;
        w = r * h;
    }
    return QRectF(left, top, w, h);
}

// Rounds position and size to whole pixels, whereas encodeCrop() samples from the fractional
// rectangle and rounds only the output size.
QRect CropGeometry::sourceRect(QSize image) const {
    if (displayWidth <= 0 || displayHeight <= 0) return {};
    const double sx = image.width() / displayWidth, sy = image.height() / displayHeight;
    return QRect(
        static_cast<int>(std::lround(crop.left() * sx)), static_cast<int>(std::lround(crop.top() * sy)),
        static_cast<int>(std::lround(crop.width() * sx)), static_cast<int>(std::lround(crop.height() * sy)));
}

QByteArray encodeCrop(const QImage& image, const CropGeometry& geometry) {
    if (image.isNull() || geometry.displayWidth <= 0) return {};
    // Continuing the 1920 x 1080 example, both factors are about 4.571, so the frame at 91.875
    // with sides of 236.25 reads from x 420 and yields a 1080 x 1080 picture.
    const double sx = image.width() / geometry.displayWidth, sy = image.height() / geometry.displayHeight;
    const QRectF source(geometry.crop.left() * sx, geometry.crop.top() * sy, geometry.crop.width() * sx,
                        geometry.crop.height() * sy);
    const QSize out(static_cast<int>(std::lround(source.width())),
                    static_cast<int>(std::lround(source.height())));
    if (out.isEmpty()) return {};
    QImage result(out, QImage::Format_ARGB32_Premultiplied);
    // A QImage created from a size starts with undefined pixels, and the drawing blends over them;
    // clearing first keeps transparent parts of the source transparent.
    result.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is encoded.
        QPainter p(&result);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(out)), image, source);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!result.save(&buffer, "PNG")) return {};
    return bytes;
}

// The geometry is computed from _image because the parameter has already been moved from; this
// relies on _image being declared before _geometry.
ImageCropView::ImageCropView(QImage image, double ratio, QWidget* parent)
    : QWidget(parent), _image(std::move(image)), _geometry(CropGeometry::fit(_image.size(), ratio)) {
    setObjectName(QStringLiteral("imageCropView"));
    // Without tracking, move events arrive only while a button is down and the hover cursors would
    // not change.
    setMouseTracking(true);
    if (_image.isNull()) {
        setFixedSize(300, 200);
    } else {
        // Rounded up so that a fractional display such as 236.25 is not cut off at the edge.
        setFixedSize(static_cast<int>(std::ceil(_geometry.displayWidth)),
                     static_cast<int>(std::ceil(_geometry.displayHeight)));
    }
}

QSize ImageCropView::sizeHint() const {
    return size();
}

CropGeometry::Drag ImageCropView::hit(QPointF at) const {
    const QRectF c = _geometry.crop;
    const auto near = [&](QPointF corner) {
        return std::abs(at.x() - corner.x()) <= 9 && std::abs(at.y() - corner.y()) <= 9;
    };
    // Corners are tested before the interior because their squares overlap it; otherwise a press
    // just inside a corner would move the frame. The reach of 9 to each side is wider than the
    // painted handles, which extend 5.
    if (near(c.topLeft())) return CropGeometry::Drag::topLeft;
    if (near(c.topRight())) return CropGeometry::Drag::topRight;
    if (near(c.bottomLeft())) return CropGeometry::Drag::bottomLeft;
    if (near(c.bottomRight())) return CropGeometry::Drag::bottomRight;
    if (c.contains(at)) return CropGeometry::Drag::move;
    return CropGeometry::Drag::none;
}

void ImageCropView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& t = TarvexTheme::of(this);
    if (_image.isNull()) {
        p.setPen(QPen(t.accent, 2));
        // Qt measures arc angles in sixteenths of a degree, so this is a three-quarter ring.
        p.drawArc(QRectF(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20), 0, 270 * 16);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, _geometry.displayWidth, _geometry.displayHeight), _image);
    const QRectF c = _geometry.crop;
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    QPainterPath inside;
    inside.addRect(c);
    // Subtracting the frame from the whole widget leaves a border shape, so one fill at 60 % black
    // dims just what will be cut away.
    p.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 153));
    p.setPen(QPen(t.accent, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(c);
    p.setPen(QPen(withAlpha(t.accent, 0.3), 0.5));
    for (int i = 1; i <= 2; ++i) {
        const double x = c.left() + c.width() * i / 3, y = c.top() + c.height() * i / 3;
        p.drawLine(QPointF(x, c.top()), QPointF(x, c.bottom()));
        p.drawLine(QPointF(c.left(), y), QPointF(c.right(), y));
    }
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(t.accent);
    for (QPointF corner : {c.topLeft(), c.topRight(), c.bottomLeft(), c.bottomRight()}) {
        p.drawRoundedRect(QRectF(corner.x() - 5, corner.y() - 5, 10, 10), 2, 2);
    }
}

void ImageCropView::mousePressEvent(QMouseEvent* event) {
    if (_image.isNull() || event->button() != Qt::LeftButton) return;
    _drag = hit(event->position());
    _dragStart = event->position();
    _cropAtDragStart = _geometry.crop;
}

void ImageCropView::mouseMoveEvent(QMouseEvent* event) {
    if (_drag == CropGeometry::Drag::none) {
        switch (hit(event->position())) {
            case CropGeometry::Drag::move:
                setCursor(Qt::SizeAllCursor);
                break;
            case CropGeometry::Drag::topLeft:
            case CropGeometry::Drag::bottomRight:
                setCursor(Qt::SizeFDiagCursor);
                break;
            case CropGeometry::Drag::topRight:
            case CropGeometry::Drag::bottomLeft:
                setCursor(Qt::SizeBDiagCursor);
                break;
            case CropGeometry::Drag::none:
                unsetCursor();
        }
        return;
    }
    // The offset is counted from the press and applied to the frame saved there. Limits therefore
    // do not accumulate: a pointer that overshoots the border and comes back finds the frame under
    // it again.
    const QPointF d = event->position() - _dragStart;
    _geometry.crop = _geometry.dragged(_cropAtDragStart, _drag, d.x(), d.y());
    update();
}

void ImageCropView::mouseReleaseEvent(QMouseEvent*) {
    _drag = CropGeometry::Drag::none;
}

QCoro::Task<std::optional<QByteArray>> showImageCropDialog(QWidget* context, QByteArray imageBytes,
                                                           QString title, double aspectRatio) {
    // The first frame of whatever the decoder reads; an image it cannot read leaves the view
    // on its ring, where only "Cancel" does anything.
    QImage image = QImage::fromData(imageBytes);
    // The builder copies what it captures, and the button callbacks hold QPointers, since route
    // and view may be gone by the time they run.
    TarvexDialogRoute* route = showTarvexDialog(
        [=](TarvexDialogRoute* r) {
            QPointer<TarvexDialogRoute> guard(r);
            auto* box = new QWidget();
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(settingsCaption(QStringLiteral("Drag to move, corners to resize"), 11));
            auto* view = new ImageCropView(image, aspectRatio);
            column->addWidget(view, 0, Qt::AlignHCenter);
            QPointer<ImageCropView> viewRef(view);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* apply =
                new TarvexButton(QStringLiteral("Apply"), TarvexButtonVariant::filled, [guard, viewRef] {
                    if (!guard || !viewRef || viewRef->image().isNull()) return;
                    const QByteArray png = encodeCrop(viewRef->image(), viewRef->geometry());
                    // If encoding gives nothing the dialog stays open, so an empty picture is not
                    // returned as a crop.
                    if (!png.isEmpty()) guard->close(QVariant(png));
                });
            apply->setObjectName(QStringLiteral("crop:apply"));
            auto* dialog = new TarvexDialog(title, box, {cancel, apply});
            dialog->setObjectName(QStringLiteral("imageCropDialog"));
            // Keeps room for the caption and buttons beside a narrow picture: 540 x 1900 is shown
            // 108 wide, and the card becomes 348 wide instead of 156.
            const int w = std::max(view->width(), 300) + 48;
            dialog->setCardSize(QSize(w, view->height() + 200));
            return dialog;
        },
        context);
    const auto result = co_await awaitRouteClosed(route);
    // "Cancel" closes with an invalid QVariant, so it ends here just like a route closed without a
    // result.
    if (!result || !result->isValid()) co_return std::nullopt;
    co_return result->toByteArray();
}

}  // namespace tarvex

#include "moc_image_crop_dialog.cpp"
