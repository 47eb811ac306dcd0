/*
 * Works out the process's data, lock and log folders from a snapshot of its environment.
 * `initTarvexDataDir` stores the snapshot and the resulting choice in two file-level objects, and
 * the functions without arguments at the end read them, so it has to run first; before it they
 * answer from empty inputs, for example "./tarvex" as the data folder. The `...For` functions take
 * the choice and the inputs as arguments and touch neither object. A choice without an active
 * folder is a normal result: the folder then comes from the override or the per-user default.
 */
#include "data_directory.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <stdexcept>

#include "profile_registry.h"

namespace tarvex {

namespace {

// An unset variable gives none, a variable set to nothing gives an empty string. The methods that
// use the values treat both alike by testing for emptiness too.
std::optional<QString> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return QString::fromLocal8Bit(value);
}

// The link is resolved to the real file, so a program started through a symbolic link looks for
// its portable folder beside the real executable, not beside the link.
std::optional<QString> executableFolder() {
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString target = exe.canonicalFilePath();
    if (target.isEmpty()) return std::nullopt;
    return QFileInfo(target).absolutePath();
}

QString joined(const QString& folder, const QString& name) {
    return QDir(folder).filePath(name);
}

// A folder that already exists counts as success, so this throws only when the path cannot be
// made, and callers use it as the test whether a folder can be reached.
void createFolder(const QString& path) {
    if (!QDir().mkpath(path)) throw std::runtime_error("cannot create folder " + path.toStdString());
}

const QString kArrow = QString::fromUtf8("\u2192");
const QString kDash = QString::fromUtf8("\u2014");

// Sets the note in every outcome; gives the portable folder when it is to be used.
std::optional<QString> portableDataRoot(const DataDirectoryInputs& in, QString& note) {
    // Tested before `forcePortable`: with TARVEX_DATA_DIR set, even --portable changes nothing but
    // the note.
    if (const auto override = in.dataDirOverride()) {
        note = "TARVEX_DATA_DIR env override active (" + *override + ") " + kDash + " portable ignored";
        return std::nullopt;
    }
    const auto candidate = in.portableCandidatePath();
    try {
        // Caught at the end of this function, so an unknown executable folder becomes a "detection
        // failed" note and a normal install, also under --portable. The candidate exists exactly
        // when `executableDir` does, which is why that is dereferenced unchecked below.
        if (!candidate) throw std::runtime_error("the executable's folder is unknown");
        const QString& c = *candidate;
        const QString e = *in.executableDir;
        if (in.forcePortable) {
            note = "forced via --portable " + kArrow + " " + c;
            return c;
        }
        // A marker must be a regular file; a folder named "portable" does not count. The data
        // folder itself need not exist yet, as `chooseDataDirectory` creates it.
        for (const char* marker : {"portable.txt", "portable.txt.txt", "portable"}) {
            const QFileInfo info(joined(e, marker));
            if (info.exists() && info.isFile()) {
                note = "marker " + QString::fromLatin1(marker) + " found in " + e + " " + kArrow + " " + c;
                return c;
            }
        }
        // Without a marker, an existing folder is taken only when it holds at least one of these
        // three files. Whatever else lies in it does not activate portable mode.
        if (QFileInfo(c).isDir()) {
            for (const char* data : {"identity.key", "identity.device", "messages.db"}) {
                if (QFileInfo(joined(c, data)).isFile()) {
                    note = "existing tarvex_data folder with identity data " + kArrow + " " + c;
                    return c;
                }
            }
            note = "tarvex_data folder in " + e + " is empty " + kDash +
                   " not auto-activating (switch to it in Settings > Profile)";
            return std::nullopt;
        }
        note = "no marker (portable.txt / tarvex_data) in " + e + " " + kDash + " normal install";
        return std::nullopt;
    } catch (const std::exception& error) {
        note = "detection failed: " + QString::fromStdString(error.what()) + " " + kDash + " normal install";
        return std::nullopt;
    }
}

DataDirectoryInputs gInputs;
DataDirectoryChoice gChoice;

}  // namespace

