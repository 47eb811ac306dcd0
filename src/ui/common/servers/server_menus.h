#pragma once
// The context menus of the server rail (a server, a folder, Home), the folder's popup and rename
// dialog, and the small prompts and confirmations they share with the channel menus.

#include <QList>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

#include "app/models/strip_item.h"
#include "ui/components/tarvex_menu_entry.h"

class QPoint;
class QWidget;

namespace tarvex {

class AppState;
class ScreenRegistry;
class ShellNavigator;
class TarvexDialogRoute;

// A one-field name dialog: the trimmed text goes to `submit` when it is not empty; the dialog
// closes in every case.
TarvexDialogRoute* promptForName(QWidget* context, const QString& title, const QString& placeholder,
                                 const QString& initial, const QString& confirm,
                                 std::function<void(QString)> submit);

// Marks every channel of the server read up to its newest held message.
void markServerRead(AppState& state, const QString& serverId);

// Asks, then leaves the server through the core (deletes it, for its owner) and clears the
// selection when it was selected.
QCoro::Task<void> confirmAndLeaveServer(QWidget* context, AppState& state, QString serverId, QString name,
                                        bool owner = false);

QList<TarvexMenuEntry> serverMenuEntries(AppState& state, ShellNavigator& navigator, QWidget* context,
                                         const QString& serverId);
QList<TarvexMenuEntry> folderMenuEntries(AppState& state, QWidget* context, const QString& folderId);
QList<TarvexMenuEntry> homeMenuEntries(AppState& state, QWidget* context);

// The folder's popup card, placed by the anchor (window coordinates) as the folder rules say.
struct FolderPopupPlacement {
    static constexpr int kWidth = 278;
    static constexpr int kMargin = 8;
    static QPoint topLeft(const QPoint& anchor, int windowWidth, int windowHeight, bool above,
                          int cardHeight);
};
QWidget* showServerFolderPopup(QWidget* context, AppState& state, const QString& folderId,
                               const QPoint& anchor, bool above, std::function<void(QString)> select);
TarvexDialogRoute* showFolderRenameDialog(QWidget* context, AppState& state, const FolderStripItem& folder);

void registerServerMenus(ScreenRegistry& registry);

}  // namespace tarvex
