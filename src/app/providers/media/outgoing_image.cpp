/*
 * Turns a still picture into a smaller WebP file, or answers none at the first check that rules
 * this out, which tells the caller to send the original. The checks run from cheap to costly: the
 * setting, the detected format, the frame count, then decoding, encoding and a comparison of
 * sizes.
 */
#include "app/providers/media/outgoing_image.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include "tarvex/log_area.h"

namespace tarvex {

std::optional<int> webpQualityFor(ImageQuality quality) {
    switch (quality) {
        case ImageQuality::balanced:
            return 50;
        case ImageQuality::small:
            return 30;
        case ImageQuality::lossless:
            break;
    }
    return std::nullopt;
}

std::optional<QString> reencodeForSending(const QString& path, ImageQuality quality, const QString& folder) {
    const auto webpQuality = webpQualityFor(quality);
    if (!webpQuality) return std::nullopt;
    // What the bytes are decides, not the name.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    static const QList<QByteArray> kStill = {"png", "jpeg", "jpg", "bmp", "webp"};
    if (!kStill.contains(format)) return std::nullopt;
    // A count of 0, meaning the reader cannot tell, also leaves the file as it is.
    if (reader.supportsAnimation() && reader.imageCount() != 1) return std::nullopt;
    // Applies the orientation stored in the file to the pixels, and must be set before read() to
    // take effect.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        logs::app.info()
            << QStringLiteral("Image sent as it is, it does not decode: %1").arg(reader.errorString());
        return std::nullopt;
    }
    if (!QDir().mkpath(folder)) return std::nullopt;
    const QString target =
        QDir(folder).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".webp"));
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return std::nullopt;
    QImageWriter writer(&out, "webp");
    writer.setQuality(*webpQuality);
    // The target appears only on commit(); if write() fails, commit() is skipped and the temporary
    // data is discarded.
    if (!writer.write(image) || !out.commit()) {
        logs::app.warning()
            << QStringLiteral("Image sent as it is, WebP encoding failed: %1").arg(writer.errorString());
        return std::nullopt;
    }
    const qint64 before = QFileInfo(path).size();
    const qint64 after = QFileInfo(target).size();
    // Equal size counts as no gain: 40000 bytes before and after removes the WebP.
    if (after >= before) {
        QFile::remove(target);
        return std::nullopt;
    }
    logs::app.info() << QStringLiteral("Image re-encoded for sending at quality %1: %2 -> %3 bytes")
                            .arg(*webpQuality)
                            .arg(before)
                            .arg(after);
    return target;
}

}  // namespace tarvex
