/*
 * Keeps one replaceable callable for saving and one for opening, each a function-local static
 * returned by reference, so an assignment through save() or open() holds for later calls too.
 */
#include "archive_file_dialogs.h"
#include "ui/components/file_dialogs.h"

namespace tarvex {

ArchiveFileDialogs::Ask& ArchiveFileDialogs::save() {
    static Ask ask = [](QWidget* parent, const QString& title, const QString& suggested,
                        const QString& filter) { return chooseSaveFile(parent, title, suggested, filter); };
    return ask;
}

ArchiveFileDialogs::Ask& ArchiveFileDialogs::open() {
    static Ask ask = [](QWidget* parent, const QString& title, const QString&, const QString& filter) {
        return chooseOpenFile(parent, title, filter);
    };
    return ask;
}

}  // namespace tarvex
