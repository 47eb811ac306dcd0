#pragma once
// The platform's open and save dialogs as the archive screens ask for them. Tests put their own
// answers in place.

#include <QString>
#include <functional>

class QWidget;

namespace tarvex {

struct ArchiveFileDialogs {
    // (parent, title, suggested name, filter) -> chosen path, empty when cancelled.
    using Ask = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;
    static Ask& save();
    static Ask& open();
};

}  // namespace tarvex
