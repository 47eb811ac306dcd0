#pragma once
// The program's file dialogs: every one starts in the folder the user last chose something in
// during this run (a file's folder, or a folder chosen as such), else in the user's home folder;
// never in the folder the program happened to be started from. A save dialog puts its suggested
// name in that folder. Each returns the chosen path, empty when the user cancels.

#include <QString>

class QFileDialog;
class QWidget;

namespace tarvex {

// Where the next dialog starts.
QString fileDialogFolder();
// Takes the folder of a chosen file (or the chosen folder itself) as the next start.
void rememberFileDialogChoice(const QString& path, bool isFolder = false);

QString chooseOpenFile(QWidget* parent, const QString& title, const QString& filter = {});
// `suggested` is a bare file name; a path in it is cut to its name.
QString chooseSaveFile(QWidget* parent, const QString& title, const QString& suggested,
                       const QString& filter = {});
QString chooseFolder(QWidget* parent, const QString& title);
// For a dialog the caller runs itself: starts it where the others do.
void startInFileDialogFolder(QFileDialog& dialog);

}  // namespace tarvex