DataDirectoryInputs DataDirectoryInputs::fromProcess(bool forcePortable) {
    DataDirectoryInputs in;
    in.dataDirVariable = variable("TARVEX_DATA_DIR");
    in.xdgDataHome = variable("XDG_DATA_HOME");
    in.xdgStateHome = variable("XDG_STATE_HOME");
    in.runtimeDir = variable("XDG_RUNTIME_DIR");
    in.home = variable("HOME");
    in.executableDir = executableFolder();
    in.forcePortable = forcePortable;
    return in;
}

std::optional<QString> DataDirectoryInputs::dataDirOverride() const {
    if (dataDirVariable && !dataDirVariable->isEmpty()) return dataDirVariable;
    return std::nullopt;
}

// The last fallback is relative, so it depends on the working directory at the time of use.
QString DataDirectoryInputs::defaultDesktopDataRoot() const {
    if (xdgDataHome && !xdgDataHome->isEmpty()) return joined(*xdgDataHome, "tarvex");
    if (home && !home->isEmpty()) return joined(*home, ".local/share/tarvex");
    return joined(".", "tarvex");
}

QString DataDirectoryInputs::defaultStateRoot() const {
    if (xdgStateHome && !xdgStateHome->isEmpty()) return joined(*xdgStateHome, "tarvex");
    if (home && !home->isEmpty()) return joined(*home, ".local/state/tarvex");
    return defaultDesktopDataRoot();
}

// Lies in the per-user folder whichever profile is pinned, since the pin has to be read before the
// data folder is known.
QString DataDirectoryInputs::profileRegistryPath() const {
    return joined(defaultDesktopDataRoot(), "profiles.json");
}

std::optional<QString> DataDirectoryInputs::portableCandidatePath() const {
    if (!executableDir) return std::nullopt;
    return joined(*executableDir, "tarvex_data");
}

DataDirectoryChoice chooseDataDirectory(const DataDirectoryInputs& in) {
    DataDirectoryChoice choice;
    QString prefix;
    // --portable and the override both outrank a pin, so the registry is not even read for them.
    if (!in.forcePortable && !in.dataDirOverride()) {
        const ProfileRegistry registry = readProfileRegistry(in.profileRegistryPath());
        if (registry.activePath) {
            const QString& pin = *registry.activePath;
            try {
                createFolder(pin);
                choice.activeDataDir = pin;
                choice.profilePinActive = true;
                const auto candidate = in.portableCandidatePath();
                // A pin on the portable folder itself sets both flags, so callers that ask only
                // for portable mode still get the right answer.
                choice.portableModeActive = candidate && sameProfilePath(pin, *candidate);
                choice.portableDetectionNote = "profile pin active " + kArrow + " " + pin;
                if (choice.portableModeActive) choice.portableDetectionNote += " (== portable folder)";
                return choice;
            } catch (const std::exception& error) {
                // Drops whatever was set before the failure, then goes on to portable detection as
                // if there were no pin. The prefix keeps the reason, so the final note reads
                // "profile pin /mnt/a unreachable (...)" followed by the portable result.
                choice = {};
                prefix = "profile pin " + pin + " unreachable (" + QString::fromStdString(error.what()) +
                         ") " + kDash + " ";
            }
        }
    }
    QString note;
    // Called with an override active as well, because it also writes the note.
    if (const auto folder = portableDataRoot(in, note)) {
        try {
            createFolder(*folder);
            choice.activeDataDir = *folder;
            choice.portableModeActive = true;
        } catch (const std::exception& error) {
            // The per-user folder serves instead; the note tells why.
            note += " (" + QString::fromStdString(error.what()) + ", using the per-user folder)";
        }
    }
    choice.portableDetectionNote = prefix + note;
    return choice;
}

// `chooseDataDirectory` never sets `activeDataDir` while an override is active, so the first two
// cases do not compete for its results.
QString dataDirFor(const DataDirectoryChoice& choice, const DataDirectoryInputs& in) {
    if (choice.activeDataDir) return *choice.activeDataDir;
    if (const auto override = in.dataDirOverride()) return *override;
    return in.defaultDesktopDataRoot();
}

