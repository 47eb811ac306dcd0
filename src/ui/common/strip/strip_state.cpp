/*
 * Looks up names and badge counts in the strip state, and packs a dragged entry into bytes and
 * back. Folder sums use the same muting step as single servers, and the drop tests compare a
 * payload with a candidate target.
 */
#include "ui/common/strip/strip_state.h"

#include <QDataStream>
#include <QIODevice>

namespace tarvex {

QString StripState::serverName(const QString& serverId) const {
    const auto it = servers.find(serverId);
    return it == servers.end() ? QString() : it->name;
}

ServerCounts StripState::shownCounts(const QString& serverId) const {
    const ServerCounts c = counts.value(serverId);
    if (c.muted) return ServerCounts{0, 0, true};
    return c;
}

int StripState::folderUnread(const FolderStripItem& folder) const {
    int total = 0;
    for (const QString& id : folder.serverIds) total += shownCounts(id).unread;
    return total;
}

QByteArray StripDragData::encode() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // `decode` reads these fields in the same order and types, so change both together.
    out << bool(serverId) << serverId.value_or(QString()) << qint32(index);
    return bytes;
}

std::optional<StripDragData> StripDragData::decode(const QByteArray& bytes) {
    QDataStream in(bytes);
    bool hasServer = false;
    QString id;
    qint32 index = 0;
    in >> hasServer >> id >> index;
    // A short buffer leaves the stream in an error state.
    if (in.status() != QDataStream::Ok || index < 0) return std::nullopt;
    StripDragData data;
    if (hasServer) data.serverId = id;
    data.index = index;
    return data;
}

bool gapAcceptsDrop(int gapIndex, const StripDragData& drag) {
    // Dragging index 2 refuses gaps 2 and 3 and accepts 1 and 4.
    return gapIndex != drag.index && gapIndex != drag.index + 1;
}

bool serverAcceptsDrop(const QString& serverId, const StripDragData& drag) {
    return drag.serverId && *drag.serverId != serverId;
}

bool folderAcceptsDrop(const FolderStripItem& folder, const StripDragData& drag) {
    return drag.serverId && !folder.serverIds.contains(*drag.serverId);
}

}  // namespace tarvex
