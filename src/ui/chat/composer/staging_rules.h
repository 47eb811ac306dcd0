#pragma once
// The file rules of the composer: which files are images, which are media (the only files a
// media-only channel takes), and from which size a file needs the user's go-ahead.

#include <QString>

#include "app/models/file_attachment.h"

namespace tarvex {

// 34 MiB; a file strictly larger is never sent directly and needs a confirmation to be staged.
inline constexpr qint64 kLargeFileThresholdBytes = 35'651'584;

// The text after the last "." of the name, lower-cased; empty without a ".".
QString stagedFileExtension(const QString& fileName);
// png, jpg, jpeg, gif, bmp, webp.
bool isImageExtension(const QString& extension);
// The images and mp4, webm, mov, mkv, avi, m4v.
bool isMediaExtension(const QString& extension);
bool needsLargeFileConfirmation(qint64 sizeBytes);

}  // namespace tarvex
