/*
 * Reads, writes and compares server templates, which are JSON texts describing a server's
 * identity, channels and channel order. Reading is strict: the first unknown field, wrong type or
 * exceeded limit ends it with an exception, so a ServerTemplate comes back whole or not at all.
 * computeTemplateDiff() sets a template against a present server, and missingTemplatePermission()
 * names the rights that the resulting changes need. Layout entries refer to channels by template
 * id inside a template and by channel id on a server; two functions translate between these
 * through a map.
 */
#include "server_template.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <string_view>

#include "server_permissions.h"
#include "tarvex/channel_layout_shape.h"

namespace tarvex {

namespace {

namespace layout_rule = tarvex::channel_layout;

// Never returns, and the checks below rely on that: the code after a refusal treats the value as
// valid.
[[noreturn]] void refuse(const QString& message) {
    throw TemplateContentError(message.toStdString());
}

// A misspelt optional field is reported this way, where it would otherwise pass as a missing one.
void onlyKeys(const QJsonObject& json, std::initializer_list<const char*> known, const QString& where) {
    for (auto it = json.begin(); it != json.end(); ++it) {
        bool ok = false;
        for (const char* key : known) ok = ok || it.key() == QLatin1String(key);
        if (!ok) refuse(QStringLiteral("unknown field \"%1\" in %2").arg(it.key(), where));
    }
}

// A missing key gives the fallback, but an explicit null is refused, unlike in optionalText(). A
// negative `maxChars` means no limit. Length is counted in UTF-16 units, so an emoji outside the
// basic plane counts as two.
QString text(const QJsonObject& json, const char* key, const QString& fallback, const QString& where,
             int maxChars = -1) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined()) return fallback;
    if (!v.isString()) refuse(QStringLiteral("\"%1\" in %2 must be text").arg(QLatin1String(key), where));
    const QString value = v.toString();
    if (maxChars >= 0 && value.size() > maxChars)
        refuse(QStringLiteral("\"%1\" in %2 is longer than %3 characters")
                   .arg(QLatin1String(key), where)
                   .arg(maxChars));
    return value;
}

// Missing and null both give nullopt, while an empty string is kept as a value of its own.
std::optional<QString> optionalText(const QJsonObject& json, const char* key, const QString& where,
                                    qsizetype maxChars) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString())
        refuse(QStringLiteral("\"%1\" in %2 must be text or null").arg(QLatin1String(key), where));
    if (v.toString().size() > maxChars)
        refuse(QStringLiteral("\"%1\" in %2 is too long").arg(QLatin1String(key), where));
    return v.toString();
}

// A missing list counts as an empty one. The size is tested before the caller reads any entry, so
// an oversized list is refused without parsing its items.
QJsonArray array(const QJsonObject& json, const char* key, int maxItems) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined()) return {};
    if (!v.isArray()) refuse(QStringLiteral("\"%1\" must be a list").arg(QLatin1String(key)));
    const QJsonArray items = v.toArray();
    if (items.size() > maxItems)
        refuse(QStringLiteral("\"%1\" holds %2 entries, more than the %3 a template may hold")
                   .arg(QLatin1String(key))
                   .arg(items.size())
                   .arg(maxItems));
    return items;
}

