#pragma once

#include <QByteArray>

namespace tarvex {

// Whether encoded image bytes are in an animated format: any GIF, a WebP whose extended header
// carries the animation flag, or a PNG with an animation chunk before its image data.
bool isAnimatedImageBytes(const QByteArray& bytes);

}  // namespace tarvex
