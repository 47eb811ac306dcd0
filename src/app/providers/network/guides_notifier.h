#pragma once
// The guides of the help panel: a manifest of modules, their lessons and the lessons' sections,
// read through the core from the guides address the user names. Parsed once and kept until the
// user asks again ("Try again") or names another address.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "app/providers/base/state_holder.h"

namespace tarvex {

struct GuidesSection {
    std::optional<QString> media;
    QString text;  // Markdown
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
    // A JSON object; a present value of the wrong type anywhere throws. Unknown keys are ignored
    // and null counts as absent.
    static GuidesManifest fromJson(const QByteArray& text);
    bool operator==(const GuidesManifest&) const = default;
};

// The lessons whose titles hold the trimmed query, case-insensitive, in manifest order.
std::vector<GuidesLesson> searchGuides(const GuidesManifest& manifest, const QString& query);

struct GuidesState {
    QString feedUrl;
    bool addressLoaded = false;
    bool loading = false;
    std::optional<GuidesManifest> manifest;
    bool failed = false;
    bool operator==(const GuidesState&) const = default;
};

class GuidesNotifier : public StateNotifier<GuidesState> {
    Q_OBJECT
  public:
    // One per process, like the core it reads through.
    static GuidesNotifier& instance();
    explicit GuidesNotifier(QObject* parent = nullptr);

    // The first panel reads the address and loads; later ones reuse what was loaded.
    void ensureLoaded();
    // Loads again ("Try again").
    QCoro::Task<void> reload();
    // Saves the address and loads from it; throws a clear error for anything but http or https.
    QCoro::Task<void> setFeedUrl(QString address);

  private:
    QCoro::Task<void> start();
    bool _started = false;
    int _run = 0;
};

}  // namespace tarvex
