#pragma once
// The profiles on this computer: each a data folder with its own identity. Adding, renaming and
// forgetting entries of the registry, switching (which restarts in the chosen folder) and erasing
// a profile's data.

#include <QString>

class QWidget;

namespace tarvex {

class AppState;

// A folder holds this program's data only when one of its identity or message files lies
// directly in it as a regular file; a log file or anything else alone does not count.
bool isProfileFolder(const QString& folder);
// A folder that does not exist or has no entries.
bool isEmptyFolder(const QString& folder);
// Deletes every direct entry of a profile folder except "profiles.json" and "*.lock", never
// following links; throws with the reason. Refuses (throws) unless the folder is a profile folder
// and no running instance holds its lock, which stays taken while the entries go.
void eraseProfileFolder(const QString& folder);

QWidget* profileLocationsCard(AppState& state);

}  // namespace tarvex
