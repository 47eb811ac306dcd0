#pragma once
// Writing a server's template to a file the user chooses, and applying a template file to a
// server after listing what it changes. The import checks the template's contents and the user's
// permission bits before anything reaches the server.

#include <QString>
#include <functional>

class QWidget;

namespace tarvex {

class AppState;

// The file dialogs of the template export and import; tests replace them. An empty answer means
// cancelled. Pictures come through the one image picker (`pickImageFile`).
struct AdminFilePicker {
    std::function<QString(QWidget* parent, const QString& suggestedName)> savePath;
    std::function<QString(QWidget* parent)> openPath;
};
AdminFilePicker& adminFilePicker();

void exportServerTemplate(QWidget* context, const QString& serverId, const QString& serverName);
void importServerTemplate(QWidget* context, AppState& state, const QString& serverId,
                          const QString& serverName);

}  // namespace tarvex