// Lets Qt do the quoting and escaping: the text a"b is wrapped as ["a\"b"], and dropping the first
// and last byte leaves "a\"b".
QString jsonText(const QJsonValue& value) {
    // A one-element array gives the value's own JSON text without its brackets.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

void indentLine(QString& out, int depth) {
    out += QString(depth * 2, ' ');
}

// Writes `pairs` as an object at `depth`, keys in the given order.
QString orderedObject(const QList<std::pair<QString, QString>>& pairs, int depth) {
    // The second part of each pair must already be JSON text and is inserted as it is. A nested
    // object has to be written with `depth` one higher than its container, or its closing brace
    // will not line up.
    if (pairs.isEmpty()) return QStringLiteral("{}");
    QString out = QStringLiteral("{\n");
    for (int i = 0; i < pairs.size(); ++i) {
        indentLine(out, depth + 1);
        out += jsonText(pairs[i].first) + QStringLiteral(": ") + pairs[i].second;
        // JSON allows no comma after the last entry, so that one gets a line break alone.
        out += i + 1 < pairs.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
    }
    indentLine(out, depth);
    return out + '}';
}

// The items are finished JSON texts, written beforehand for `depth` + 1.
QString orderedArray(const QStringList& items, int depth) {
    if (items.isEmpty()) return QStringLiteral("[]");
    QString out = QStringLiteral("[\n");
    for (int i = 0; i < items.size(); ++i) {
        indentLine(out, depth + 1);
        out += items[i];
        out += i + 1 < items.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
    }
    indentLine(out, depth);
    return out + ']';
}

// Keys come out in QJsonObject's sorted order, and nested values stay compact on one line.
QString plainObject(const QJsonObject& object, int depth) {
    QList<std::pair<QString, QString>> pairs;
    for (auto it = object.begin(); it != object.end(); ++it)
        pairs.push_back({it.key(), jsonText(it.value())});
    return orderedObject(pairs, depth);
}

// A layout entry, by the same rule as the core's layout reader; a channel is named by its
// template id.
QJsonObject layoutEntryFromJson(const QJsonObject& entry) {
    const QJsonValue type = entry.value(QLatin1String("type"));
    if (!type.isString()) refuse(QStringLiteral("a layout entry needs the text \"type\""));
    const std::optional<layout_rule::EntryKind> kind = layout_rule::kindNamed(type.toString().toStdString());
    if (!kind) refuse(QStringLiteral("a layout entry has the unknown type \"%1\"").arg(type.toString()));
    // The name of the one text field this kind carries, with "template_id" given as the key for a
    // channel. An empty key means the kind has no such field, and then "type" is the only one
    // accepted.
    const std::string_view key = layout_rule::textKey(*kind, "template_id");
    const QString keyText = QString::fromLatin1(key.data(), qsizetype(key.size()));
    for (auto it = entry.begin(); it != entry.end(); ++it)
        if (it.key() != QLatin1String("type") && (key.empty() || it.key() != keyText))
            refuse(QStringLiteral("unknown field \"%1\" in a layout entry").arg(it.key()));
    if (!key.empty()) {
        const QJsonValue value = entry.value(keyText);
        if (!value.isString())
            refuse(
                QStringLiteral("a \"%1\" layout entry needs the text \"%2\"").arg(type.toString(), keyText));
        // The limit is in UTF-8 bytes, not characters: "é" counts as two here but as one in
        // text().
        if (!layout_rule::textFits(*kind, std::size_t(value.toString().toUtf8().size())))
            refuse(QStringLiteral("a layout entry's \"%1\" has 1 to %2 bytes")
                       .arg(keyText)
                       .arg(layout_rule::maxTextBytes(*kind)));
    }
    return entry;
}

QString nullable(const std::optional<QString>& value) {
    return value ? jsonText(*value) : QStringLiteral("null");
}

}  // namespace

// A channel without "channel_type" is a text channel, and one without "category" has none. Missing
// ids and names become empty strings and are not refused here.
TemplateChannel TemplateChannel::fromJson(const QJsonObject& json) {
    const QString where = QStringLiteral("a channel");
    onlyKeys(json, {"template_id", "name", "channel_type", "category"}, where);
    TemplateChannel channel;
    channel.templateId = text(json, "template_id", {}, where, 64);
    channel.name = text(json, "name", {}, where, ServerTemplate::kMaxNameChars);
    channel.channelType = text(json, "channel_type", QStringLiteral("text"), where, 16);
    if (!layout_rule::knownChannelType(channel.channelType.toStdString()))
        refuse(QStringLiteral("\"channel_type\" in %1 is \"text\" or \"voice\"").arg(where));
    channel.category = optionalText(json, "category", where, ServerTemplate::kMaxNameChars);
    return channel;
}

QJsonObject TemplateChannel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("template_id"), templateId);
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("channel_type"), channelType);
    // A channel without a category is written with an explicit null, which fromJson() reads back
    // as no category.
    json.insert(QStringLiteral("category"), category ? QJsonValue(*category) : QJsonValue(QJsonValue::Null));
    return json;
}

