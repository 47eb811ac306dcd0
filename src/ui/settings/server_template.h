#pragma once
// A server template: the structure of a server (name, description, icon, channels and their
// layout) as a JSON file, read with strict checks, and the difference between a template and a
// server. No widgets here; the export and import flows are in server_template_flow.h.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "app/models/channel_info.h"
#include "tarvex/channel_layout_shape.h"

namespace tarvex {

// A version the reader does not know: shown alone.
struct TemplateFormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A value of the wrong JSON type, an unknown key or a count or size above the limits.
struct TemplateContentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TemplateChannel {
    QString templateId;
    QString name;
    QString channelType = QStringLiteral("text");
    std::optional<QString> category;

    static TemplateChannel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const TemplateChannel&) const = default;
};

struct ServerTemplate {
    static constexpr int kVersion = 1;
    // What a template may hold: more is refused before anything reaches the server.
    static constexpr int kMaxChannels = 500;
    static constexpr int kMaxLayoutEntries = int(channel_layout::kMaxEntries);
    static constexpr int kMaxNameChars = 100;
    static constexpr int kMaxDescriptionChars = 256;
    static constexpr qsizetype kMaxIconBytes = 1024 * 1024;
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    int version = kVersion;
    std::optional<QString> exportedAt;
    QString name;
    QString description;
    std::optional<QString> iconBase64;
    QList<TemplateChannel> channels;
    QList<QJsonObject> layout;

    static ServerTemplate fromJson(const QJsonObject& json);
    // The file's text: two-space indent, keys in the file's order.
    QString toJsonText() const;
};

struct TemplateDiff {
    std::optional<QString> newName;
    std::optional<QString> newDescription;
    bool iconChanges = false;
    QList<TemplateChannel> toAdd;
    QList<ChannelInfo> toRemove;
    bool layoutChanges = false;
    QMap<QString, QString> matchedIds;  // template id -> present channel id

    bool isEmpty() const {
        return !newName && !newDescription && !iconChanges && toAdd.isEmpty() && toRemove.isEmpty() &&
               !layoutChanges;
    }
};

// The permissions (by name, joined with " and ") that `mask` lacks for what the difference
// changes: Manage Server for the name, description or icon, Manage Channels for channels and
// their order; empty when none is missing.
QString missingTemplatePermission(const TemplateDiff& diff, std::uint32_t mask);

TemplateDiff computeTemplateDiff(const QList<ChannelInfo>& present, const QString& presentDescription,
                                 const std::optional<QString>& presentIcon, const QString& presentName,
                                 const ServerTemplate& tmpl);

// "my-server-template.json" for "My Server!".
QString suggestedTemplateFileName(const QString& serverName);

// The server's layout with channel ids replaced by template ids (entries naming no known
// channel are left out), and back.
QJsonArray layoutToTemplate(const QJsonArray& layout, const QMap<QString, QString>& templateIdOf);
QJsonArray layoutFromTemplate(const QList<QJsonObject>& layout, const QMap<QString, QString>& realIdOf);

}  // namespace tarvex
