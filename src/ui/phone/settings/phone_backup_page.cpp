/*
 * Exports a backup from a small form of two switches and a button. A press starts the exportBackup
 * coroutine, which asks for a passphrase, has the core write a temporary file, and copies its
 * bytes to the place the user picks. setExporting is the one switch between idle and running: it
 * locks the controls and takes away or restores the button's action. The page may be deleted while
 * the coroutine waits, so it checks a guarded pointer before it touches the page again.
 */
#include "ui/phone/settings/phone_backup_page.h"

#include <QFile>
#include <QPointer>
#include <QVBoxLayout>

#include "app/data_directory.h"
#include "app/detached_task.h"
#include "bridge/api/storage.h"
#include "tarvex/log_area.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/user_settings/backup_section.h"
#include "ui/user_settings/settings_controls.h"
#include "ui/user_settings/settings_dialogs.h"
#include "ui/user_settings/settings_format.h"

namespace tarvex {

namespace {

// A label taking the free width and its switch at the right end.
QWidget* phoneBackupToggleRow(const QString& label, TarvexToggle* toggle) {
    auto* text = new SettingsText(label, 13, SettingsInk::primary, 400, false);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return settingsRow({text, toggle});
}

// Reads the whole file; throws when it cannot be read.
QByteArray phoneBackupBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    return file.readAll();
}

// Replaces whatever the file held. A write that takes fewer bytes than given counts as a failure,
// like a failed open, and exportBackup shows the error text.
void phoneBackupWrite(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error(file.errorString().toStdString());
}

}  // namespace

PhoneBackupPage::PhoneBackupPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("phoneBackupPage"));
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(settingsCaption(
        QStringLiteral(
            "Export an encrypted backup of your identity and messages. To restore it, reinstall and "
            "choose \"Restore from backup\" on the welcome screen."),
        12));
    // The choices last as long as the page.
    _files = new TarvexToggle(false, [this](bool on) { _files->setValue(on); });
    _files->setObjectName(QStringLiteral("backup:files"));
    _shards = new TarvexToggle(false, [this](bool on) { _shards->setValue(on); });
    _shards->setObjectName(QStringLiteral("backup:shards"));
    column->addWidget(phoneBackupToggleRow(QStringLiteral("Include downloaded files"), _files));
    column->addWidget(phoneBackupToggleRow(QStringLiteral("Include vault shards"), _shards));
    _export = new TarvexButton(QStringLiteral("Export backup"), TarvexButtonVariant::outline);
    _export->setIcon(KitIcon::download);
    _export->setObjectName(QStringLiteral("Export backup"));
    column->addWidget(settingsRow({_export, settingsStretch()}));
    // Gives the button its first action, so it must come after both switches and the button exist:
    // setExporting touches all three.
    setExporting(false);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(phoneSettingsList({phoneSettingsSection(QStringLiteral("Identity Backup"), block)}));
}

QString PhoneBackupPage::exportFile() {
    return tarvexDataDir() + QStringLiteral("/tarvex-backup-export.tarvex");
}

void PhoneBackupPage::setExporting(bool on) {
    _exporting = on;
    _export->setBusy(on, QStringLiteral("Exporting…"));
    _export->setEnabled(!on);
    _files->setEnabled(!on);
    _shards->setEnabled(!on);
    QPointer<PhoneBackupPage> self(this);
    // While an export runs the button has an empty action as well as being disabled. The idle
    // action is installed anew each time an export ends.
    _export->setOnPress(on ? std::function<void()>() : [self] {
        if (self) startDetached(self->exportBackup(), logs::app(u"Backup export failed: "));
    });
}

QCoro::Task<void> PhoneBackupPage::exportBackup() {
    QPointer<PhoneBackupPage> self(this);
    const auto passphrase = co_await askPassphraseDialog(this, QStringLiteral("Set Backup Passphrase"), true);
    // Checked again after the dialog, because the button stays enabled while the passphrase is
    // asked and another export may have begun meanwhile. Two at once would write the same
    // temporary file.
    if (!passphrase || !self || _exporting) co_return;
    setExporting(true);
    const QString temporary = exportFile();
    QString saved;
    qint64 size = 0;
    try {
        auto exporting = api::exportBackup(temporary.toStdString(), _shards->value(), _files->value(),
                                           passphrase->toStdString());
        co_await exporting;
        const QByteArray bytes = phoneBackupBytes(temporary);
        size = bytes.size();
        // An empty name means no destination was picked: nothing is written, no toast appears, and
        // the export still ends normally.
        saved = chooseBackupFile(self);
        if (!saved.isEmpty()) phoneBackupWrite(saved, bytes);
    } catch (const std::exception& e) {
        // Removed before the page is checked, here and after the try block, so the temporary file
        // goes even when the page is already gone.
        QFile::remove(temporary);
        logs::app.warning() << QStringLiteral("Backup export failed: ") + QString::fromUtf8(e.what());
        if (!self) co_return;
        TarvexToast::show(self, QStringLiteral("Export failed: ") + QString::fromUtf8(e.what()),
                          TarvexToastType::error);
        setExporting(false);
        co_return;
    }
    QFile::remove(temporary);
    if (!self) co_return;
    if (!saved.isEmpty())
        TarvexToast::show(self, backupExportedText(static_cast<std::uint64_t>(size)),
                          TarvexToastType::success);
    setExporting(false);
}

}  // namespace tarvex

#include "moc_phone_backup_page.cpp"
