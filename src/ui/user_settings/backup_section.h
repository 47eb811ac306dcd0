#pragma once
// What the Backup section and the phone's Backup page share: where a backup is saved.

#include <QString>

class QWidget;

namespace tarvex {

// The file the user picks in the save dialog for a backup, empty when cancelled.
QString chooseBackupFile(QWidget* parent);

}  // namespace tarvex