ServerTemplate ServerTemplate::fromJson(const QJsonObject& json) {
    onlyKeys(json, {"tarvex_template_version", "exported_at", "server", "channels", "channel_layout"},
             QStringLiteral("the template"));
    ServerTemplate t;
    const QJsonValue version = json.value(QLatin1String("tarvex_template_version"));
    // A template without a version is accepted and counts as version 0.
    if (version.isUndefined()) {
        t.version = 0;
    } else {
        // A value that is not a number gives -1 and is refused below, as is a fraction: 1.5
        // truncates to 1, which differs.
        const double number = version.toDouble(-1);
        // Compared as a double before any conversion: a number past the integer range has no int.
        if (!version.isDouble() || number < 0 || std::trunc(number) != number)
            refuse(QStringLiteral("\"tarvex_template_version\" must be a whole number"));
        // A well-formed but newer version gets its own exception type, so a caller can tell it
        // from bad content. The number is printed from the double, since it may not fit an int.
        if (number > kVersion)
            throw TemplateFormatError(
                QStringLiteral("Template version %1 is not supported by this version of Tarvex.")
                    .arg(number, 0, 'f', 0)
                    .toStdString());
        t.version = int(number);
    }
    t.exportedAt = optionalText(json, "exported_at", QStringLiteral("the template"), 64);

    const QJsonValue server = json.value(QLatin1String("server"));
    if (!server.isUndefined() && !server.isObject()) refuse(QStringLiteral("\"server\" must be an object"));
    // A missing "server" gives an empty object here, so its name and description end up empty and
    // its icon unset.
    const QJsonObject identity = server.toObject();
    const QString where = QStringLiteral("\"server\"");
    onlyKeys(identity, {"name", "description", "icon_base64_webp"}, where);
    t.name = text(identity, "name", {}, where, kMaxNameChars);
    t.description = text(identity, "description", {}, where, kMaxDescriptionChars);
    // Base64 of at most 1 MiB, with some room for line breaks.
    t.iconBase64 = optionalText(identity, "icon_base64_webp", where, kMaxIconBytes / 3 * 4 + 4096);

    // Ids must be unique because layout entries and the id maps refer to channels by them. Empty
    // ids are exempt, so several channels may leave theirs out.
    QSet<QString> ids;
    for (const QJsonValue& item : array(json, "channels", kMaxChannels)) {
        if (!item.isObject()) refuse(QStringLiteral("every entry of \"channels\" must be an object"));
        TemplateChannel channel = TemplateChannel::fromJson(item.toObject());
        if (!channel.templateId.isEmpty() && ids.contains(channel.templateId))
            refuse(QStringLiteral("the channel id \"%1\" appears twice").arg(channel.templateId));
        ids.insert(channel.templateId);
        t.channels << channel;
    }
    for (const QJsonValue& item : array(json, "channel_layout", kMaxLayoutEntries)) {
        if (!item.isObject()) refuse(QStringLiteral("every entry of \"channel_layout\" must be an object"));
        t.layout << layoutEntryFromJson(item.toObject());
    }
    return t;
}

// Writes the keys in a fixed order, with two spaces per level. The depths passed must match the
// nesting: the server object sits at 1, and channels and layout entries at 2, inside arrays at 1.
// Optional values without content are written as null, not left out.
QString ServerTemplate::toJsonText() const {
    const QString server = orderedObject({{QStringLiteral("name"), jsonText(name)},
                                          {QStringLiteral("description"), jsonText(description)},
                                          {QStringLiteral("icon_base64_webp"), nullable(iconBase64)}},
                                         1);
    QStringList channelTexts;
    for (const TemplateChannel& c : channels)
        channelTexts << orderedObject({{QStringLiteral("template_id"), jsonText(c.templateId)},
                                       {QStringLiteral("name"), jsonText(c.name)},
                                       {QStringLiteral("channel_type"), jsonText(c.channelType)},
                                       {QStringLiteral("category"), nullable(c.category)}},
                                      2);
    QStringList layoutTexts;
    for (const QJsonObject& entry : layout) {
        // Channel entries are written with "type" first; the others go through plainObject() in
        // sorted key order.
        if (entry.value(QLatin1String("type")).toString() == QLatin1String("channel"))
            layoutTexts << orderedObject(
                {{QStringLiteral("type"), jsonText(QStringLiteral("channel"))},
                 {QStringLiteral("template_id"), jsonText(entry.value(QLatin1String("template_id")))}},
                2);
        else
            layoutTexts << plainObject(entry, 2);
    }
    return orderedObject({{QStringLiteral("tarvex_template_version"), QString::number(version)},
                          {QStringLiteral("exported_at"), nullable(exportedAt)},
                          {QStringLiteral("server"), server},
                          {QStringLiteral("channels"), orderedArray(channelTexts, 1)},
                          {QStringLiteral("channel_layout"), orderedArray(layoutTexts, 1)}},
                         0) +
           '\n';
}

