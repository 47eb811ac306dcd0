#pragma once
// The engine's methods by name. Each area registers its handlers in its own file; further areas
// (video, capture, frame encryption, audio controls) register theirs through engine_extensions.h.

#include "tarvex/media/engine/engine_call.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <mutex>
#include <optional>

namespace tarvex::media {

// Runs on the engine thread. Returns the answer; throws EngineFailure to refuse the call. It may
// block on GStreamer promises (webrtcbin answers them on its own threads).
using EngineMethod = std::function<QVariant(EngineCall& call)>;

class MethodTable {
  public:
    // A later registration under the same name replaces the earlier one.
    void add(const QString& name, EngineMethod method);
    std::optional<EngineMethod> find(const QString& name) const;
    bool contains(const QString& name) const;

  private:
    mutable std::mutex _mutex;
    QHash<QString, EngineMethod> _methods;
};

// The built-in areas.
void registerEngineCoreMethods(MethodTable& table);
void registerPeerConnectionMethods(MethodTable& table);
void registerDataChannelMethods(MethodTable& table);
void registerRtpMethods(MethodTable& table);
void registerUserMediaMethods(MethodTable& table);

}  // namespace tarvex::media
