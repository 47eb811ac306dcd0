#pragma once
// Writing a server's template to a file the user chooses, and applying a template file to a
// server after listing what it changes. The import checks the template's contents and the user's
// permission bits before anything reaches the server.

#include <QString>

class QWidget;

namespace tarvex {

class AppState;

// Both ask for the file through `pickFilePath`, which tests replace.
void exportServerTemplate(QWidget* context, const QString& serverId, const QString& serverName);
void importServerTemplate(QWidget* context, AppState& state, const QString& serverId,
                          const QString& serverName);

}  // namespace tarvex
