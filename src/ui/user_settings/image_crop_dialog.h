#pragma once
// Cutting a region of a fixed aspect ratio out of a picked image: the image scaled into the
// dialog with a frame the user moves and resizes by its corners; "Apply" gives the region as PNG
// bytes at the source's resolution.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>

namespace tarvex {

// The crop frame's rules, in display coordinates.
struct CropGeometry {
    enum class Drag { none, move, topLeft, topRight, bottomLeft, bottomRight };
    static constexpr double kMinSide = 40;

    double displayWidth = 0;
    double displayHeight = 0;
    double ratio = 1;
    QRectF crop;

    // The image scaled to touch 420 x 380 and the largest centred frame of the ratio.
    static CropGeometry fit(QSize image, double ratio);
    // The frame after a drag of (dx, dy) from `start` in `mode`.
    QRectF dragged(const QRectF& start, Drag mode, double dx, double dy) const;
    // The frame in image pixels.
    QRect sourceRect(QSize image) const;
};

// The crop of `image` through `geometry` as PNG bytes; empty when encoding fails.
QByteArray encodeCrop(const QImage& image, const CropGeometry& geometry);

class ImageCropView : public QWidget {
    Q_OBJECT
  public:
    ImageCropView(QImage image, double ratio, QWidget* parent = nullptr);
    const CropGeometry& geometry() const { return _geometry; }
    const QImage& image() const { return _image; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    CropGeometry::Drag hit(QPointF at) const;

    QImage _image;
    CropGeometry _geometry;
    CropGeometry::Drag _drag = CropGeometry::Drag::none;
    QPointF _dragStart;
    QRectF _cropAtDragStart;
};

// Completes with the PNG bytes of the crop, or none when cancelled or dismissed.
QCoro::Task<std::optional<QByteArray>> showImageCropDialog(QWidget* context, QByteArray imageBytes,
                                                           QString title, double aspectRatio);

}  // namespace tarvex
