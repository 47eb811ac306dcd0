// The application installed with `cmake --install` into a prefix of the test's own: every file in
// its place, the launcher and the metainfo valid, the installed files linked against each other and
// not the build folder, and the installed program starting with its core and media engine.

#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tarvex/program_files.h"
#include "wait_for.h"

namespace install_test {

// An exit code of -1 means there was no normal exit: the program did not start, ran too long or
// crashed.
struct Outcome {
    int exitCode = -1;
    QString output;
};

// Blocks until the program ends. Standard error is merged into the output, so warnings from the
// tools are caught along with their normal text.
Outcome run(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished also returns false when the program could not be started, so a missing tool
    // gives this message as well as one that runs past 60 seconds.
    if (!process.waitForFinished(60000)) return {-1, "did not finish: " + program};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

// Every test gets an installation of its own, made in SetUp by running cmake. Installing does not
// compile anything, so the build folder must already be built. If the install fails, the ASSERT
// keeps the test body from running.
class Installed : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(_root.isValid());
        const Outcome install = run(TARVEX_CMAKE, {"--install", TARVEX_BUILD_DIR, "--prefix", prefix()});
        ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    }
    // The space is deliberate input for the tests: it forces quoting in the launcher and shows up
    // in each installed path.
    QString prefix() const { return _root.filePath("prefix with space"); }
    QString at(const QString& relative) const { return QDir(prefix()).filePath(relative); }
    // A file that cannot be opened gives an empty string, so the contains checks on it fail.
    QString read(const QString& relative) const {
        QFile file(at(relative));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir _root;
};

// Shared by two tests. The link test runs ldd on each entry below "bin/" and "lib/", so a new
// entry there must be a dynamically linked binary; other files belong below "share/" or need an
// exception in that test.
const char* const kInstalledFiles[] = {
    "bin/tarvex",
    "lib/tarvex/libtarvex_core.so",
    "lib/tarvex/libtarvex_media.so",
    "lib/tarvex/libtarvex_media_engine.so",
    "lib/tarvex/libtarvex_media_engine_media.so",
    "lib/tarvex/libtarvex_media_engine_module.so",
    "lib/tarvex/audio_sidecar",
    "share/tarvex/assets/app_icon.png",
    "share/tarvex/assets/tarvex_logo_rounded.png",
    "share/tarvex/assets/core_licenses.txt",
    "share/tarvex/assets/legal/TERMS_OF_USE.md",
    "share/tarvex/assets/sounds/default_ringtone.wav",
    "share/applications/chat.tarvex.Tarvex.desktop",
    "share/metainfo/chat.tarvex.Tarvex.metainfo.xml",
    "share/icons/hicolor/16x16/apps/chat.tarvex.Tarvex.png",
    "share/icons/hicolor/22x22/apps/chat.tarvex.Tarvex.png",
    "share/icons/hicolor/24x24/apps/chat.tarvex.Tarvex.png",
    "share/icons/hicolor/32x32/apps/chat.tarvex.Tarvex.png",
    "share/icons/hicolor/48x48/apps/chat.tarvex.Tarvex.png",
    "share/icons/hicolor/64x64/apps/chat.tarvex.Tarvex.png",
};

TEST_F(Installed, EveryFileIsInItsPlaceAndTheLauncherAndMetainfoAreValid) {
    for (const char* file : kInstalledFiles) EXPECT_TRUE(QFileInfo(at(file)).isFile()) << file;
    EXPECT_TRUE(QFileInfo(at("bin/tarvex")).isExecutable());
    EXPECT_TRUE(QFileInfo(at("lib/tarvex/audio_sidecar")).isExecutable());

    // The program finds its helper and assets in the prefix, not beside itself.
    const QString bin = QFileInfo(at("bin")).canonicalFilePath();
    // Compared in canonical form because the temporary folder may itself be reached through a
    // link, and the paths under test start from the canonical bin folder.
    const QString canonicalPrefix = QFileInfo(prefix()).canonicalFilePath();
    EXPECT_EQ(tarvex::program_files::helperPath(bin).toStdString(),
              (canonicalPrefix + "/lib/tarvex/audio_sidecar").toStdString());
    EXPECT_EQ(tarvex::program_files::assetsFolder(bin).toStdString(),
              (canonicalPrefix + "/share/tarvex/assets").toStdString());

    const QString entry = read("share/applications/chat.tarvex.Tarvex.desktop");
    // The prefix has a space, so the program's path is quoted; the window class is the program's.
    EXPECT_TRUE(entry.contains("\nExec=\"" + prefix() + "/bin/tarvex\" %u\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nStartupWMClass=Tarvex\n"));
    EXPECT_TRUE(entry.contains("\nIcon=chat.tarvex.Tarvex\n"));
    EXPECT_TRUE(entry.contains("\nMimeType=x-scheme-handler/tarvex;\n"));

    // The validators are required: a missing one fails the test instead of skipping the check
    // without notice.
    const QString desktopValidate = QStandardPaths::findExecutable("desktop-file-validate");
    const QString appstream = QStandardPaths::findExecutable("appstreamcli");
    ASSERT_FALSE(desktopValidate.isEmpty()) << "desktop-file-validate is missing (scripts/install-deps)";
    ASSERT_FALSE(appstream.isEmpty()) << "appstreamcli is missing (scripts/install-deps)";
    const Outcome desktop = run(desktopValidate, {at("share/applications/chat.tarvex.Tarvex.desktop")});
    EXPECT_EQ(desktop.exitCode, 0) << desktop.output.toStdString();
    EXPECT_TRUE(desktop.output.trimmed().isEmpty()) << desktop.output.toStdString();  // no warning either
    // With --no-net the result depends only on the file, not on whether the addresses it names can
    // be reached.
    const Outcome metainfo =
        run(appstream, {"validate", "--no-net", at("share/metainfo/chat.tarvex.Tarvex.metainfo.xml")});
    EXPECT_EQ(metainfo.exitCode, 0) << metainfo.output.toStdString();
}

TEST_F(Installed, TheInstalledFilesLinkAgainstEachOtherNotTheBuildFolder) {
    const QString buildFolder = QFileInfo(TARVEX_BUILD_DIR).canonicalFilePath();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Left set, this could supply libraries that the installed files cannot find by themselves,
    // and the test would pass for the wrong reason.
    environment.remove("LD_LIBRARY_PATH");
    for (const char* file : kInstalledFiles) {
        if (!QString(file).startsWith("bin/") && !QString(file).startsWith("lib/")) continue;
        const Outcome ldd = run("ldd", {at(file)}, environment);
        ASSERT_EQ(ldd.exitCode, 0) << file << ": " << ldd.output.toStdString();
        EXPECT_FALSE(ldd.output.contains("not found")) << file << ": " << ldd.output.toStdString();
        EXPECT_FALSE(ldd.output.contains(buildFolder)) << file << ": " << ldd.output.toStdString();
        // For "libtarvex_core.so => /p/lib/tarvex/libtarvex_core.so (0x7f00)" the captures are the
        // name and the full path. The path is matched with ".+" and not "\S+" because the prefix
        // contains a space.
        static const QRegularExpression ownLibrary("(libtarvex\\S*) => (.+) \\(0x");
        for (const auto& match : ownLibrary.globalMatch(ldd.output)) {
            // Both sides are made canonical, as the loader may print a path with ".." steps in it
            // for the same file.
            EXPECT_EQ(QFileInfo(match.captured(2)).canonicalFilePath().toStdString(),
                      QFileInfo(at("lib/tarvex/" + match.captured(1))).canonicalFilePath().toStdString())
                << file;
        }
    }
}

// Starts the installed program for real, waits for its output to report the core and the media
// engine, then checks in the process's memory map which files were loaded. The order matters: the
// map can be read only while the program runs, so the signal that ends it comes last.
TEST_F(Installed, TheInstalledProgramLoadsItsCoreAndMediaEngine) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The data, configuration, cache, state and runtime folders all lie in the test's own root, so
    // the run does not touch the profile of the user who starts the tests.
    environment.insert("TARVEX_DATA_DIR", _root.filePath("data"));
    environment.insert("XDG_DATA_HOME", _root.filePath("xdg"));
    environment.insert("XDG_CONFIG_HOME", _root.filePath("config"));
    environment.insert("XDG_CACHE_HOME", _root.filePath("cache"));
    environment.insert("XDG_STATE_HOME", _root.filePath("state"));
    environment.insert("XDG_RUNTIME_DIR", _root.filePath("runtime"));
    QDir().mkpath(_root.filePath("runtime"));
    environment.insert("TARVEX_START_MARKS", "0");
    environment.remove("TARVEX_CORE_LIBRARY_DIR");
    // A value inherited from the caller could make the loader pick libraries from outside the
    // prefix.
    environment.remove("LD_LIBRARY_PATH");
    QProcess program;
    program.setProcessEnvironment(environment);
    // Started from the folder that holds the build folder: the program still loads its own core.
    program.setWorkingDirectory(QFileInfo(TARVEX_BUILD_DIR).absolutePath());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(at("bin/tarvex"), {});
    ASSERT_TRUE(program.waitForStarted());
    QString output;
    const bool started = tarvex::testing::waitUntil(
        [&] {
            // Each read returns only what arrived since the last one, so the pieces are collected.
            // The wait also ends when the program has exited; an early crash then fails on the
            // missing text at once, not after 30 seconds.
            output += QString::fromLocal8Bit(program.readAll());
            return output.contains("media engine module open") || program.state() == QProcess::NotRunning;
        },
        30000);
    EXPECT_TRUE(started && output.contains("core loaded") && output.contains("media engine module open"))
        << output.toStdString();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromUtf8(maps.readAll());
    const QString ownLibraries = QFileInfo(prefix()).canonicalFilePath() + "/lib/tarvex/";
    // The output shows that a core and a module were loaded, but not from where. A copy from the
    // build folder would print the same lines, so the mapped paths are checked for both places.
    for (const char* library : {"libtarvex_core.so", "libtarvex_media_engine_module.so"}) {
        EXPECT_TRUE(mapped.contains(ownLibraries + library)) << library;
        EXPECT_FALSE(mapped.contains(QFileInfo(TARVEX_BUILD_DIR).canonicalFilePath() + "/bin/" + library))
            << library;
    }
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // SIGTERM has to lead to an orderly shutdown with exit code 0 within ten seconds.
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
}

}  // namespace install_test
