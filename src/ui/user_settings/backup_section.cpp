// The Backup category: the whole identity exported into one passphrase-encrypted file.

#include <QCheckBox>
#include <QPointer>

#include "backup_section.h"
#include "bridge/api/storage.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "settings_controls.h"
#include "settings_dialogs.h"
#include "settings_format.h"
#include "settings_io.h"
#include "settings_sections.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"
#include "ui/components/file_dialogs.h"

namespace tarvex {

QString chooseBackupFile(QWidget* parent) {
    // A path waiting in takeNextChosenFile is used as it is, and no save dialog opens.
    if (auto chosen = takeNextChosenFile()) return *chosen;
    return chooseSaveFile(parent, QStringLiteral("Save backup"), QStringLiteral("tarvex-backup.tarvex"),
                          QStringLiteral("Tarvex backup (*.tarvex)"));
}

namespace {

// Holds the two options and the export button. The button's label and handler change while an
// export runs, and exportBackup puts both back at the end.
class BackupCard : public SettingsCard {
  public:
    BackupCard() : SettingsCard(QStringLiteral("Identity Backup")) {
        add(settingsBody(QStringLiteral("Exports your identity, profile, servers, friends, and messages."),
                         SettingsInk::secondary));
        addGap(12);
        _files = new QCheckBox(QStringLiteral("Include downloaded files"));
        _files->setObjectName(QStringLiteral("backup:files"));
        add(_files);
        addGap(8);
        _shards = new QCheckBox(QStringLiteral("Include vault shard data"));
        _shards->setObjectName(QStringLiteral("backup:shards"));
        add(_shards);
        addGap(12);
        _export = new TarvexButton(QStringLiteral("Export backup"), TarvexButtonVariant::outline, [this] {
            startDetached(exportBackup(), logs::app(u"Backup export failed: "));
        });
        _export->setObjectName(QStringLiteral("Export backup"));
        add(settingsRow({_export, settingsStretch()}));
    }

  private:
    // Asks for the passphrase first and the file second. Both come before the card is marked as
    // exporting, so cancelling either one leaves the button as it was.
    QCoro::Task<void> exportBackup() {
        if (_exporting) co_return;
        QPointer<BackupCard> self(this);
        const auto pass = co_await askPassphraseDialog(this, QStringLiteral("Set backup passphrase"), true);
        if (!pass || !self) co_return;
        const QString path = chooseBackupFile(self);
        // An empty path means the save dialog was cancelled. The card may also have gone while a
        // dialog was open, hence the second test of self.
        if (path.isEmpty() || !self) co_return;
        self->_exporting = true;
        self->_export->setLabel(QStringLiteral("Exporting…"));
        // Together with _exporting this keeps a second export from starting while one is running.
        self->_export->setOnPress({});
        try {
            // The check boxes are read here, after both dialogs, and not when the button was
            // pressed. Shards come before files in this call, the reverse of their order on the
            // card.
            auto exporting = api::exportBackup(path.toStdString(), self->_shards->isChecked(),
                                               self->_files->isChecked(), pass->toStdString());
            const std::uint64_t size = co_await exporting;
            // The export may finish after the card has been closed; its result is then not shown.
            if (self) TarvexToast::show(self, backupExportedText(size), TarvexToastType::success);
        } catch (const std::exception& e) {
            if (self)
                TarvexToast::show(self, QStringLiteral("Export failed: ") + QString::fromUtf8(e.what()),
                                  TarvexToastType::error);
        }
        // Success and failure both arrive here, and the button is restored only if the card still
        // exists.
        if (!self) co_return;
        self->_exporting = false;
        self->_export->setLabel(QStringLiteral("Export backup"));
        self->_export->setOnPress([raw = self.data()] {
            startDetached(raw->exportBackup(), logs::app(u"Backup export failed: "));
        });
    }

    QCheckBox* _files;
    QCheckBox* _shards;
    TarvexButton* _export;
    bool _exporting = false;
};

}  // namespace

QWidget* buildBackupSection(AppState&) {
    return settingsCardList({new BackupCard()});
}

}  // namespace tarvex
