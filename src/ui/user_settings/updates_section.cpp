// The Updates category: the running version, the release manifest's versions, downloading one,
// installing it once the core has verified and prepared it.

#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "settings_controls.h"
#include "settings_sections.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "update_controller.h"

namespace tarvex {

namespace {

class UpdatesView : public QWidget {
  public:
    UpdatesView() {
        setObjectName(QStringLiteral("updatesTab"));
        new QVBoxLayout(this);
        layout()->setContentsMargins(0, 0, 0, 0);
        UpdateController& u = UpdateController::instance();
        connect(&u, &UpdateController::changed, this, [this] { rebuild(); });
        rebuild();
        // A build that installs nothing checks nothing; else the saved address, when there is one.
        if (UpdateController::buildCanInstall() &&
            (u.state().status == UpdateStatus::idle || u.state().status == UpdateStatus::error)) {
            QMetaObject::invokeMethod(
                this, [] { startDetached(UpdateController::instance().checkForUpdates()); },
                Qt::QueuedConnection);
        }
    }

  private:
    void rebuild() {
        while (QLayoutItem* item = layout()->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        UpdateController& u = UpdateController::instance();
        const UpdateState& s = u.state();
        auto* card = new SettingsCard(QStringLiteral("Updates"));
        card->add(settingsRow(
            {new SettingsText(QStringLiteral("Updates"), 20, SettingsInk::primary, 600, false),
             new SettingsText(QStringLiteral("v") + s.currentVersion, 11, SettingsInk::accent, 700, false),
             settingsStretch()}));
        card->addGap(16);
        if (!UpdateController::buildCanInstall()) {
            auto* none = settingsBody(QString::fromUtf16(kUpdatesNotOfferedText), SettingsInk::secondary);
            none->setObjectName(QStringLiteral("updates:notOffered"));
            card->add(none);
            layout()->addWidget(card);
            return;
        }
        addAddressRow(card);
        if (u.manifestUrlLoaded() && u.manifestUrl().isEmpty()) {
            card->addGap(12);
            auto* none = settingsBody(QString::fromUtf16(kNoUpdateAddressText), SettingsInk::secondary);
            none->setObjectName(QStringLiteral("updates:noAddress"));
            card->add(none);
            layout()->addWidget(card);
            return;
        }
        card->addGap(12);
        const bool checking = s.status == UpdateStatus::checking;
        auto* check =
            new TarvexButton(checking ? QStringLiteral("Checking...") : QStringLiteral("Check for updates"),
                             TarvexButtonVariant::filled);
        check->setObjectName(QStringLiteral("updates:check"));
        if (!checking)
            check->setOnPress([] { startDetached(UpdateController::instance().checkForUpdates()); });
        card->add(settingsRow({check, settingsStretch()}));
        if (s.status == UpdateStatus::error && !s.error.isEmpty()) {
            card->addGap(12);
            auto* error = settingsCaption(s.error, 12, SettingsInk::danger);
            error->setObjectName(QStringLiteral("updates:error"));
            card->add(error);
        }
        if (s.status == UpdateStatus::downloading || s.status == UpdateStatus::extracting) {
            card->addGap(16);
            const bool downloading = s.status == UpdateStatus::downloading;
            std::vector<QWidget*> row{new SettingsText(
                (downloading ? QStringLiteral("Downloading v") : QStringLiteral("Extracting v")) +
                    s.selectedVersion + QStringLiteral("..."),
                13, SettingsInk::primary, 600, false)};
            row.push_back(settingsStretch());
            if (downloading) {
                auto* cancel = new TarvexButton(QStringLiteral("Cancel download"), TarvexButtonVariant::ghost,
                                                [] { UpdateController::instance().cancelDownload(); });
                cancel->setCompact(true);
                row.push_back(cancel);
            }
            card->add(settingsRow(row));
            auto* bar = new QProgressBar();
            bar->setTextVisible(false);
            bar->setMaximumHeight(4);
            bar->setRange(0, downloading ? 1000 : 0);
            bar->setValue(static_cast<int>(s.downloadProgress * 1000));
            card->add(bar);
            if (s.totalBytes > 0)
                card->add(settingsCaption(updateBytesText(s.bytesDownloaded) + QStringLiteral(" / ") +
                                          updateBytesText(s.totalBytes)));
        }
        if (s.status == UpdateStatus::readyToInstall) {
            card->addGap(16);
            card->add(new SettingsText(QStringLiteral("Ready to install v") + s.selectedVersion, 13,
                                       SettingsInk::primary, 600));
            auto* install =
                new TarvexButton(QStringLiteral("Install & restart"), TarvexButtonVariant::filled, [this] {
                    try {
                        UpdateController::instance().installAndRestart();
                    } catch (const std::exception& e) {
                        TarvexToast::show(this, QString::fromUtf8(e.what()), TarvexToastType::error);
                    }
                });
            card->add(settingsRow({install, settingsStretch()}));
            card->add(settingsCaption(QStringLiteral("Tarvex will close and relaunch automatically.")));
        }
        if (s.manifest) {
            card->addGap(24);
            card->add(settingsSectionLabel(QStringLiteral("Versions")));
            const bool canInstall = s.status == UpdateStatus::idle || s.status == UpdateStatus::error;
            for (const VersionInfo& v : s.manifest->versions) {
                const bool current = v.version == s.currentVersion;
                std::vector<QWidget*> title{
                    new SettingsText(QStringLiteral("v") + v.version, 13, SettingsInk::primary, 700, false)};
                if (v.version == s.manifest->latest)
                    title.push_back(
                        new SettingsText(QStringLiteral("Latest"), 10, SettingsInk::accent, 700, false));
                if (current)
                    title.push_back(new SettingsText(QStringLiteral("Installed"), 10, SettingsInk::secondary,
                                                     700, false));
                title.push_back(settingsStretch());
                if (!current && canInstall) {
                    auto* install = new TarvexButton(
                        QStringLiteral("Install"), TarvexButtonVariant::outline,
                        [v] { startDetached(UpdateController::instance().downloadVersion(v)); });
                    install->setCompact(true);
                    install->setObjectName(QStringLiteral("install:") + v.version);
                    title.push_back(install);
                }
                auto* versionCard =
                    new SettingsCard(QString(), {settingsRow(title), settingsCaption(v.date)});
                if (!v.notes.isEmpty()) versionCard->add(settingsCaption(v.notes));
                versionCard->setObjectName(QStringLiteral("version:") + v.version);
                card->add(versionCard);
                card->addGap(8);
            }
        } else if (s.status == UpdateStatus::idle) {
            card->addGap(24);
            card->add(settingsBody(QStringLiteral("Press \"Check for updates\" to see available versions."),
                                   SettingsInk::secondary));
        }
        layout()->addWidget(card);
    }

    // The release manifest's address: a field and "Save" (an empty field removes it).
    void addAddressRow(SettingsCard* card) {
        UpdateController& u = UpdateController::instance();
        card->add(settingsSectionLabel(QStringLiteral("Release manifest address")));
        auto* field = new TarvexTextField(
            {.placeholder = QStringLiteral("https://releases.example.org/manifest.json")});
        field->setObjectName(QStringLiteral("updates:address"));
        field->setText(u.manifestUrl());
        QPointer<TarvexTextField> fieldRef(field);
        QPointer<UpdatesView> self(this);
        auto* save = new TarvexButton(QStringLiteral("Save"), TarvexButtonVariant::outline, [fieldRef, self] {
            if (!fieldRef) return;
            startDetached([](QString text, QPointer<UpdatesView> self) -> QCoro::Task<void> {
                bool ok = false;
                try {
                    auto saving = UpdateController::instance().setManifestUrl(text);
                    ok = co_await saving;
                } catch (const std::exception&) {
                }
                if (self && !ok)
                    TarvexToast::show(self, QStringLiteral("The address must be an https address"),
                                      TarvexToastType::error);
            }(fieldRef->text(), self));
        });
        save->setObjectName(QStringLiteral("updates:saveAddress"));
        card->add(settingsRow({field, save}));
    }
};

}  // namespace

QWidget* buildUpdatesSection(AppState&) {
    return settingsCardList({new UpdatesView()});
}

}  // namespace tarvex
