/*
 * Converts a sidebar layout between its JSON text and a list of typed items. Reading checks each
 * array element by itself and keeps the order of those it accepts; writing turns each item into an
 * object and joins them into an array. The type names and keys must match in both directions, or a
 * written layout would lose items when read back.
 */
#include "app/models/layout_item.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "app/models/ordered_json_writer.h"

namespace tarvex {
namespace {

// Merges several lambdas into one visitor; an item type without a matching lambda fails to
// compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

QString itemToJson(const LayoutItem& item) {
    return std::visit(Overloaded{
                          [](const ChannelItem& c) {
                              // QJsonObject sorts its keys, which would put "channel_id" ahead of
                              // "type".
                              return OrderedJsonWriter()
                                  .field("type", QStringLiteral("channel"))
                                  .field("channel_id", c.channelId)
                                  .object();
                          },
                          [](const CategoryItem& c) {
                              return OrderedJsonWriter()
                                  .field("type", QStringLiteral("category"))
                                  .field("name", c.name)
                                  .object();
                          },
                          [](const SeparatorItem&) {
                              return OrderedJsonWriter().field("type", QStringLiteral("separator")).object();
                          },
                      },
                      item);
}

}  // namespace

QList<LayoutItem> parseLayoutJson(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return {};
    QList<LayoutItem> items;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) continue;
        const QJsonObject object = element.toObject();
        // A missing or non-text type becomes an empty string, which matches no branch, so the
        // element is dropped.
        const QString type = object.value(QLatin1String("type")).toString();
        if (type == QLatin1String("category")) {
            const QJsonValue name = object.value(QLatin1String("name"));
            // `toString` alone would turn a number into an empty name; an empty string in the JSON
            // is still accepted.
            if (name.isString()) items.append(CategoryItem{name.toString()});
        } else if (type == QLatin1String("channel")) {
            const QJsonValue id = object.value(QLatin1String("channel_id"));
            if (id.isString()) items.append(ChannelItem{id.toString()});
        } else if (type == QLatin1String("separator")) {
            items.append(SeparatorItem{});
        }
    }
    return items;
}

QString layoutToJson(const QList<LayoutItem>& items) {
    QStringList objects;
    objects.reserve(items.size());
    for (const LayoutItem& item : items) objects.append(itemToJson(item));
    return OrderedJsonWriter::array(objects);
}

}  // namespace tarvex
