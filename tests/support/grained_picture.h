#pragma once
// A photograph-like test picture: gradients with a sensor-like grain, which a lossy encoder
// compresses far better than PNG does.

#include <QImage>
#include <algorithm>

namespace tarvex::testing {

inline QImage grainedPicture(QSize size, unsigned seed = 11) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = int((seed >> 16) % 24) - 12;
            image.setPixel(x, y,
                           qRgb(std::clamp((x * 255) / size.width() + grain, 0, 255),
                                std::clamp((y * 255) / size.height() + grain, 0, 255), 128 + grain));
        }
    return image;
}

}  // namespace tarvex::testing
