/*
 * Saves a stored file to a chosen path by one of three routes: conversion by the core, conversion
 * through Qt's image classes, or a byte copy. The suffix of the target and the real format of the
 * stored bytes decide the route. Each failed write throws, so the download record at the end is
 * reached only after the chosen route has succeeded.
 */
#include "saved_file_copy.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QStringList>
#include <stdexcept>

#include "app/providers/app_state.h"
#include "bridge/api/network.h"

namespace tarvex {

namespace {

// Copies `source` to `target` whole, replacing what was there only once the copy is complete.
void copyWhole(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + source.toStdString());
    // QSaveFile writes to a temporary file and drops it if destroyed before commit(), so a throw
    // in the loop leaves an existing target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + target.toStdString());
    QByteArray block;
    while (!(block = in.read(1 << 20)).isEmpty()) {
        if (out.write(block) != block.size())
            throw std::runtime_error("cannot write " + target.toStdString());
    }
    if (!out.commit()) throw std::runtime_error("cannot write " + target.toStdString());
}

}  // namespace

// The file and the paths are taken by value because the coroutine can suspend while converting;
// app is a reference and has to outlive the task.
QCoro::Task<void> writeSavedCopy(AppState& app, FileAttachment file, QString sourcePath, QString real,
                                 QString target) {
    const QString chosen = QFileInfo(target).suffix().toLower();
    // A png saved as .webp is converted, while one saved as .bmp or without a suffix is copied
    // unchanged. Choosing jpeg for a jpg file is only another spelling of the same format, so it
    // is copied without encoding it again.
    const bool convert = file.isImage && !real.isEmpty() && !chosen.isEmpty() &&
                         QStringList{"png", "jpg", "jpeg", "webp", "gif"}.contains(chosen) &&
                         chosen != real && !(chosen == QLatin1String("jpeg") && real == QLatin1String("jpg"));
    if (convert && real == QLatin1String("webp")) {
        // The core reads WebP and writes the chosen format.
        auto converting = api::convertImageFormat(sourcePath.toStdString(), chosen.toStdString());
        const wire::Bytes bytes = co_await converting;
        const auto& raw = bytes.items();
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(reinterpret_cast<const char*>(raw.data()), qint64(raw.size())) != qint64(raw.size()) ||
            !out.commit())
            throw std::runtime_error("cannot write " + target.toStdString());
    } else if (convert) {
        const QImage image(sourcePath);
        // QImageWriter takes the output format from the target's suffix, which the test above has
        // limited to the listed ones.
        if (image.isNull() || !QImageWriter(target).write(image))
            throw std::runtime_error("cannot write " + target.toStdString());
    } else {
        copyWhole(sourcePath, target);
    }
    app.downloadManagerStateProvider().recordSavedFile(file.isVideo(), target, file.isImage);
}

}  // namespace tarvex