// With HOME=/home/u, TARVEX_DATA_DIR=/srv/a and no XDG_DATA_HOME, data goes to /srv/a but the lock
// belongs to /home/u/.local/share/tarvex. Two processes with different overrides therefore share
// one lock.
QString lockOwnerFolderFor(const DataDirectoryChoice& choice, const DataDirectoryInputs& in) {
    if (choice.portableModeActive || choice.profilePinActive) return dataDirFor(choice, in);
    return in.defaultDesktopDataRoot();
}

QString lockFolderFor(const DataDirectoryChoice& choice, const DataDirectoryInputs& in) {
    return instanceFolderFor(lockOwnerFolderFor(choice, in), in.runtimeDir);
}

QString instanceFolderFor(const QString& dataFolder, const std::optional<QString>& runtimeDir) {
    if (!runtimeDir || runtimeDir->isEmpty() || !QDir::isAbsolutePath(*runtimeDir) ||
        !QFileInfo(*runtimeDir).isDir())
        return dataFolder;
    // The folder exists from here on, so that a link to it and its own path name one lock.
    QDir().mkpath(dataFolder);
    QString path = QFileInfo(dataFolder).canonicalFilePath();
    // The canonical path is empty when the folder could not be made; the cleaned absolute path
    // then gives a name that does not depend on links being resolved.
    if (path.isEmpty()) path = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    // The user's own folder of the runtime folder (the private folder uses it too, also 0700); one
    // that cannot be made, or is a link, leaves the lock in the data folder.
    const QString own = joined(*runtimeDir, "tarvex");
    // `mkpath` also succeeds on a link to an existing folder, hence the separate link test.
    if (!QDir().mkpath(own) || QFileInfo(own).isSymLink()) return dataFolder;
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Only the path is returned; the digest folder itself is not created here.
    return joined(own, digest);
}

QString logFolderFor(const DataDirectoryChoice& choice, const DataDirectoryInputs& in) {
    if (choice.activeDataDir || in.dataDirOverride()) return dataDirFor(choice, in);
    return in.defaultStateRoot();
}

void moveOldLogs(const QString& dataFolder, const QString& logFolder) {
    if (QDir::cleanPath(dataFolder) == QDir::cleanPath(logFolder)) return;
    for (const char* name :
         {"core_debug.log", "core_debug.log.old", "tarvex_crash.log", "tarvex_crash.log.old"}) {
        const QString from = joined(dataFolder, name);
        const QString to = joined(logFolder, name);
        // A log already in the target wins, and the old one stays where it is rather than
        // overwriting it.
        if (!QFileInfo(from).isFile() || QFileInfo::exists(to)) continue;
        // Made only once there is a log to move, so a run without old logs creates no folder.
        QDir().mkpath(logFolder);
        // Across file systems a rename fails: the copy is made and the old file removed after it.
        if (!QFile::rename(from, to) && QFile::copy(from, to)) QFile::remove(from);
    }
}

QString runningProfileRootFor(const DataDirectoryChoice& choice, const DataDirectoryInputs& in) {
    if (const auto override = in.dataDirOverride()) return *override;
    if (choice.profilePinActive || choice.portableModeActive) return dataDirFor(choice, in);
    return in.defaultDesktopDataRoot();
}

bool profileHasIdentity(const QString& root) {
    return QFileInfo(joined(root, "identity.key")).isFile();
}

// The inputs are filled first because the choice is computed from them. A second call overwrites
// both objects, and references handed out earlier then show the new values.
void initTarvexDataDir(bool forcePortable) {
    gInputs = DataDirectoryInputs::fromProcess(forcePortable);
    gChoice = chooseDataDirectory(gInputs);
}

const DataDirectoryChoice& dataDirectoryChoice() {
    return gChoice;
}
const DataDirectoryInputs& dataDirectoryInputs() {
    return gInputs;
}
QString tarvexDataDir() {
    return dataDirFor(gChoice, gInputs);
}
QString tarvexLogDir() {
    return logFolderFor(gChoice, gInputs);
}
bool portableModeActive() {
    return gChoice.portableModeActive;
}
bool profilePinActive() {
    return gChoice.profilePinActive;
}
bool dataDirEnvOverrideActive() {
    return gInputs.dataDirOverride().has_value();
}
QString runningProfileRoot() {
    return runningProfileRootFor(gChoice, gInputs);
}

}  // namespace tarvex
