#pragma once
// What the server strip and the dock's bottom bar show, handed to them whole, and the rules both
// follow for badges and for dropping a dragged entry.

#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include "app/models/server_info.h"
#include "app/models/strip_item.h"

namespace tarvex {

struct ServerCounts {
    int unread = 0;
    int mentions = 0;
    bool muted = false;  // notification level "nothing"
    bool operator==(const ServerCounts&) const = default;
};

struct StripState {
    QList<StripItem> items;
    QHash<QString, ServerInfo> servers;
    QHash<QString, ServerCounts> counts;
    std::optional<QString> selectedServerId;
    std::optional<QString> rightPaneServerId;  // the split view's right pane (bottom bar)
    int dmUnread = 0;
    bool guestTabOpen = false;
    bool shareTabOpen = false;
    bool archiveTabOpen = false;
    bool conferenceTabOpen = false;
    bool helpPanelOpen = false;

    bool anyTabOpen() const { return guestTabOpen || shareTabOpen || archiveTabOpen || conferenceTabOpen; }
    bool homeSelected() const { return !selectedServerId && !anyTabOpen(); }
    // The Home badge only counts while a server is selected.
    int homeUnread() const { return selectedServerId ? dmUnread : 0; }
    QString serverName(const QString& serverId) const;
    ServerCounts shownCounts(const QString& serverId) const;  // zero for a muted server
    // The unread sum of a folder's servers that are not muted.
    int folderUnread(const FolderStripItem& folder) const;
    bool operator==(const StripState&) const = default;
};

// The payload of a drag that starts in the strip or the bar: no server id for a folder.
struct StripDragData {
    std::optional<QString> serverId;
    int index = 0;
    QByteArray encode() const;
    static std::optional<StripDragData> decode(const QByteArray& bytes);
};

inline constexpr char kStripDragMime[] = "application/x-tarvex-strip-item";

// The gaps right before and right after the dragged item would not move it.
bool gapAcceptsDrop(int gapIndex, const StripDragData& drag);
// A server takes another server (they make a folder), never itself or a folder.
bool serverAcceptsDrop(const QString& serverId, const StripDragData& drag);
// A folder takes a server it does not hold yet.
bool folderAcceptsDrop(const FolderStripItem& folder, const StripDragData& drag);

}  // namespace tarvex