// Pairs channels by name, ignoring case, and by voice or not. With "general" (text) and "Lounge"
// (voice) present, a template holding "General" (text) and "Music" (voice) matches the first, adds
// Music and removes Lounge.
TemplateDiff computeTemplateDiff(const QList<ChannelInfo>& present, const QString& presentDescription,
                                 const std::optional<QString>& presentIcon, const QString& presentName,
                                 const ServerTemplate& tmpl) {
    TemplateDiff diff;
    // A working copy from which each match is taken out, so two channels of the same name and type
    // need two partners. What is left at the end has no place in the template.
    QList<ChannelInfo> remaining = present;
    for (const TemplateChannel& channel : tmpl.channels) {
        const bool voice = channel.channelType == QLatin1String("voice");
        auto match = std::find_if(remaining.begin(), remaining.end(), [&](const ChannelInfo& info) {
            return info.name.toLower() == channel.name.toLower() &&
                   (info.type == ChannelType::voice) == voice;
        });
        if (match != remaining.end()) {
            // The id has to be read before the erase, which makes the iterator invalid.
            diff.matchedIds.insert(channel.templateId, match->channelId);
            remaining.erase(match);
        } else {
            diff.toAdd << channel;
        }
    }
    diff.toRemove = remaining;
    // Adding or removing channels counts as a layout change in itself. Otherwise only the order of
    // the channels is compared: a template order of b, a against a present a, b is a change. A
    // template without a layout leaves the order alone.
    if (!diff.toAdd.isEmpty() || !diff.toRemove.isEmpty()) {
        diff.layoutChanges = true;
    } else if (!tmpl.layout.isEmpty()) {
        QStringList ordered;
        for (const QJsonObject& entry : tmpl.layout) {
            // Entries of other types are skipped, so a difference in those alone is not seen here.
            if (entry.value(QLatin1String("type")).toString() != QLatin1String("channel")) continue;
            const QString id = entry.value(QLatin1String("template_id")).toString();
            if (diff.matchedIds.contains(id)) ordered << diff.matchedIds.value(id);
        }
        QStringList current;
        for (const ChannelInfo& info : present) current << info.channelId;
        diff.layoutChanges = ordered != current;
    }
    // An empty template name means the name stays, but an empty description differs from a present
    // one and counts as a change. An icon missing from the template never counts as one.
    if (!tmpl.name.isEmpty() && tmpl.name != presentName) diff.newName = tmpl.name;
    if (tmpl.description != presentDescription) diff.newDescription = tmpl.description;
    diff.iconChanges = tmpl.iconBase64 && (!presentIcon || *presentIcon != *tmpl.iconBase64);
    return diff;
}

// Keeps ASCII letters, digits, "_", "-" and spaces, and drops the rest. "My Café!" becomes "My
// Caf" and then "my-caf-template.json"; a name with nothing to keep gives "-template.json".
QString suggestedTemplateFileName(const QString& serverName) {
    QString kept;
    for (const QChar c : serverName) {
        const bool ascii = c.unicode() < 128;
        if ((ascii && (c.isLetterOrNumber() || c == '_' || c == '-')) || c.isSpace()) kept += c;
    }
    // A run of several spaces becomes a single hyphen.
    kept.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral("-"));
    return kept.toLower() + QStringLiteral("-template.json");
}

// Channel entries are built anew with just "type" and "template_id"; other entries are copied
// unchanged. With a map from "c9" to "1", the channel "c9" becomes the template id "1".
QJsonArray layoutToTemplate(const QJsonArray& layout, const QMap<QString, QString>& templateIdOf) {
    QJsonArray out;
    for (const QJsonValue& item : layout) {
        const QJsonObject entry = item.toObject();
        if (entry.value(QLatin1String("type")).toString() != QLatin1String("channel")) {
            out.append(entry);
            continue;
        }
        const QString id = entry.value(QLatin1String("channel_id")).toString();
        // A channel that is not in the map is left out, since the template would otherwise point
        // at a channel it does not describe.
        if (!templateIdOf.contains(id)) continue;
        out.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("channel")},
                               {QStringLiteral("template_id"), templateIdOf.value(id)}});
    }
    return out;
}

// The reverse of layoutToTemplate(): `realIdOf` leads from template ids to the server's channel
// ids, so the map has to hold each channel that should keep its place.
QJsonArray layoutFromTemplate(const QList<QJsonObject>& layout, const QMap<QString, QString>& realIdOf) {
    QJsonArray out;
    for (const QJsonObject& entry : layout) {
        if (entry.value(QLatin1String("type")).toString() != QLatin1String("channel")) {
            out.append(entry);
            continue;
        }
        const QString id = entry.value(QLatin1String("template_id")).toString();
        // An id without a real channel is dropped from the result, and the remaining entries keep
        // their order.
        if (!realIdOf.contains(id)) continue;
        out.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("channel")},
                               {QStringLiteral("channel_id"), realIdOf.value(id)}});
    }
    return out;
}

// An empty result means the mask covers the changes. With mask 1 (manageServer), a new name alone
// gives an empty text, while a channel to add gives "Manage Channels". With mask 0 and both kinds
// of change the text is "Manage Server and Manage Channels".
QString missingTemplatePermission(const TemplateDiff& diff, std::uint32_t mask) {
    const bool identity = diff.newName || diff.newDescription || diff.iconChanges;
    const bool channels = !diff.toAdd.isEmpty() || !diff.toRemove.isEmpty() || diff.layoutChanges;
    QStringList missing;
    if (identity && !(mask & perm::manageServer)) missing << QStringLiteral("Manage Server");
    if (channels && !(mask & perm::manageChannels)) missing << QStringLiteral("Manage Channels");
    return missing.join(QStringLiteral(" and "));
}

}  // namespace tarvex
