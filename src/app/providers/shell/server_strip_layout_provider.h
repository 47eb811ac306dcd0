#pragma once
// The user's arrangement of the server rail: the order of the joined servers and the folders that
// group some of them, kept under "server_strip_layout". Readable at once (empty until loaded).
// Every edit publishes the new list at once and saves it in the background; a failed save is
// logged and the published list stays.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/models/strip_item.h"
#include "app/providers/base/preference_notifier.h"

namespace tarvex {

class ServerListNotifier;

class ServerStripLayoutNotifier : public SyncPreferenceNotifier<QList<StripItem>> {
  public:
    explicit ServerStripLayoutNotifier(ServerListNotifier& servers, QObject* parent = nullptr);

    // Reads the stored rail, then reconciles it with the joined servers: servers no longer joined
    // leave it, empty folders go, and joined servers it lacks are appended. Saves only when the
    // reconciliation changed something. A stored text that does not decode is logged and the
    // reconciliation still runs.
    QCoro::Task<void> loadLayout();

    // Moves the top-level item at `from` so that it lands before the item that was at `to`.
    void reorder(int from, int to);
    // A new folder "Folder" of two top-level servers, at the earlier one's place.
    void createFolder(const QString& first, const QString& second);
    // A new folder of one server, placed where the server stood (the end when it stood nowhere).
    void createFolderWith(const QString& serverId, const QString& name);
    // Moves the server into the folder; with no such folder it still leaves where it was.
    void addToFolder(const QString& folderId, const QString& serverId);
    // Takes the server out of the folder and puts it on the top level at `index` (clamped).
    void removeFromFolder(const QString& folderId, const QString& serverId, int index);
    // Takes the server out of its folder and puts it just after it (in its place when it was the
    // folder's only server).
    void moveOutOfFolder(const QString& serverId);
    // Replaces the folder by its servers.
    void dissolveFolder(const QString& folderId);
    void renameFolder(const QString& folderId, const QString& name);

    void onServerCreated(const QString& serverId);
    void onServerDeleted(const QString& serverId);

    // Every server on the rail, in rail order, folders' contents where the folder stands.
    QStringList allServerIds() const;
    std::optional<QString> folderIdOf(const QString& serverId) const;
    QList<FolderStripItem> folders() const;

    // The clock new folder ids come from, in milliseconds since the epoch.
    std::function<qint64()> now;

  private:
    void commit(QList<StripItem> items);
    QString newFolderId(const QList<StripItem>& items) const;
    void reconcile();

    ServerListNotifier& _servers;
};

}  // namespace tarvex
