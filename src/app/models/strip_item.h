#pragma once
// The items of the server rail: single servers and folders of servers. The preferences layer keeps
// the rail as a JSON array of these objects under "server_strip_layout".

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace tarvex {

struct ServerStripItem {
    QString serverId{};

    // {"type": "server", "id": serverId}
    QJsonObject toJson() const;

    bool operator==(const ServerStripItem&) const = default;
};

struct FolderStripItem {
    QString id{};
    QString name{};
    // In rail order.
    QStringList serverIds{};

    // {"type": "folder", "id": id, "name": name, "servers": [serverIds]}
    QJsonObject toJson() const;

    // The folder's id never changes.
    FolderStripItem withName(const QString& value) const;
    FolderStripItem withServerIds(const QStringList& value) const;

    bool operator==(const FolderStripItem&) const = default;
};

using StripItem = std::variant<ServerStripItem, FolderStripItem>;

// The name a folder gets when its object has none.
inline constexpr char16_t kDefaultFolderName[] = u"Folder";

// One rail item from its decoded object; none when the object is malformed (an id that is not a
// text, a folder name that is not a text, or folder servers that are not a list of texts). An
// object whose "type" is not "folder", or is missing, is a server.
std::optional<StripItem> stripItemFromJson(const QJsonObject& object);
QJsonObject stripItemToJson(const StripItem& item);

// The whole rail. One malformed element fails the whole load, so that the caller keeps its
// previous rail instead of silently losing servers from it.
std::optional<QList<StripItem>> parseStripLayout(const QString& text);
// Compact JSON, keys in the order of the objects above.
QString stripLayoutToJson(const QList<StripItem>& items);

}  // namespace tarvex
