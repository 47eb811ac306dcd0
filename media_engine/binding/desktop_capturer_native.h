#pragma once
// The engine's capturable screens and windows, kept current by its source events.

#include "binding/desktop_capturer_source_native.h"
#include "tarvex/media/engine_channels.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>

#include <vector>

namespace tarvex::media {

class DesktopCapturerNative {
  public:
    static DesktopCapturerNative& instance();

    // Empties the table, then lists screens and windows afresh (new objects, engine order).
    QCoro::Task<QList<DesktopCapturerSourcePtr>> getSources();
    // Asks the engine to refresh; what changed arrives as source events.
    QCoro::Task<bool> updateSources();

    QList<DesktopCapturerSourcePtr> sources() const;

  private:
    DesktopCapturerNative();
    void handleEnvelope(const QVariantMap& envelope);
    DesktopCapturerSourcePtr find(const QString& id) const;
    void enter(DesktopCapturerSourcePtr source, bool replace);

    std::vector<DesktopCapturerSourcePtr> _table;  // insertion order, one entry per id
    EventSubscription _globalEvents;
};

class DesktopCaptureSupport {
  public:
    // Sources the desktop portal picks have ids of their own; they need no listing before capture.
    static bool isPortalSourceId(const QString& id) {
        return id.startsWith(QLatin1String("wayland-portal:"));
    }
};

}  // namespace tarvex::media
