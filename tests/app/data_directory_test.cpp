/*
 * Builds throwaway folders, asks for a data directory choice and checks its flags, its note and
 * the paths derived from it. The precedence the tests fix is: the override variable, forced
 * portable mode, a pinned profile, portable detection beside the executable, then the per-user
 * folder. Data, lock and log paths are computed from the choice together with the inputs, so the
 * two are passed on as a pair. The last test covers moving old log files between folders.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/data_directory.h"
#include "qstring_printer.h"
#include "app/profile_registry.h"

namespace tarvex {
namespace data_directory_test {

const QString kArrow = QString::fromUtf8("\u2192");
const QString kDash = QString::fromUtf8("\u2014");

// GoogleTest builds a new fixture for each test, so a pin or marker left by one test cannot affect
// another. Only the executable's folder is created up front; the XDG and home paths are just names
// until something is written there.
class DataDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(_root.isValid());
        _exe = _root.filePath("app");
        _xdg = _root.filePath("xdg");
        QDir().mkpath(_exe);
    }
    // Returns a fresh value on each call; tests change their own copy. The override variable, the
    // runtime folder and the state folder are left at their defaults, so a test that needs them
    // sets them itself.
    DataDirectoryInputs inputs() const {
        DataDirectoryInputs in;
        in.xdgDataHome = _xdg;
        in.home = _root.filePath("home");
        in.executableDir = _exe;
        return in;
    }
    // Creates the missing parent folders too, so "tarvex_data/identity.key" also makes the data
    // folder.
    void touch(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Saves to the registry path of the unmodified inputs. A test that changed the XDG or home
    // path in its own copy might look for the pin elsewhere.
    void pin(const QString& path) {
        ProfileRegistry registry;
        registry.activePath = path;
        saveProfileRegistry(inputs().profileRegistryPath(), registry);
    }
    // The folder that portable mode uses, whether it is forced or detected.
    QString candidate() const { return _exe + "/tarvex_data"; }

    QTemporaryDir _root;
    QString _exe, _xdg;
};

TEST_F(DataDirectoryTest, AVariableOverridesEverythingButNotTheLock) {
    pin(_root.filePath("pinned"));
    auto in = inputs();
    in.dataDirVariable = _root.filePath("env");
    in.forcePortable = true;
    const auto choice = chooseDataDirectory(in);
    // The choice stays empty under an override; the variable's folder appears only when dataDirFor
    // is given the inputs as well.
    EXPECT_FALSE(choice.activeDataDir);
    EXPECT_FALSE(choice.profilePinActive);
    EXPECT_EQ(choice.portableDetectionNote, "TARVEX_DATA_DIR env override active (" + _root.filePath("env") +
                                                ") " + kDash + " portable ignored");
    EXPECT_EQ(dataDirFor(choice, in), _root.filePath("env"));
    // The lock stays in the per-user folder although the data goes elsewhere.
    EXPECT_EQ(lockFolderFor(choice, in), _xdg + "/tarvex");
    EXPECT_EQ(runningProfileRootFor(choice, in), _root.filePath("env"));
}

TEST_F(DataDirectoryTest, AnEmptyVariableCountsAsUnset) {
    auto in = inputs();
    in.dataDirVariable = QString();
    const auto choice = chooseDataDirectory(in);
    EXPECT_EQ(dataDirFor(choice, in), _xdg + "/tarvex");
    EXPECT_EQ(choice.portableDetectionNote,
              "no marker (portable.txt / tarvex_data) in " + _exe + " " + kDash + " normal install");
}

TEST_F(DataDirectoryTest, APinIsCreatedAndUsedUnlessPortableIsForced) {
    // Neither "profiles" nor "work" exists yet, so the isDir check below shows that choosing has a
    // side effect: it creates the pinned folder.
    const QString pinned = _root.filePath("profiles/work");
    pin(pinned);
    auto choice = chooseDataDirectory(inputs());
    EXPECT_EQ(choice.activeDataDir, pinned);
    EXPECT_TRUE(choice.profilePinActive);
    EXPECT_FALSE(choice.portableModeActive);
    EXPECT_TRUE(QFileInfo(pinned).isDir());
    EXPECT_EQ(choice.portableDetectionNote, "profile pin active " + kArrow + " " + pinned);
    // With no runtime folder in the inputs, the lock lives inside the pinned folder itself.
    EXPECT_EQ(lockFolderFor(choice, inputs()), pinned);

    // The pin is still saved at this point; forcing passes over it. It also needs no evidence, as
    // the executable's folder holds neither a marker nor a data folder.
    auto forced = inputs();
    forced.forcePortable = true;
    choice = chooseDataDirectory(forced);
    EXPECT_FALSE(choice.profilePinActive);
    EXPECT_TRUE(choice.portableModeActive);
    EXPECT_EQ(choice.activeDataDir, candidate());
    EXPECT_EQ(choice.portableDetectionNote, "forced via --portable " + kArrow + " " + candidate());
}

TEST_F(DataDirectoryTest, APinOnThePortableFolderSetsBothFlags) {
    // The trailing slashes make the strings differ while the folder is the same, so a plain text
    // comparison would miss the match.
    pin(candidate() + "//");
    const auto choice = chooseDataDirectory(inputs());
    EXPECT_TRUE(choice.profilePinActive);
    EXPECT_TRUE(choice.portableModeActive);
    EXPECT_TRUE(choice.portableDetectionNote.endsWith(" (== portable folder)"));
}

TEST_F(DataDirectoryTest, AnUnreachablePinFallsThroughWithItsReason) {
    // A plain file stands where a parent folder is needed, so "blocker/inside" cannot be created,
    // whatever rights the test runs with.
    touch(_root.filePath("blocker"));
    const QString pinned = _root.filePath("blocker/inside");
    pin(pinned);
    // Gives the search somewhere to land after the failed pin. The note must then keep both parts:
    // why the pin was dropped, and which marker decided.
    touch(_exe + "/portable.txt");
    const auto choice = chooseDataDirectory(inputs());
    EXPECT_FALSE(choice.profilePinActive);
    EXPECT_TRUE(choice.portableModeActive);
    EXPECT_TRUE(choice.portableDetectionNote.startsWith("profile pin " + pinned + " unreachable ("))
        << choice.portableDetectionNote.toStdString();
    EXPECT_TRUE(choice.portableDetectionNote.endsWith("marker portable.txt found in " + _exe + " " + kArrow +
                                                      " " + candidate()));
}

// One layout of the executable's folder and the result it must give. The note is compared by its
// start only, as its end holds paths that differ on every run.
struct PortableCase {
    const char* what;
    std::vector<const char*> files;    // relative to the executable's folder
    std::vector<const char*> folders;  // likewise
    bool activates;
    const char* notePrefix;
};

TEST_F(DataDirectoryTest, PortableDetection) {
    // Two rules show here: a marker counts only as a file, and a tarvex_data folder counts only
    // when it holds identity.key or messages.db. An empty tarvex_data folder gets a note of its
    // own, so it can be told from finding nothing.
    const PortableCase cases[] = {
        {"marker portable.txt", {"portable.txt"}, {}, true, "marker portable.txt found in "},
        {"marker portable.txt.txt", {"portable.txt.txt"}, {}, true, "marker portable.txt.txt found in "},
        {"marker portable", {"portable"}, {}, true, "marker portable found in "},
        {"a folder named portable is no marker",
         {},
         {"portable"},
         false,
         "no marker (portable.txt / tarvex_data)"},
        {"identity data",
         {"tarvex_data/identity.key"},
         {},
         true,
         "existing tarvex_data folder with identity data"},
        {"message store",
         {"tarvex_data/messages.db"},
         {},
         true,
         "existing tarvex_data folder with identity data"},
        {"empty data folder", {}, {"tarvex_data"}, false, "tarvex_data folder in "},
        {"nothing", {}, {}, false, "no marker (portable.txt / tarvex_data) in "},
    };
    for (const auto& c : cases) {
        // Emptied before each case; otherwise portable.txt from the first one would decide all the
        // later ones.
        QDir(_exe).removeRecursively();
        QDir().mkpath(_exe);
        for (const char* f : c.files) touch(_exe + "/" + f);
        for (const char* d : c.folders) QDir().mkpath(_exe + "/" + d);
        const auto choice = chooseDataDirectory(inputs());
        EXPECT_EQ(choice.portableModeActive, c.activates) << c.what;
        // No pin is saved in this test, so a chosen folder can only come from portable detection
        // and must be present exactly when that is active.
        EXPECT_EQ(choice.activeDataDir.has_value(), c.activates) << c.what;
        EXPECT_TRUE(choice.portableDetectionNote.startsWith(QString::fromUtf8(c.notePrefix)))
            << c.what << ": " << choice.portableDetectionNote.toStdString();
    }
}

TEST_F(DataDirectoryTest, AnUnknownExecutableFolderIsANormalInstall) {
    auto in = inputs();
    // Without this path there is nowhere to look for a marker. That is reported in the note and
    // ends in the per-user folder, not in an error.
    in.executableDir.reset();
    const auto choice = chooseDataDirectory(in);
    EXPECT_FALSE(choice.portableModeActive);
    EXPECT_TRUE(choice.portableDetectionNote.startsWith("detection failed: "));
    EXPECT_TRUE(choice.portableDetectionNote.endsWith(" normal install"));
}

TEST_F(DataDirectoryTest, DefaultRootFallsBackFromXdgToHomeToHere) {
    DataDirectoryInputs in;
    in.xdgDataHome = "/x";
    in.home = "/h";
    EXPECT_EQ(in.defaultDesktopDataRoot(), "/x/tarvex");
    // Sources are taken away one at a time, so each check shows the next in line. With both gone
    // the result is relative to the current folder.
    in.xdgDataHome.reset();
    EXPECT_EQ(in.defaultDesktopDataRoot(), "/h/.local/share/tarvex");
    in.home.reset();
    EXPECT_EQ(in.defaultDesktopDataRoot(), "./tarvex");
}

}  // namespace data_directory_test
}  // namespace tarvex

namespace tarvex {
namespace data_directory_test {

// The lock and the socket go to the session's runtime folder, one folder per data folder; the logs
// of the per-user folder go to the state folder, a chosen folder keeps its own.
TEST_F(DataDirectoryTest, LocksGoToTheRuntimeFolderPerDataFolderAndLogsToTheStateFolder) {
    const QString runtime = _root.filePath("runtime");
    // Has to exist before the choice is used: a missing runtime folder counts as unusable, as the
    // loop further down checks.
    QDir().mkpath(runtime);
    auto in = inputs();
    in.runtimeDir = runtime;
    in.xdgStateHome = _root.filePath("state");

    const DataDirectoryChoice perUser = chooseDataDirectory(in);
    const QString perUserLock = lockFolderFor(perUser, in);
    EXPECT_EQ(lockOwnerFolderFor(perUser, in), _xdg + "/tarvex");
    // absolutePath gives the parent, so the lock folder must sit directly below "tarvex" in the
    // runtime folder. The folder it stands for is reported separately by lockOwnerFolderFor.
    EXPECT_EQ(QFileInfo(perUserLock).absolutePath(), runtime + "/tarvex");
    EXPECT_EQ(logFolderFor(perUser, in), _root.filePath("state/tarvex"));

    // A profile and a link to the same folder: one lock; another profile: its own.
    const QString work = _root.filePath("profiles/work");
    QDir().mkpath(work);
    // The link gives the same data a second path. If the two paths led to different instance
    // folders, two running programs could each hold a lock on one set of data.
    ASSERT_TRUE(QFile::link(work, _root.filePath("work-link")));
    EXPECT_EQ(instanceFolderFor(_root.filePath("work-link"), runtime), instanceFolderFor(work, runtime));
    EXPECT_NE(instanceFolderFor(work, runtime), perUserLock);
    // Pinned only now, after the per-user choice above was made; that choice is a value and keeps
    // its result.
    pin(work);
    const DataDirectoryChoice pinned = chooseDataDirectory(in);
    EXPECT_EQ(lockFolderFor(pinned, in), instanceFolderFor(work, runtime));
    EXPECT_EQ(logFolderFor(pinned, in), work);

    // A state folder is set here too, but a folder named by the variable still keeps its own logs,
    // as a pinned one does.
    auto overridden = in;
    overridden.dataDirVariable = _root.filePath("env");
    EXPECT_EQ(logFolderFor(chooseDataDirectory(overridden), overridden), _root.filePath("env"));

    // Without a usable runtime folder the lock stays in its data folder; without XDG_STATE_HOME the
    // logs go to ~/.local/state.
    for (const std::optional<QString>& unusable :
         {std::optional<QString>(), std::optional<QString>(""), std::optional<QString>("relative/run"),
          std::optional<QString>(_root.filePath("missing"))}) {
        // Unset, empty, relative and non-existent are treated alike. The pinned choice made
        // earlier is reused, so the runtime folder is the only thing that varies.
        in.runtimeDir = unusable;
        EXPECT_EQ(lockFolderFor(pinned, in), work);
    }
    in.xdgStateHome.reset();
    // Removing the registry undoes the pin. With it in place the logs would go to the profile
    // folder and the fallback under home would not be reached.
    QFile::remove(inputs().profileRegistryPath());
    EXPECT_EQ(logFolderFor(chooseDataDirectory(in), in), _root.filePath("home/.local/state/tarvex"));
}

TEST_F(DataDirectoryTest, LogsAnOlderVersionLeftInTheDataFolderMoveOnce) {
    // The log folder is two levels deep; the write helper creates it on the way to the new crash
    // log.
    const QString data = _root.filePath("data"), logs = _root.filePath("state/tarvex");
    const auto write = [](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    const auto read = [](const QString& path) {
        QFile file(path);
        // A marker text for a file that cannot be opened, so that it is not mistaken for an empty
        // one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    };
    // One call covers both cases: core_debug.log exists only in the data folder and must move,
    // while tarvex_crash.log exists in both.
    write(data + "/core_debug.log", "old core lines");
    write(data + "/tarvex_crash.log", "old crash lines");
    write(logs + "/tarvex_crash.log", "new crash lines");
    moveOldLogs(data, logs);
    EXPECT_EQ(read(logs + "/core_debug.log"), "old core lines");
    EXPECT_FALSE(QFile::exists(data + "/core_debug.log"));
    // Where the log folder already has one, the old one stays where it is: nothing is lost.
    EXPECT_EQ(read(logs + "/tarvex_crash.log"), "new crash lines");
    EXPECT_EQ(read(data + "/tarvex_crash.log"), "old crash lines");
}

}  // namespace data_directory_test
}  // namespace tarvex
