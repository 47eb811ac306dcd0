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
    std::optional<QString> home;
    std::optional<QString> executableDir;  // none when the executable's path cannot be resolved
    bool forcePortable = false;

    static DataDirectoryInputs fromProcess(bool forcePortable);

    // The variable counts only when it is set and not empty.
    std::optional<QString> dataDirOverride() const;
    // $XDG_DATA_HOME/tarvex, else ~/.local/share/tarvex, else ./tarvex.
    QString defaultDesktopDataRoot() const;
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
// The lock follows a pinned or portable folder; otherwise it stays in the per-user folder, even
// when TARVEX_DATA_DIR points elsewhere.
QString lockFolderFor(const DataDirectoryChoice& choice, const DataDirectoryInputs& inputs);
// For the profile chooser: the data root of the running process.
QString runningProfileRootFor(const DataDirectoryChoice& choice, const DataDirectoryInputs& inputs);

bool profileHasIdentity(const QString& root);

// The process-wide choice, made by `initTarvexDataDir` and read everywhere else.
void initTarvexDataDir(bool forcePortable = false);
const DataDirectoryChoice& dataDirectoryChoice();
const DataDirectoryInputs& dataDirectoryInputs();
QString tarvexDataDir();
bool portableModeActive();
bool profilePinActive();
bool dataDirEnvOverrideActive();
QString runningProfileRoot();

}  // namespace tarvex
