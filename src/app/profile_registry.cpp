/*
 * Reads the saved profiles from JSON, writes them back and builds the rows a user can choose from.
 * Reading is lenient and falls back to an empty registry, while saving throws, so a failed save
 * reaches the caller. The text is assembled by hand and Qt does only the escaping. Paths are
 * stored as given and brought to one form only when two of them are compared.
 */
#include "profile_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <stdexcept>

namespace tarvex {

ProfileRegistry ProfileRegistry::copyWith(std::optional<QString> newActive,
                                          std::optional<QList<TarvexProfile>> newCustom) const {
    ProfileRegistry copy = *this;
    // An empty text counts as omitted, which keeps activePath either unset or non-empty.
    if (newActive && !newActive->isEmpty()) copy.activePath = newActive;
    if (newCustom) copy.custom = *newCustom;
    return copy;
}

QString canonicalProfilePath(const QString& path) {
    QString canonical = path;
    canonical.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (canonical.size() > 1 && canonical.endsWith(QLatin1Char('/'))) canonical.chop(1);
    return canonical;
}

bool sameProfilePath(const QString& a, const QString& b) {
    return canonicalProfilePath(a) == canonicalProfilePath(b);
}

ProfileRegistry readProfileRegistry(const QString& registryPath) {
    QFile file(registryPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
    const QJsonObject root = doc.object();

    ProfileRegistry registry;
    const QJsonValue active = root.value("active");
    if (active.isString() && !active.toString().isEmpty()) registry.activePath = active.toString();
    const QJsonValue profiles = root.value("profiles");
    if (profiles.isArray()) {
        for (const QJsonValue& entry : profiles.toArray()) {
            // A bad entry is dropped alone and the others stay, unlike a bad root, which gives up
            // the whole file.
            if (!entry.isObject()) continue;
            const QJsonObject o = entry.toObject();
            if (!o.value("name").isString() || !o.value("path").isString()) continue;
            const QString path = o.value("path").toString();
            if (path.isEmpty()) continue;
            registry.custom.push_back({o.value("name").toString(), path});
        }
    }
    return registry;
}

namespace {

// A JSON string literal; QJsonDocument would reorder the members, which the file keeps fixed.
QByteArray quoted(const QString& text) {
    QJsonArray holder{text};
    QByteArray json = QJsonDocument(holder).toJson(QJsonDocument::Compact);
    // The compact array for the text a is ["a"], so cutting one byte at each end leaves the
    // escaped literal with its quotes.
    return json.mid(1, json.size() - 2);
}

}  // namespace

QByteArray profileRegistryJson(const ProfileRegistry& registry) {
    QByteArray out = "{\n  \"version\": 1,\n";
    if (registry.activePath) out += "  \"active\": " + quoted(*registry.activePath) + ",\n";
    if (registry.custom.isEmpty()) {
        out += "  \"profiles\": []\n";
    } else {
        out += "  \"profiles\": [\n";
        for (qsizetype i = 0; i < registry.custom.size(); ++i) {
            const auto& p = registry.custom[i];
            out += "    {\n      \"name\": " + quoted(p.name) + ",\n      \"path\": " + quoted(p.path) +
                   "\n    }";
            // JSON allows no comma after the last element: with two profiles, i = 0 adds one and i
            // = 1 does not.
            out += i + 1 < registry.custom.size() ? ",\n" : "\n";
        }
        out += "  ]\n";
    }
    out += "}";
    return out;
}

void saveProfileRegistry(const QString& registryPath, const ProfileRegistry& registry) {
    const QString folder = QFileInfo(registryPath).absolutePath();
    if (!QDir().mkpath(folder)) throw std::runtime_error("cannot create " + folder.toStdString());
    // Written to a temporary file and renamed, so a crash never leaves half a registry.
    QSaveFile file(registryPath);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
    // QSaveFile remembers a failed write, so commit reports it below and the old file stays in
    // place.
    file.write(profileRegistryJson(registry));
    if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
}

QList<ProfileRow> listProfileRows(const ProfileRegistry& registry, const QString& defaultRoot,
                                  const std::optional<QString>& portableCandidate) {
    QList<ProfileRow> rows{{"Default", defaultRoot, true, false}};
    if (portableCandidate) rows.push_back({"Portable folder", *portableCandidate, true, true});
    for (const auto& profile : registry.custom) {
        // Rows already added count too, so a custom profile that repeats the default, the portable
        // or an earlier custom path is left out and the first label wins.
        const bool listed = std::any_of(rows.begin(), rows.end(), [&](const ProfileRow& row) {
            return sameProfilePath(row.path, profile.path);
        });
        if (!listed) rows.push_back({profile.name, profile.path, false, false});
    }
    return rows;
}

}  // namespace tarvex
