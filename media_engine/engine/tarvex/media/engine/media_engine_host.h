#pragma once
// The native media engine attached to one EngineChannels object: it takes the channel's named
// calls, runs them in order on a GLib main context thread of its own (GStreamer's webrtcbin does
// its work on its own threads and reports through signals), answers each call on the channels'
// thread in the order the calls came, and posts the objects' events to their channels.

#include "tarvex/media/engine/engine_hooks.h"
#include "tarvex/media/engine/engine_options.h"
#include "tarvex/media/engine/method_table.h"
#include "tarvex/media/engine_channels.h"

#include <QString>
#include <QVariantMap>

#include <memory>

namespace tarvex::media {

class EngineObjects;
class EngineWorker;

class MediaEngineHost {
  public:
    // Attaches to the channels (at most one host per channels object); the channels must outlive
    // the host.
    explicit MediaEngineHost(EngineChannels& channels);
    ~MediaEngineHost();
    MediaEngineHost(const MediaEngineHost&) = delete;
    MediaEngineHost& operator=(const MediaEngineHost&) = delete;

    MethodTable& methods() { return _methods; }
    EngineHooks& hooks() { return _hooks; }
    const EngineHooks& hooks() const { return _hooks; }
    EngineObjects& objects() { return *_objects; }

    // Read and written on the engine thread only.
    const EngineOptions& options() const { return _options; }
    void setOptions(EngineOptions options) { _options = std::move(options); }

    // Callable from any thread.
    void postEvent(const QString& channelName, QVariantMap event);
    bool hasListeners(const QString& channelName) const;

    // Runs work on the engine thread, after the calls already queued.
    void runOnEngineThread(std::function<void()> work);

  private:
    QCoro::Task<QVariant> handle(QString method, QVariant arguments);

    EngineChannels& _channels;
    MethodTable _methods;
    EngineHooks _hooks;
    EngineOptions _options;
    std::unique_ptr<EngineObjects> _objects;
    std::unique_ptr<EngineWorker> _worker;
};

}  // namespace tarvex::media
