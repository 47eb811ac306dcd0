#pragma once
// Pictures that come from peers are read only within the limits the frame cache keeps for
// animations: a header that announces a huge picture is refused before any pixel is decoded.

#include <QImage>
#include <QSize>

class QImageReader;

namespace tarvex {

// Reads the picture, scaled down to fit `fit` when that is given (never up). An empty image when
// the reader fails or the picture is larger than the decoding limits allow.
QImage readBoundedImage(QImageReader& reader, QSize fit = QSize());
// The same for a picture held in memory, such as a sender's small inline preview.
QImage readBoundedImage(const QByteArray& bytes, QSize fit = QSize());
// A square thumbnail `side` pixels wide of the picture in the file, its middle filling the square:
// the size the header announces is checked against the same limits before anything is decoded,
// and the picture is decoded at the thumbnail's size where its format can. An empty image when the
// file is no picture, announces no size, or is larger than the limits allow. Safe off the
// interface thread.
QImage readBoundedThumbnail(const QString& path, int side);

}  // namespace tarvex
