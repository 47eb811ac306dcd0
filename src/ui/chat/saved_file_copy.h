#pragma once
// Writing a file of this device where the user chose to save it, as every save action does: a
// picture saved under another image format is converted (a WebP one by the core, which reads
// it), anything else is copied whole, and the saved file goes in the downloads list.

#include <qcoro/qcorotask.h>

#include <QString>

#include "app/models/file_attachment.h"

namespace tarvex {

class AppState;

// `realExtension` is what the stored bytes are (`realExtensionOf`). Throws with the reason when
// the file cannot be read, converted or written.
QCoro::Task<void> writeSavedCopy(AppState& app, FileAttachment file, QString sourcePath,
                                 QString realExtension, QString target);

}  // namespace tarvex
