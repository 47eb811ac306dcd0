#pragma once
// Chooses, once per process and before the lock is taken or the core is loaded, the one folder
// that holds all of the installation's data. Sources in strict precedence: the TARVEX_DATA_DIR
// variable, a pinned profile of profiles.json, the portable folder beside the executable, the
// per-user default folder.

#include <QString>
#include <optional>

namespace tarvex {

// What the choice depends on; read from the process by `DataDirectoryInputs::fromProcess`.
struct DataDirectoryInputs {
    std::optional<QString> dataDirVariable;  // TARVEX_DATA_DIR, when set
    std::optional<QString> xdgDataHome;
    std::optional<QString> xdgStateHome;
    std::optional<QString> runtimeDir;  // XDG_RUNTIME_DIR, when set
    std::optional<QString> home;
    std::optional<QString> executableDir;  // none when the executable's path cannot be resolved
    bool forcePortable = false;

    static DataDirectoryInputs fromProcess(bool forcePortable);

    // The variable counts only when it is set and not empty.
    std::optional<QString> dataDirOverride() const;
    // $XDG_DATA_HOME/tarvex, else ~/.local/share/tarvex, else ./tarvex.
    QString defaultDesktopDataRoot() const;
    // $XDG_STATE_HOME/tarvex, else ~/.local/state/tarvex, else the per-user data folder.
    QString defaultStateRoot() const;
    QString profileRegistryPath() const;
    std::optional<QString> portableCandidatePath() const;
};

struct DataDirectoryChoice {
    std::optional<QString> activeDataDir;  // set when a pin or the portable folder was chosen
    bool portableModeActive = false;
    bool profilePinActive = false;
    QString portableDetectionNote;  // one line telling how the folder was chosen

    bool operator==(const DataDirectoryChoice&) const = default;
};

// Runs the choice, creating the chosen pinned or portable folder.
DataDirectoryChoice chooseDataDirectory(const DataDirectoryInputs& inputs);

// The folder for the application's own files and the one handed to the core when a pin or the
// portable folder is active.
QString dataDirFor(const DataDirectoryChoice& choice, const DataDirectoryInputs& inputs);
// The data folder the single-instance lock belongs to: a pinned or portable folder, otherwise the
// per-user folder, even when TARVEX_DATA_DIR points elsewhere. Older versions kept the lock and the
// link socket in it.
QString lockOwnerFolderFor(const DataDirectoryChoice& choice, const DataDirectoryInputs& inputs);
// Where the lock and the link socket of that folder are: a folder of the session's runtime folder
// given to that data folder alone (see `instanceFolderFor`), else the data folder itself.
QString lockFolderFor(const DataDirectoryChoice& choice, const DataDirectoryInputs& inputs);
// $XDG_RUNTIME_DIR/tarvex/<digest of the data folder's path> when the runtime folder is set (an
// absolute folder), else `dataFolder`: one lock per data folder, as profiles and portable mode need.
QString instanceFolderFor(const QString& dataFolder, const std::optional<QString>& runtimeDir);
// Where the logs (the core's debug log, the crash log) go: the per-user state folder for the
// per-user data folder; a folder chosen by a pin, portable mode or TARVEX_DATA_DIR keeps its logs
// in itself, so that profiles do not mix them. The core follows the same rule.
QString logFolderFor(const DataDirectoryChoice& choice, const DataDirectoryInputs& inputs);
// Moves the logs an older version left in the data folder into the log folder, where that has none
// of the same name yet; a log that cannot be moved stays where it is.
void moveOldLogs(const QString& dataFolder, const QString& logFolder);
// For the profile chooser: the data root of the running process.
QString runningProfileRootFor(const DataDirectoryChoice& choice, const DataDirectoryInputs& inputs);

bool profileHasIdentity(const QString& root);

// The process-wide choice, made by `initTarvexDataDir` and read everywhere else.
void initTarvexDataDir(bool forcePortable = false);
const DataDirectoryChoice& dataDirectoryChoice();
const DataDirectoryInputs& dataDirectoryInputs();
QString tarvexDataDir();
QString tarvexLogDir();
bool portableModeActive();
bool profilePinActive();
bool dataDirEnvOverrideActive();
QString runningProfileRoot();

}  // namespace tarvex
