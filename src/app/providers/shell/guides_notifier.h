#pragma once
// The guides manifest packaged beside the executable ("assets/help/manifest.json"), read the first
// time a help panel shows and kept for the life of the process, or until "Try again" reads it
// again. Nothing is fetched and nothing is written.

#include <QString>
#include <optional>

#include "app/providers/base/state_holder.h"
#include "app/providers/shell/guides_manifest.h"

namespace tarvex {

struct GuidesState {
    bool loaded = false;  // a read has finished, well or not
    std::optional<GuidesManifest> manifest;
    bool failed = false;
    bool operator==(const GuidesState&) const = default;
};

class GuidesNotifier : public StateNotifier<GuidesState> {
    Q_OBJECT
  public:
    static GuidesNotifier& instance();
    explicit GuidesNotifier(QObject* parent = nullptr);

    // The packaged file: assets/help/manifest.json beside the executable.
    static QString packagedManifestPath();
    // Reads another file in its place (tests).
    void setManifestPath(const QString& path);

    // The first panel reads the manifest; later ones reuse it.
    void ensureLoaded();
    // Reads it again ("Try again").
    void reload();
    // The folder that the manifest's picture paths are relative to.
    QString assetsFolder() const;

  private:
    QString _path;
};

}  // namespace tarvex
