#include "private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace tarvex {

namespace {

// True when `path` is (or was made) a real folder of this user with mode 0700.
bool ensurePrivate(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) return false;
    return true;
}

// The runtime folder counts only when it is this user's and closed to others.
bool usableRuntimeDir(const QString& dir) {
    if (dir.isEmpty()) return false;
    struct stat info {};
    if (::stat(QFile::encodeName(dir).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

}  // namespace

QString choosePrivateFolder(const QString& runtimeDir, const QString& tempDir) {
    if (usableRuntimeDir(runtimeDir)) {
        const QString path = QDir(runtimeDir).filePath("tarvex");
        if (ensurePrivate(path)) return path;
    }
    const QString path = QDir(tempDir).filePath("tarvex-" + QString::number(::getuid()));
    if (ensurePrivate(path)) return path;
    // Kept for the life of the process; QTemporaryDir makes it 0700 under a random name.
    static std::unique_ptr<QTemporaryDir> own;
    if (!own) own = std::make_unique<QTemporaryDir>(QDir(tempDir).filePath("tarvex-XXXXXX"));
    return own->isValid() ? own->path() : QString();
}

QString privateRuntimeFolder() {
    static const QString folder =
        choosePrivateFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
    return folder;
}

}  // namespace tarvex
