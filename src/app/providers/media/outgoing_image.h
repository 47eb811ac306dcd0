#pragma once
// The picture the user sends, at the image quality chosen in Settings. "Lossless" sends the file's
// bytes as they are; "Balanced" and "Small" send a still picture again as a WebP of the same
// width and height at an encoder quality of 50 and 30. Animations (any GIF, an animated WebP or
// PNG), files that are not pictures and pictures the re-encoding would not make smaller go as
// they are. Both layouts send through this rule.

#include <QString>
#include <optional>

#include "app/providers/shell/image_quality_provider.h"

namespace tarvex {

// The WebP encoder quality for a setting; none for the one that keeps the bytes.
std::optional<int> webpQualityFor(ImageQuality quality);

// Writes the picture at `path` as "<its base name>.webp" into `folder` (made when missing) and
// answers the written file; none when the file goes as it is. Reads and encodes on the calling
// thread: callers run it off the user-interface thread.
std::optional<QString> reencodeForSending(const QString& path, ImageQuality quality, const QString& folder);

}  // namespace tarvex
