/*
 * The choosers share one remembered folder: each asks fileDialogFolder() where to start and hands
 * its result to rememberFileDialogChoice(), which sets the start of the next.
 */
#include "file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace tarvex {

namespace {

// Empty until the first choice, and kept only as long as the process runs.
QString& lastFolder() {
    static QString folder;
    return folder;
}

}  // namespace

QString fileDialogFolder() {
    const QString& last = lastFolder();
    // A folder removed since is no start.
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    return QDir::homePath();
}

void rememberFileDialogChoice(const QString& path, bool isFolder) {
    // A cancelled dialog gives an empty path and must not replace the remembered folder.
    if (path.isEmpty()) return;
    const QFileInfo chosen(path);
    // Choosing /a/b/c.txt as a file remembers /a/b; choosing /a/b as a folder remembers /a/b
    // itself, not its parent.
    lastFolder() = isFolder ? chosen.absoluteFilePath() : chosen.absolutePath();
}

QString chooseOpenFile(QWidget* parent, const QString& title, const QString& filter) {
    const QString path = QFileDialog::getOpenFileName(parent, title, fileDialogFolder(), filter);
    rememberFileDialogChoice(path);
    return path;
}

QString chooseSaveFile(QWidget* parent, const QString& title, const QString& suggested,
                       const QString& filter) {
    const QString name = QFileInfo(suggested).fileName();
    // With no usable name the dialog gets just the folder to start in.
    const QString start = name.isEmpty() ? fileDialogFolder() : QDir(fileDialogFolder()).filePath(name);
    const QString path = QFileDialog::getSaveFileName(parent, title, start, filter);
    rememberFileDialogChoice(path);
    return path;
}

QString chooseFolder(QWidget* parent, const QString& title) {
    const QString path = QFileDialog::getExistingDirectory(parent, title, fileDialogFolder());
    rememberFileDialogChoice(path, true);
    return path;
}

void startInFileDialogFolder(QFileDialog& dialog) {
    dialog.setDirectory(fileDialogFolder());
}

}  // namespace tarvex
