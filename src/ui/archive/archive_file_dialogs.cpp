#include "archive_file_dialogs.h"

#include <QFileDialog>

namespace tarvex {

ArchiveFileDialogs::Ask& ArchiveFileDialogs::save() {
    static Ask ask = [](QWidget* parent, const QString& title, const QString& suggested,
                        const QString& filter) {
        return QFileDialog::getSaveFileName(parent, title, suggested, filter);
    };
    return ask;
}

ArchiveFileDialogs::Ask& ArchiveFileDialogs::open() {
    static Ask ask = [](QWidget* parent, const QString& title, const QString&, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    };
    return ask;
}

}  // namespace tarvex
