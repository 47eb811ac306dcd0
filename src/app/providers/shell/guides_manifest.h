#pragma once
// The guides packaged with the application ("assets/help/manifest.json"): modules, their lessons
// and the lessons' sections (an optional picture and Markdown). The reader is strict: a present
// value of the wrong type anywhere fails the whole load, keys it does not know are ignored and a
// null counts as absent.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tarvex {

// Why a manifest was refused, in words for the log.
class GuidesManifestError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct GuidesSection {
    std::optional<QString> media;  // path of a packaged picture under assets/
    QString text;                  // Markdown
    bool operator==(const GuidesSection&) const = default;
};

struct GuidesLesson {
    QString id;
    QString title;
    std::vector<GuidesSection> sections;
    bool operator==(const GuidesLesson&) const = default;
};

struct GuidesModule {
    QString id;
    QString title;
    std::optional<QString> subtitle;
    std::vector<GuidesLesson> lessons;
    bool operator==(const GuidesModule&) const = default;
};

struct GuidesManifest {
    std::vector<GuidesModule> modules;
    // The decoded top-level object; "version" must be an integer and "title" a text when present.
    // Throws GuidesManifestError.
    static GuidesManifest fromJson(const QJsonObject& root);
    bool operator==(const GuidesManifest&) const = default;
};

// The manifest file's text: JSON whose top level is an object, then `fromJson`. Throws
// GuidesManifestError.
GuidesManifest readGuidesManifest(const QByteArray& text);

// The lessons whose titles hold the trimmed query, case-insensitive, in manifest order (once per
// occurrence). An empty query finds nothing.
std::vector<GuidesLesson> searchGuides(const GuidesManifest& manifest, const QString& query);

}  // namespace tarvex
