#include "app/providers/shell/guides_manifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>
#include <string>

namespace tarvex {

namespace {

bool absent(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

[[noreturn]] void refuse(const char* key, const char* what) {
    throw GuidesManifestError(std::string("\"") + key + "\" " + what);
}

QString text(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (absent(v)) return QString();
    if (!v.isString()) refuse(key, "is not a text");
    return v.toString();
}

std::optional<QString> optionalText(const QJsonObject& o, const char* key) {
    if (absent(o.value(QLatin1String(key)))) return std::nullopt;
    return text(o, key);
}

// The objects of the array under `key`; none when absent.
std::vector<QJsonObject> objects(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (absent(v)) return {};
    if (!v.isArray()) refuse(key, "is not an array");
    const QJsonArray array = v.toArray();
    std::vector<QJsonObject> out;
    out.reserve(std::size_t(array.size()));
    for (const QJsonValue& item : array) {
        if (!item.isObject()) refuse(key, "holds something that is not an object");
        out.push_back(item.toObject());
    }
    return out;
}

// JSON numbers arrive as doubles: an integer is a finite one without a fraction.
bool isInteger(const QJsonValue& v) {
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    return std::isfinite(d) && std::trunc(d) == d;
}

}  // namespace

GuidesManifest GuidesManifest::fromJson(const QJsonObject& root) {
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (!absent(version) && !isInteger(version)) refuse("version", "is not an integer");
    text(root, "title");
    GuidesManifest manifest;
    for (const QJsonObject& m : objects(root, "modules")) {
        GuidesModule module{text(m, "id"), text(m, "title"), optionalText(m, "subtitle"), {}};
        for (const QJsonObject& l : objects(m, "lessons")) {
            GuidesLesson lesson{text(l, "id"), text(l, "title"), {}};
            for (const QJsonObject& s : objects(l, "sections"))
                lesson.sections.push_back(GuidesSection{optionalText(s, "media"), text(s, "text")});
            module.lessons.push_back(std::move(lesson));
        }
        manifest.modules.push_back(std::move(module));
    }
    return manifest;
}

GuidesManifest readGuidesManifest(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (doc.isNull()) throw GuidesManifestError("not JSON: " + error.errorString().toStdString());
    if (!doc.isObject()) throw GuidesManifestError("the top level is not an object");
    return GuidesManifest::fromJson(doc.object());
}

std::vector<GuidesLesson> searchGuides(const GuidesManifest& manifest, const QString& query) {
    const QString q = query.trimmed().toLower();
    std::vector<GuidesLesson> found;
    if (q.isEmpty()) return found;
    for (const GuidesModule& m : manifest.modules) {
        for (const GuidesLesson& l : m.lessons) {
            if (l.title.toLower().contains(q)) found.push_back(l);
        }
    }
    return found;
}

}  // namespace tarvex
