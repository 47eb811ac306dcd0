#pragma once
// Listens to the engine's global events for its log lines; the application does not show them.

#include "tarvex/media/engine_channels.h"

#include <QString>

namespace tarvex::media {

class NativeLogsListener {
  public:
    static NativeLogsListener& instance();

    const QString& severity() const { return _severity; }

  private:
    NativeLogsListener();

    QString _severity = QStringLiteral("none");
    EventSubscription _subscription;
};

}  // namespace tarvex::media
