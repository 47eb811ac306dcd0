#pragma once
// Asking the user for one image file and reading it, for every screen that takes a picture from
// disk (emotes, stickers, profile pictures, backgrounds, frames).

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace tarvex {

// Larger files are refused before they are read; the core checks what it is handed again.
inline constexpr qint64 kMaxImageFileBytes = 16 * 1024 * 1024;

// The picked file's bytes; none when the user cancelled or the file is empty, too large or
// unreadable (which goes to the log).
std::optional<QByteArray> pickImageFile(QWidget* parent, const QString& title);

// Tests stand in for the dialog and the user's choice; an empty function restores the dialog.
using ImageFilePicker = std::function<std::optional<QByteArray>(QWidget* parent, const QString& title)>;
void setImageFilePicker(ImageFilePicker picker);

}  // namespace tarvex
