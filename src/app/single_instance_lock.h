#pragma once
// One running instance per user (and per pinned or portable data directory). The lock file
// `tarvex.lock` names the owning process; the operating system's advisory lock on it is the
// authority, so two starts at the same instant cannot both win, and a lock left by a process that
// died or quit is free again at once. The file itself is never deleted.

#include <QString>

namespace tarvex {

class SingleInstanceLock {
  public:
    // True when this process now owns the lock in `folder` (created when missing); false when a
    // live instance holds it.
    bool acquire(const QString& folder);
    // Lets go of the lock; never fails. The file is left in place (see the .cpp).
    void release();
    QString path() const { return _path; }
    // Whether a live process holds the lock of `folder` now (an existing lock file only; nothing is
    // created): how a start sees an older version that keeps its lock in another place.
    static bool isHeldIn(const QString& folder);

    ~SingleInstanceLock() = default;  // the lock dies with the process either way

  private:
    QString _path;
    int _fd = -1;
};

// Whether the process runs and is this application (its executable name contains "tarvex"), so
// that a reused process id of another program counts as not running.
bool isProcessRunning(qint64 pid);

}  // namespace tarvex
