#include "single_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarvex {

bool SingleInstanceLock::acquire(const QString& folder) {
    QDir().mkpath(folder);
    _path = QDir(folder).filePath("tarvex.lock");
    const QByteArray native = QFile::encodeName(_path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // cannot lock at all: run without a lock rather than not at all
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // Whatever the file held was left by a process that no longer holds the lock: replace it.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid()));
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const auto written =
            ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0);
    }
    _fd = fd;  // kept open: closing it would drop the lock
    return true;
}

bool SingleInstanceLock::isHeldIn(const QString& folder) {
    const QByteArray native = QFile::encodeName(QDir(folder).filePath("tarvex.lock"));
    const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);  // lets go of it again when this took it
    return held;
}

void SingleInstanceLock::release() {
    // The file stays: deleting it, before or after letting go, lets a start that opened the old
    // file and a start that creates a new one both hold "the" lock. The next owner replaces the
    // process id it names.
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
}

bool isProcessRunning(qint64 pid) {
    if (pid <= 0) return false;
    const QFileInfo exe(QStringLiteral("/proc/%1/exe").arg(pid));
    QString name = QFileInfo(exe.symLinkTarget()).fileName();
    if (name.isEmpty()) {
        // Another user's process hides its executable; its command name is still readable.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly)) return false;
        name = QString::fromUtf8(comm.readAll()).trimmed();
    }
    return name.toLower().contains("tarvex");
}

}  // namespace tarvex
