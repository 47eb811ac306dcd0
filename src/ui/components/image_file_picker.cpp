/*
 * Picks an image through the installed replacement or, without one, through the file dialog, and
 * returns its bytes. Failures to open and oversized files are logged; cancelling and empty files
 * return none silently.
 */
#include "image_file_picker.h"
#include "tarvex/log_area.h"
#include "ui/components/file_dialogs.h"

#include <QDebug>
#include <QFile>

namespace tarvex {

namespace {

// The local static is built on first use, so it does not depend on the order of static
// initialisation.
ImageFilePicker& replacement() {
    static ImageFilePicker picker;
    return picker;
}

}  // namespace

void setImageFilePicker(ImageFilePicker picker) {
    replacement() = std::move(picker);
}

std::optional<QByteArray> pickImageFile(QWidget* parent, const QString& title) {
    if (replacement()) return replacement()(parent, title);
    const QString path =
        chooseOpenFile(parent, title, QStringLiteral("Images (*.bmp *.gif *.jpeg *.jpg *.png *.webp)"));
    if (path.isEmpty()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logs::app.warning() << "Image could not be read: " + file.errorString();
        return std::nullopt;
    }
    // A file of exactly 16,777,216 bytes still passes.
    if (file.size() > kMaxImageFileBytes) {
        logs::app.warning() << "Image file is larger than 16 MB: " + path;
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

}  // namespace tarvex
