#pragma once
// The output routes of a call (earpiece, speaker, headset) and the active one, for the phone call
// screen's route picker. The desktop has no route source, so the list stays empty and no route is
// active; that screen then shows the loudspeaker.

#include <QList>
#include <QString>

#include <optional>

#include "app/providers/base/state_holder.h"

namespace tarvex {

struct AudioRoute {
    QString id;
    QString label;
    bool operator==(const AudioRoute&) const = default;
};

struct AudioRouteState {
    QList<AudioRoute> routes;
    std::optional<AudioRoute> active;

    bool hasExternalRoute() const { return !routes.isEmpty(); }
    const std::optional<AudioRoute>& activeRoute() const { return active; }
    bool operator==(const AudioRouteState&) const = default;
};

class AudioRouteNotifier : public StateNotifier<AudioRouteState> {
  public:
    explicit AudioRouteNotifier(QObject* parent = nullptr) : StateNotifier<AudioRouteState>({}, parent) {}
    // Looks for routes again; this system has no route source, so nothing changes.
    void refresh() {}
};

}  // namespace tarvex
