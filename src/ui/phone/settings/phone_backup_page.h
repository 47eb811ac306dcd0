#pragma once
// The phone's Backup page: whether downloaded files and vault shards go along, and "Export
// backup". The passphrase is asked twice, the core writes the encrypted backup into a file in the
// data folder, its bytes go to the file the user picks in the save dialog, and the file in the
// data folder is removed whatever happens; "Backup exported (x.y MB)" says how large it was.

#include <QWidget>
#include <qcoro/qcorotask.h>

namespace tarvex {

class TarvexButton;
class TarvexToggle;

class PhoneBackupPage : public QWidget {
    Q_OBJECT
  public:
    explicit PhoneBackupPage(QWidget* parent = nullptr);

    // The data folder's file the core writes the backup into while an export runs.
    static QString exportFile();
    bool exporting() const { return _exporting; }

  private:
    void setExporting(bool on);
    QCoro::Task<void> exportBackup();

    TarvexToggle* _files;
    TarvexToggle* _shards;
    TarvexButton* _export;
    bool _exporting = false;
};

}  // namespace tarvex
