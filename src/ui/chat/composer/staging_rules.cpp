#include "ui/chat/composer/staging_rules.h"

#include <QStringList>

#include "app/models/file_attachment.h"

namespace tarvex {
namespace {

const QStringList kImageExtensions = {"png", "jpg", "jpeg", "gif", "bmp", "webp"};
const QStringList kVideoExtensions = {"mp4", "webm", "mov", "mkv", "avi", "m4v"};

}  // namespace

QString stagedFileExtension(const QString& fileName) {
    return FileAttachment::extensionOf(fileName).toLower();
}

bool isImageExtension(const QString& extension) {
    return kImageExtensions.contains(extension);
}

bool isMediaExtension(const QString& extension) {
    return isImageExtension(extension) || kVideoExtensions.contains(extension);
}

bool needsLargeFileConfirmation(qint64 sizeBytes) {
    return sizeBytes > kLargeFileThresholdBytes;
}

}  // namespace tarvex
