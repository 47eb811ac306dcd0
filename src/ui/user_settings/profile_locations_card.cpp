/*
 * Lists the profile folders known on this computer and carries out the actions on them. The card
 * keeps a copy of the registry, draws its rows from that copy, and after a change writes the file
 * first and then redraws. Row actions are coroutines started from button presses; they take their
 * row by value and watch the card through a QPointer where they wait for a dialog or the core.
 * Switching, and erasing the running profile, end in a restart, while another profile's folder is
 * erased directly under its instance lock. The folder checks at the top guard both adding and
 * erasing.
 */
#include "profile_locations_card.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QVBoxLayout>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "bridge/api/identity.h"
#include "bridge/api/storage.h"
#include "app/app_lifecycle.h"
#include "app/data_directory.h"
#include "app/profile_registry.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/single_instance_lock.h"
#include "settings_controls.h"
#include "settings_dialogs.h"
#include "settings_io.h"
#include "theme/kit_scale.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"
#include "ui/components/file_dialogs.h"

namespace tarvex {

// One marker is enough, so a folder holding just "messages.db" counts. isFile() follows links,
// which is why links are ruled out separately: a link named like a marker does not turn a foreign
// folder into a profile.
bool isProfileFolder(const QString& folder) {
    for (const char* marker : {"identity.key", "identity.device", "messages.db"}) {
        const QFileInfo file(QDir(folder).filePath(QLatin1String(marker)));
        if (file.isFile() && !file.isSymLink()) return true;
    }
    return false;
}

// Hidden and system entries count, so a folder with a single dot file is not empty. The "." and
// ".." entries are left out, as they would make every existing folder look occupied.
bool isEmptyFolder(const QString& folder) {
    const QDir dir(folder);
    return !dir.exists() ||
           dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void eraseProfileFolder(const QString& folder) {
    namespace fs = std::filesystem;
    // Checked here as well as by callers, because everything below deletes without asking again.
    if (!isProfileFolder(folder))
        throw std::runtime_error("That folder does not look like Tarvex data. Not erasing");
    // The instance lock of the folder: held by a running instance, it refuses; taken here, no
    // instance can start in the folder while its data goes.
    // The lock is in the runtime folder; an older version keeps it in the folder itself.
    SingleInstanceLock lock;
    const QString lockFolder = instanceFolderFor(folder, dataDirectoryInputs().runtimeDir);
    // Two places are checked when they differ: the lock in the runtime folder is taken, then the
    // folder itself is probed for a lock held there. If both paths are the same, the probe is
    // skipped, since it would look at the lock just acquired.
    if (!lock.acquire(lockFolder) || (lockFolder != folder && SingleInstanceLock::isHeldIn(folder))) {
        lock.release();
        throw std::runtime_error("That profile is open in another Tarvex instance");
    }
    std::error_code ec;
    // The error_code overloads report instead of throwing, so a listing error ends the loop and is
    // raised after the lock is released.
    for (fs::directory_iterator it(fs::path(folder.toStdString()), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test comes first because size() is unsigned: for a four-letter name, size() -
        // 5 would wrap to a huge position and compare() would throw. For "a.lock", with 6
        // characters, the comparison starts at position 1 and matches.
        if (name == "profiles.json" || (name.size() >= 5 && name.compare(name.size() - 5, 5, ".lock") == 0))
            continue;
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);  // removes links themselves, never what they name
        // The first entry that cannot be removed stops the run. Entries handled before it are
        // already gone, so a failed erase can leave the folder partly emptied.
        if (removeError) {
            lock.release();
            throw std::runtime_error("Erase failed: " + removeError.message());
        }
    }
    lock.release();
    if (ec) throw std::runtime_error("Erase failed: " + ec.message());
}

namespace {

// The card with one row per profile. _registry is the list last read or saved, and the rows are
// thrown away and made again whenever it or _busy changes, so no row has to be updated in place.
class ProfilesCard : public SettingsCard {
  public:
    explicit ProfilesCard(AppState&) : SettingsCard(QStringLiteral("Profiles on this computer")) {
        setObjectName(QStringLiteral("profileLocations"));
        add(settingsCaption(
            QStringLiteral("Each profile is a separate identity stored in its own folder. Switching restarts "
                           "Tarvex; the profile you "
                           "leave stays on disk. Use password protection for additional profiles.")));
        if (dataDirEnvOverrideActive()) {
            add(settingsCaption(QStringLiteral("TARVEX_DATA_DIR is set. It overrides the profile selection "
                                               "until Tarvex is started without it."),
                                10, SettingsInk::warning));
        }
        addGap(12);
        // The rows get a container of their own, so rebuild() can empty it without touching the
        // captions above or the add button below. It needs its layout before the first rebuild().
        _rows = new QWidget();
        new QVBoxLayout(_rows);
        _rows->layout()->setContentsMargins(0, 0, 0, 0);
        add(_rows);
        _add = new TarvexButton(QStringLiteral("Add profile folder"), TarvexButtonVariant::outline, [this] {
            startDetached(addProfile(), logs::app(u"Adding a profile failed: "));
        });
        _add->setObjectName(QStringLiteral("Add profile folder"));
        add(settingsRow({_add, settingsStretch()}));
        _registry = readProfileRegistry(registryPath());
        rebuild();
    }

  private:
    static QString registryPath() { return dataDirectoryInputs().profileRegistryPath(); }

    // Merges the saved entries with the default and portable locations at each call, so the result
    // reflects the present registry copy and is not stored.
    QList<ProfileRow> rows() const {
        return listProfileRows(_registry, dataDirectoryInputs().defaultDesktopDataRoot(),
                               dataDirectoryInputs().portableCandidatePath());
    }

    void rebuild() {
        QLayout* l = _rows->layout();
        while (QLayoutItem* item = l->takeAt(0)) {
            // A rebuild can start inside a press of one of these very buttons, as erase() calls
            // setBusy() before its first wait. deleteLater() keeps the button alive until that
            // press has returned. The layout item is a separate object that takeAt() hands over,
            // so it is deleted here.
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        const QString running = runningProfileRoot();
        for (const ProfileRow& row : rows()) {
            // Compared as paths, not as labels, since nothing here keeps two profiles from having
            // the same name.
            const bool isRunning = sameProfilePath(row.path, running);
            const bool exists = QFileInfo(row.path).isDir();
            auto* texts = new QWidget();
            auto* column = new QVBoxLayout(texts);
            column->setContentsMargins(0, 0, 0, 0);
            std::vector<QWidget*> title{new SettingsText(row.label, 13, SettingsInk::primary, 600, false)};
            if (isRunning)
                title.push_back(
                    new SettingsText(QStringLiteral("ACTIVE"), 8, SettingsInk::accent, 700, false));
            title.push_back(settingsStretch());
            column->addWidget(settingsRow(title, 4));
            column->addWidget(new SettingsText(row.path, 10, SettingsInk::secondary, 400, false));
            if (!exists)
                column->addWidget(settingsCaption(
                    QStringLiteral("Not created yet. Switching starts a new identity here"), 9));
            texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            std::vector<QWidget*> parts{
                new SettingsIcon(row.portable  ? KitIcon::copy
                                 : row.builtIn ? KitIcon::monitor
                                               : KitIcon::people,
                                 16, isRunning ? SettingsInk::accent : SettingsInk::secondary),
                texts};
            // While busy, a button gets no press handler at all, so it is drawn but does nothing.
            // The actions capture the row by value because the list being looped over is gone by
            // the time a button is pressed.
            const auto button = [this](const QString& label, TarvexButtonVariant v,
                                       std::function<QCoro::Task<void>()> work) {
                auto* b = new TarvexButton(label, v);
                b->setCompact(true);
                b->setObjectName(label);
                if (!_busy)
                    b->setOnPress([work] { startDetached(work(), logs::app(u"Profile action failed: ")); });
                return b;
            };
            // The row's state picks its buttons. A running custom profile gets Rename and Erase; a
            // built-in one that is not running gets Switch and, if its folder exists, Erase; a
            // custom one whose folder is missing gets Switch, Rename and Remove.
            if (!isRunning)
                parts.push_back(button(QStringLiteral("Switch"), TarvexButtonVariant::outline,
                                       [this, row] { return confirmSwitch(row); }));
            if (!row.builtIn)
                parts.push_back(button(QStringLiteral("Rename"), TarvexButtonVariant::ghost,
                                       [this, row] { return rename(row); }));
            if (!row.builtIn && !isRunning)
                parts.push_back(button(QStringLiteral("Remove"), TarvexButtonVariant::ghost,
                                       [this, row] { return remove(row); }));
            if (exists)
                parts.push_back(button(QStringLiteral("Erase"), TarvexButtonVariant::danger,
                                       [this, row, isRunning] { return erase(row, isRunning); }));
            auto* r = settingsRow(parts);
            r->setObjectName(QStringLiteral("profileRow:") + row.label);
            l->addWidget(r);
        }
    }

    // The flag is read when buttons are created, so it takes effect through the rebuild.
    void setBusy(bool busy) {
        _busy = busy;
        rebuild();
    }

    // The file is written before the copy in memory is replaced. If writing throws, the card keeps
    // showing the list as it was, and the false result lets the caller skip its success message.
    bool save(ProfileRegistry next, const QString& failurePrefix) {
        try {
            saveProfileRegistry(registryPath(), next);
        } catch (const std::exception& e) {
            TarvexToast::show(this, failurePrefix + QString::fromUtf8(e.what()), TarvexToastType::error);
            return false;
        }
        _registry = std::move(next);
        rebuild();
        return true;
    }

    // Cancelling and a blank name both give nullopt, which callers treat as "do nothing". "
    // Artist  " becomes "Artist", and a name of 40 characters is cut to its first 32.
    QCoro::Task<std::optional<QString>> promptName(QString initial) {
        const auto name =
            co_await askTextDialog(this, QStringLiteral("Profile name"), initial,
                                   QStringLiteral("e.g. Artist, Personal"), QStringLiteral("Save"));
        if (!name || name->trimmed().isEmpty()) co_return std::nullopt;
        co_return name->trimmed().left(32);
    }

    QCoro::Task<void> addProfile() {
        QPointer<ProfilesCard> self(this);
        QString path;
        // A path supplied in advance is used in place of the folder dialog; the checks below apply
        // to both.
        if (auto chosen = takeNextChosenFile()) {
            path = *chosen;
        } else {
            path = chooseFolder(this, QStringLiteral("Choose a profile folder"));
        }
        if (path.isEmpty() || !self) co_return;
        const auto portable = dataDirectoryInputs().portableCandidatePath();
        if (portable && sameProfilePath(path, *portable)) {
            TarvexToast::show(this, QStringLiteral("That is the portable folder: use its row in the list"),
                              TarvexToastType::info);
            co_return;
        }
        // The check covers rows from the default location too, not just the custom entries, so no
        // folder gets a second row.
        for (const ProfileRow& row : rows()) {
            if (sameProfilePath(row.path, path)) {
                TarvexToast::show(this, QStringLiteral("That folder is already in the list"),
                                  TarvexToastType::info);
                co_return;
            }
        }
        // A folder with unrelated files is refused, so a new identity is not started among them.
        if (!isEmptyFolder(path) && !isProfileFolder(path)) {
            TarvexToast::show(
                this,
                QStringLiteral("Pick an empty folder for a new identity, or an existing Tarvex data folder"),
                TarvexToastType::error);
            co_return;
        }
        // The last part of the path is offered as the name: "/home/me/Artist" suggests "Artist". A
        // root path has no parts and gets the fixed name.
        const QStringList pieces = canonicalProfilePath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const auto name =
            co_await promptName(pieces.isEmpty() ? QStringLiteral("New profile") : pieces.last());
        if (!name || !self) co_return;
        // The list is copied after the name prompt, not before it, so a change saved while the
        // prompt was open is kept. Adding writes the registry and puts nothing in the folder.
        QList<TarvexProfile> custom = self->_registry.custom;
        custom.append({*name, path});
        self->save(self->_registry.copyWith(std::nullopt, custom),
                   QStringLiteral("Failed to save profile list: "));
    }

    QCoro::Task<void> rename(ProfileRow row) {
        QPointer<ProfilesCard> self(this);
        const auto name = co_await promptName(row.label);
        if (!name || !self) co_return;
        QList<TarvexProfile> custom;
        // The entry is found by its path, because names may repeat. If it has left the list in the
        // meantime, nothing matches and the list is saved unchanged.
        for (const TarvexProfile& p : self->_registry.custom)
            custom.append(sameProfilePath(p.path, row.path) ? TarvexProfile{*name, p.path} : p);
        self->save(self->_registry.copyWith(std::nullopt, custom), QStringLiteral("Failed to rename: "));
    }

    // Nothing is awaited, so no QPointer is needed; the final co_return makes this a coroutine, as
    // the row buttons expect a task.
    QCoro::Task<void> remove(ProfileRow row) {
        QList<TarvexProfile> custom;
        for (const TarvexProfile& p : _registry.custom)
            if (!sameProfilePath(p.path, row.path)) custom.append(p);
        if (save(_registry.copyWith(std::nullopt, custom), QStringLiteral("Failed to remove: ")))
            TarvexToast::show(this, QStringLiteral("Removed from the list, data kept on disk"),
                              TarvexToastType::info);
        co_return;
    }

    QCoro::Task<void> confirmSwitch(ProfileRow row) {
        QPointer<ProfilesCard> self(this);
        const bool yes = co_await askConfirm(
            this, QStringLiteral("Switch profile"),
            QStringLiteral("Tarvex will restart using \"") + row.label + QStringLiteral("\":\n") + row.path +
                QStringLiteral("\n\nIf the folder is empty, first-time setup will create a new identity "
                               "there. Your current "
                               "profile stays on disk untouched."),
            QStringLiteral("Switch & restart"));
        if (!yes || !self) co_return;
        // Row buttons stay inert from here until the restart. Only a failed write turns them on
        // again.
        self->setBusy(true);
        try {
            // The choice must be on disk before the restart, since the new process cannot see this
            // one's memory. The card's own copy is left alone because the card ends with the
            // process.
            saveProfileRegistry(registryPath(), self->_registry.copyWith(row.path));
        } catch (const std::exception& e) {
            self->setBusy(false);
            TarvexToast::show(self,
                              QStringLiteral("Failed to switch profile: ") + QString::fromUtf8(e.what()),
                              TarvexToastType::error);
            co_return;
        }
        co_await AppLifecycle::instance().relaunchApp();
    }

    // What must be typed before erasing: nothing, the password, or the profile's name.
    enum class Challenge { none, password, name };

    // Decides from the folder's contents how hard erasing should be. The caller keeps the rows
    // busy meanwhile, as the core is asked up to twice.
    QCoro::Task<Challenge> challengeFor(QString path) {
        try {
            auto reading = api::identityProtectionStatusAt(path.toStdString());
            const wire::ProtectionStatus st = co_await reading;
            // With no protection, no password and no key file, as in a folder holding just
            // "messages.db", there is no identity to guard and a plain confirmation will do.
            if (!st.isProtected && !st.hasPassword &&
                !QFileInfo(QDir(path).filePath(QStringLiteral("identity.key"))).isFile())
                co_return Challenge::none;
            if (st.hasPassword) co_return Challenge::password;
            // What remains has no password. If the identity opens without one, a confirmation is
            // enough; if it does not, the profile's name must be typed.
            auto verifying = api::verifyIdentityPasswordAt(path.toStdString(), std::nullopt);
            const bool opens = co_await verifying;
            co_return opens ? Challenge::none : Challenge::name;
        } catch (const std::exception&) {
            // When the state cannot be read, the stricter name challenge is used, not the plain
            // confirmation.
            co_return Challenge::name;
        }
    }

    QCoro::Task<void> erase(ProfileRow row, bool isRunning) {
        QPointer<ProfilesCard> self(this);
        setBusy(true);
        const Challenge challenge = co_await challengeFor(row.path);
        if (!self) co_return;
        // The buttons are enabled again before the dialogs open, so cancelling a dialog needs no
        // cleanup.
        self->setBusy(false);
        QString text =
            QStringLiteral(
                "This permanently deletes the identity key, message history, and downloaded files of \"") +
            row.label + QStringLiteral("\":\n") + row.path +
            QStringLiteral("\n\nWithout its 24-word recovery phrase this identity cannot be restored.");
        if (isRunning) text += QStringLiteral(" Tarvex will restart to finish and open first-time setup.");
        bool confirmed = false;
        if (challenge == Challenge::none) {
            confirmed = co_await askConfirm(
                self, QStringLiteral("Erase profile"), text,
                isRunning ? QStringLiteral("Erase & restart") : QStringLiteral("Erase profile"), true);
        } else if (challenge == Challenge::name) {
            const auto typed = co_await askTextDialog(
                self, QStringLiteral("Erase profile"), QString(), row.label,
                isRunning ? QStringLiteral("Erase & restart") : QStringLiteral("Erase profile"));
            // Case and outer spaces are ignored, so " artist " confirms "Artist". Cancelling
            // leaves confirmed false and shows no message, unlike a wrong name.
            confirmed = typed && typed->trimmed().toLower() == row.label.trimmed().toLower();
            if (typed && !confirmed)
                TarvexToast::show(self, QStringLiteral("That is not this profile's name."),
                                  TarvexToastType::error);
        } else {
            const auto password = co_await askPassphraseDialog(
                self, QStringLiteral("Erase profile"), false,
                isRunning ? QStringLiteral("Erase & restart") : QStringLiteral("Erase profile"));
            if (password) {
                try {
                    auto verifying = api::verifyIdentityPasswordAt(row.path.toStdString(),
                                                                   password->trimmed().toStdString());
                    confirmed = co_await verifying;
                    if (!confirmed)
                        TarvexToast::show(self, QStringLiteral("Wrong password."), TarvexToastType::error);
                } catch (const std::exception& e) {
                    TarvexToast::show(
                        self, QStringLiteral("Could not check the password: ") + QString::fromUtf8(e.what()),
                        TarvexToastType::error);
                }
            }
        }
        if (!confirmed || !self) co_return;
        // The running profile cannot go through eraseProfileFolder(), which refuses a folder whose
        // lock is held. The wipe is recorded instead and the restart finishes it, so the record
        // has to be stored before the relaunch.
        if (isRunning) {
            self->setBusy(true);
            try {
                auto stashing = api::stashPendingWipe();
                co_await stashing;
            } catch (const std::exception& e) {
                if (self) self->setBusy(false);
                TarvexToast::show(self, QStringLiteral("Failed to erase: ") + QString::fromUtf8(e.what()),
                                  TarvexToastType::error);
                co_return;
            }
            co_await AppLifecycle::instance().relaunchApp();
            co_return;
        }
        // The folder and its lock are tested again inside the call, which matters because another
        // instance may have opened the profile while the dialogs were up.
        try {
            eraseProfileFolder(row.path);
            TarvexToast::show(self, QStringLiteral("Profile data erased"), TarvexToastType::info);
        } catch (const std::exception& e) {
            TarvexToast::show(self, QString::fromUtf8(e.what()), TarvexToastType::error);
        }
        // The registry entry and the folder itself remain after an erase, so the row stays in the
        // list.
        if (self) self->rebuild();
    }

    ProfileRegistry _registry;
    QWidget* _rows;
    TarvexButton* _add;
    bool _busy = false;
};

}  // namespace

QWidget* profileLocationsCard(AppState& state) {
    return new ProfilesCard(state);
}

}  // namespace tarvex
