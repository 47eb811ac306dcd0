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

}  // namespace tarvex
