#pragma once
// A folder only this user can enter, for the files the desktop reads back by path (notification
// pictures, the tray icon). The shared temporary folder is not used under fixed names: another user
// could create or link those names first.

#include <QString>

namespace tarvex {

// "$XDG_RUNTIME_DIR/tarvex" when the runtime folder is this user's own and private, else
// "<temp>/tarvex-<uid>"; created 0700 and refused when it is a link, another user's or open to
// others (a private mode is restored when the folder is the user's own). When neither can be
// used, a fresh temporary folder owned by this process. Empty only when even that fails.
QString privateRuntimeFolder();

// The same choice made afresh for the given runtime and temporary folders (no caching).
QString choosePrivateFolder(const QString& runtimeDir, const QString& tempDir);

}  // namespace tarvex
