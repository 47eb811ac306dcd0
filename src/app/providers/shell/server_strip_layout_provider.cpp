#include "app/providers/shell/server_strip_layout_provider.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>

#include "app/detached_task.h"
#include "app/providers/servers/server_list_notifier.h"
#include "tarvex/log_area.h"

namespace tarvex {
namespace {

const ServerStripItem* asServer(const StripItem& item) {
    return std::get_if<ServerStripItem>(&item);
}
const FolderStripItem* asFolder(const StripItem& item) {
    return std::get_if<FolderStripItem>(&item);
}

int topLevelIndexOf(const QList<StripItem>& items, const QString& serverId) {
    for (int i = 0; i < items.size(); ++i) {
        if (const auto* s = asServer(items[i]); s && s->serverId == serverId) return i;
    }
    return -1;
}

int folderIndexOf(const QList<StripItem>& items, const QString& folderId) {
    for (int i = 0; i < items.size(); ++i) {
        if (const auto* f = asFolder(items[i]); f && f->id == folderId) return i;
    }
    return -1;
}

void removeTopLevel(QList<StripItem>& items, const QString& serverId) {
    items.removeIf([&](const StripItem& item) {
        const auto* s = asServer(item);
        return s && s->serverId == serverId;
    });
}

// Takes the server out of the folder at `index`; an emptied folder leaves the list. True when the
// folder is still there.
bool takeOutOfFolder(QList<StripItem>& items, int index, const QString& serverId) {
    const FolderStripItem folder = std::get<FolderStripItem>(items[index]);
    QStringList rest = folder.serverIds;
    rest.removeAll(serverId);
    if (rest.isEmpty()) {
        items.removeAt(index);
        return false;
    }
    items[index] = folder.withServerIds(rest);
    return true;
}

}  // namespace

ServerStripLayoutNotifier::ServerStripLayoutNotifier(ServerListNotifier& servers, QObject* parent)
    : SyncPreferenceNotifier<QList<StripItem>>("server_strip_layout", {}, parent),
      now([] { return QDateTime::currentMSecsSinceEpoch(); }),
      _servers(servers) {}

QCoro::Task<void> ServerStripLayoutNotifier::loadLayout() {
    QPointer<ServerStripLayoutNotifier> self(this);
    try {
        auto reading = readStored();
        const prefs::StoredText text = co_await reading;
        if (self && text && !text->empty()) {
            const auto items = parseStripLayout(QString::fromStdString(*text));
            if (!items) throw std::runtime_error("not a JSON array of rail items");
            self->publish(*items);
        }
    } catch (const std::exception& e) {
        logPreferenceFailure("Failed to load strip layout: ", e);
    }
    if (self) self->reconcile();
}

void ServerStripLayoutNotifier::reconcile() {
    QStringList joined;
    for (const auto& s : _servers.state().servers) joined << s.serverId;
    const QSet<QString> joinedSet(joined.begin(), joined.end());

    QList<StripItem> items = state();
    const QStringList mentioned = allServerIds();
    bool changed = false;
    // Without a loaded list of joined servers nothing is known to be left: an unread list must
    // not wipe the user's arrangement.
    const bool pruning = _servers.loaded();
    for (int i = int(items.size()) - 1; i >= 0 && pruning; --i) {
        if (const auto* s = asServer(items[i]); s && !joinedSet.contains(s->serverId)) {
            items.removeAt(i);
            changed = true;
        }
    }
    for (int i = int(items.size()) - 1; i >= 0 && pruning; --i) {
        const auto* f = asFolder(items[i]);
        if (!f) continue;
        QStringList kept;
        for (const auto& id : f->serverIds) {
            if (joinedSet.contains(id)) kept << id;
        }
        if (kept.isEmpty()) {
            items.removeAt(i);
            changed = true;
        } else if (kept.size() != f->serverIds.size()) {
            items[i] = f->withServerIds(kept);
            changed = true;
        }
    }
    for (const auto& id : joined) {
        if (!mentioned.contains(id)) {
            items << StripItem(ServerStripItem{id});
            changed = true;
        }
    }
    if (changed) commit(std::move(items));
}

void ServerStripLayoutNotifier::commit(QList<StripItem> items) {
    const std::string text = stripLayoutToJson(items).toStdString();
    publish(std::move(items));
    startDetached(save(text), logs::app(u"Failed to save strip layout: "));
}

QString ServerStripLayoutNotifier::newFolderId(const QList<StripItem>& items) const {
    // Two folders made within the same millisecond would share an id and every folder operation
    // would reach only the first; the later one takes the next free millisecond instead.
    qint64 ms = now();
    auto taken = [&](const QString& id) { return folderIndexOf(items, id) >= 0; };
    while (taken(QString::number(ms, 16))) ++ms;
    return QString::number(ms, 16);
}

void ServerStripLayoutNotifier::reorder(int from, int to) {
    QList<StripItem> items = state();
    const int count = int(items.size());
    if (from < 0 || from >= count) return;
    if (from < to) --to;
    if (to < 0 || to >= count) return;
    const StripItem moved = items.takeAt(from);
    items.insert(to, moved);
    commit(std::move(items));
}

void ServerStripLayoutNotifier::createFolder(const QString& first, const QString& second) {
    QList<StripItem> items = state();
    const int a = topLevelIndexOf(items, first), b = topLevelIndexOf(items, second);
    if (a < 0 || b < 0 || a == b) return;
    items.removeAt(std::max(a, b));
    items.removeAt(std::min(a, b));
    items.insert(std::min(a, b),
                 StripItem(FolderStripItem{
                     newFolderId(items), QString::fromUtf16(kDefaultFolderName), {first, second}}));
    commit(std::move(items));
}

void ServerStripLayoutNotifier::createFolderWith(const QString& serverId, const QString& name) {
    QList<StripItem> items = state();
    int position = -1;
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        if (const auto* s = asServer(items[i]); s && s->serverId == serverId) {
            items.removeAt(i);
            position = i;
        } else if (const auto* f = asFolder(items[i]); f && f->serverIds.contains(serverId)) {
            position = takeOutOfFolder(items, i, serverId) ? i + 1 : i;
        }
    }
    if (position < 0) position = int(items.size());
    position = std::clamp(position, 0, int(items.size()));
    items.insert(position, StripItem(FolderStripItem{newFolderId(items), name, {serverId}}));
    commit(std::move(items));
}

