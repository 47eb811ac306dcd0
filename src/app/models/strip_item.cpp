/*
 * Converts the strip of servers and folders between typed items and JSON. Reading is all or
 * nothing: `parseStripLayout` hands each element to `stripItemFromJson`, and one refusal discards
 * the whole layout. There are two ways out: `toJson` gives a QJsonObject, which sorts its keys,
 * while `stripLayoutToJson` writes text with the keys in a fixed order. A member added to an item
 * has to be added to both, and to the reader.
 */
#include "app/models/strip_item.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "app/models/ordered_json_writer.h"

namespace tarvex {

QJsonObject ServerStripItem::toJson() const {
    return QJsonObject{{"type", "server"}, {"id", serverId}};
}

QJsonObject FolderStripItem::toJson() const {
    return QJsonObject{
        {"type", "folder"},
        {"id", id},
        {"name", name},
        {"servers", QJsonArray::fromStringList(serverIds)},
    };
}

FolderStripItem FolderStripItem::withName(const QString& value) const {
    FolderStripItem copy = *this;
    copy.name = value;
    return copy;
}

FolderStripItem FolderStripItem::withServerIds(const QStringList& value) const {
    FolderStripItem copy = *this;
    copy.serverIds = value;
    return copy;
}

std::optional<StripItem> stripItemFromJson(const QJsonObject& object) {
    const QJsonValue id = object.value(QLatin1String("id"));
    if (!id.isString()) return std::nullopt;
    // Anything not marked "folder" counts as a server, also when the type is missing or is no
    // text.
    if (object.value(QLatin1String("type")).toString() != QLatin1String("folder")) {
        return ServerStripItem{id.toString()};
    }
    const QJsonValue name = object.value(QLatin1String("name"));
    // A missing or null name is accepted and replaced by the default below; a name of another
    // type, such as a number, refuses the item.
    if (!name.isUndefined() && !name.isNull() && !name.isString()) return std::nullopt;
    const QJsonValue servers = object.value(QLatin1String("servers"));
    // Unlike the name, the server list is required, though it may be empty.
    if (!servers.isArray()) return std::nullopt;
    QStringList serverIds;
    for (const QJsonValue& server : servers.toArray()) {
        if (!server.isString()) return std::nullopt;
        serverIds.append(server.toString());
    }
    return FolderStripItem{
        .id = id.toString(),
        .name = name.isString() ? name.toString() : QString::fromUtf16(kDefaultFolderName),
        .serverIds = serverIds,
    };
}

// Compiles only while every alternative of StripItem has a `toJson()`.
QJsonObject stripItemToJson(const StripItem& item) {
    return std::visit([](const auto& i) { return i.toJson(); }, item);
}

std::optional<QList<StripItem>> parseStripLayout(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // An unreadable text gives nullopt, while "[]" gives an empty list, so callers can tell a
    // broken layout from an empty one.
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    QList<StripItem> items;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) return std::nullopt;
        std::optional<StripItem> item = stripItemFromJson(element.toObject());
        if (!item) return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

// The order of the `field` calls is the order in the text: type, id, name, servers. Moving one
// changes the text of an unchanged layout.
QString stripLayoutToJson(const QList<StripItem>& items) {
    QStringList objects;
    objects.reserve(items.size());
    for (const StripItem& item : items) {
        if (const auto* server = std::get_if<ServerStripItem>(&item)) {
            objects.append(OrderedJsonWriter()
                               .field("type", QStringLiteral("server"))
                               .field("id", server->serverId)
                               .object());
        } else {
            // Takes whatever is not a server for a folder; `std::get` would throw on a further
            // alternative.
            const auto& folder = std::get<FolderStripItem>(item);
            objects.append(OrderedJsonWriter()
                               .field("type", QStringLiteral("folder"))
                               .field("id", folder.id)
                               .field("name", folder.name)
                               .field("servers", folder.serverIds)
                               .object());
        }
    }
    return OrderedJsonWriter::array(objects);
}

}  // namespace tarvex
