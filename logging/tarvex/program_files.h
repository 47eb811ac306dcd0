#pragma once
// Where the program's own files are. In a build folder everything sits beside the executable
// (bin/tarvex, bin/audio_sidecar, bin/assets). Installed under a prefix the program is
// prefix/bin/tarvex, its libraries and helper are in prefix/lib/tarvex (the program's run path
// names that folder) and its packaged files are in prefix/share/tarvex. The install rules
// (cmake/TarvexInstall.cmake) use the same two folders.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

namespace tarvex::program_files {

inline constexpr const char* kInstalledLibraryFolder = "lib/tarvex";
inline constexpr const char* kInstalledDataFolder = "share/tarvex";

// The folder of the running executable, symbolic links resolved; empty before the application
// object exists.
inline QString executableFolder() {
    if (!QCoreApplication::instance()) return {};
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
}

// `name` beside the executable when it is there (a build folder), else the installed place
// `prefixFolder/name` next to the executable's bin folder.
inline QString locate(const QString& exeFolder, const char* prefixFolder, const QString& name) {
    const QString beside = QDir(exeFolder).filePath(name);
    if (exeFolder.isEmpty() || QFileInfo::exists(beside)) return beside;
    const QString installed =
        QDir::cleanPath(exeFolder + QStringLiteral("/../") + QLatin1String(prefixFolder) + u'/' + name);
    return QFileInfo::exists(installed) ? installed : beside;
}

// The screen-audio helper program.
inline QString helperPath(const QString& exeFolder = executableFolder()) {
    return locate(exeFolder, kInstalledLibraryFolder, QStringLiteral("audio_sidecar"));
}

// The packaged assets folder (icons, sounds, legal texts, licences).
inline QString assetsFolder(const QString& exeFolder = executableFolder()) {
    return locate(exeFolder, kInstalledDataFolder, QStringLiteral("assets"));
}

// One packaged asset, `relative` inside the assets folder ("sounds/notification.wav").
inline QString assetPath(const QString& relative) {
    return QDir(assetsFolder()).filePath(relative);
}

}  // namespace tarvex::program_files
