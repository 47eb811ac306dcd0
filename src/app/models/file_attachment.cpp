/*
 * Sorts attachments into video and audio by extension and words their size. The audio test calls
 * the video test, so no file counts as both.
 */
#include "app/models/file_attachment.h"

#include <QStringList>

namespace tarvex {
namespace {

// Lower case and without the dot, as the lookups compare them.
const QStringList kVideoExtensions = {"mp4", "webm", "mov", "mkv", "avi", "m4v"};
const QStringList kAudioExtensions = {"mp3", "ogg", "wav", "flac", "m4a", "aac", "wma"};

}  // namespace

QString FileAttachment::extensionOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // "a.tar.gz" gives "gz"; a trailing dot gives an empty text.
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}

QString FileAttachment::formattedSize() const {
    constexpr quint64 kKib = 1024;
    constexpr quint64 kMib = 1024 * 1024;
    if (size < kKib) return QString::number(size) + QStringLiteral(" B");
    if (size >= kMib) return QString::number(double(size) / double(kMib), 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(size) / double(kKib), 'f', 1) + QStringLiteral(" KB");
}

bool FileAttachment::isVideo() const {
    // Comes before the image check, so a thumbnail outweighs `isImage`.
    if (videoThumb) return true;
    return !isImage && kVideoExtensions.contains(extension.toLower());
}

bool FileAttachment::isAudio() const {
    return !isImage && !isVideo() && kAudioExtensions.contains(extension.toLower());
}

}  // namespace tarvex