void ServerStripLayoutNotifier::addToFolder(const QString& folderId, const QString& serverId) {
    QList<StripItem> items = state();
    removeTopLevel(items, serverId);
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        if (const auto* f = asFolder(items[i]); f && f->id != folderId && f->serverIds.contains(serverId)) {
            takeOutOfFolder(items, i, serverId);
        }
    }
    if (const int target = folderIndexOf(items, folderId); target >= 0) {
        const auto& folder = std::get<FolderStripItem>(items[target]);
        if (!folder.serverIds.contains(serverId))
            items[target] = folder.withServerIds(folder.serverIds + QStringList{serverId});
    }
    commit(std::move(items));
}

void ServerStripLayoutNotifier::removeFromFolder(const QString& folderId, const QString& serverId,
                                                 int index) {
    QList<StripItem> items = state();
    if (const int at = folderIndexOf(items, folderId); at >= 0) takeOutOfFolder(items, at, serverId);
    items.insert(std::clamp(index, 0, int(items.size())), StripItem(ServerStripItem{serverId}));
    commit(std::move(items));
}

void ServerStripLayoutNotifier::moveOutOfFolder(const QString& serverId) {
    const auto folderId = folderIdOf(serverId);
    if (!folderId) return;
    const int at = folderIndexOf(state(), *folderId);
    const bool others = std::get<FolderStripItem>(state()[at]).serverIds.size() > 1;
    removeFromFolder(*folderId, serverId, others ? at + 1 : at);
}

void ServerStripLayoutNotifier::dissolveFolder(const QString& folderId) {
    QList<StripItem> items = state();
    const int at = folderIndexOf(items, folderId);
    if (at < 0) return;
    const QStringList servers = std::get<FolderStripItem>(items.takeAt(at)).serverIds;
    for (int i = 0; i < servers.size(); ++i) items.insert(at + i, StripItem(ServerStripItem{servers[i]}));
    commit(std::move(items));
}

void ServerStripLayoutNotifier::renameFolder(const QString& folderId, const QString& name) {
    QList<StripItem> items = state();
    if (const int at = folderIndexOf(items, folderId); at >= 0) {
        items[at] = std::get<FolderStripItem>(items[at]).withName(name);
    }
    commit(std::move(items));
}

void ServerStripLayoutNotifier::onServerCreated(const QString& serverId) {
    if (allServerIds().contains(serverId)) return;
    QList<StripItem> items = state();
    items << StripItem(ServerStripItem{serverId});
    commit(std::move(items));
}

void ServerStripLayoutNotifier::onServerDeleted(const QString& serverId) {
    QList<StripItem> items = state();
    removeTopLevel(items, serverId);
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        if (const auto* f = asFolder(items[i]); f && f->serverIds.contains(serverId))
            takeOutOfFolder(items, i, serverId);
    }
    commit(std::move(items));
}

QStringList ServerStripLayoutNotifier::allServerIds() const {
    QStringList ids;
    auto add = [&](const QString& id) {
        if (!ids.contains(id)) ids << id;
    };
    for (const auto& item : state()) {
        if (const auto* s = asServer(item))
            add(s->serverId);
        else
            for (const auto& id : std::get<FolderStripItem>(item).serverIds) add(id);
    }
    return ids;
}

std::optional<QString> ServerStripLayoutNotifier::folderIdOf(const QString& serverId) const {
    for (const auto& item : state()) {
        if (const auto* f = asFolder(item); f && f->serverIds.contains(serverId)) return f->id;
    }
    return std::nullopt;
}

QList<FolderStripItem> ServerStripLayoutNotifier::folders() const {
    QList<FolderStripItem> result;
    for (const auto& item : state()) {
        if (const auto* f = asFolder(item)) result << *f;
    }
    return result;
}

}  // namespace tarvex
