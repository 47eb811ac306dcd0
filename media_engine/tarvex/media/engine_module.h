#pragma once
// The native media engine, loaded at run time: the process links only the channels, so that
// GStreamer's call libraries (webrtcbin, ICE, DTLS, RTP) and what they pull in are loaded when the
// engine starts, after the first window is on the screen, and not by the program's own start.

#include "tarvex/media/engine_channels.h"

#include <QString>

#include <memory>

namespace tarvex::media {

class EngineModule {
  public:
    struct HostDeleter {
        void (*destroy)(void*) = nullptr;
        void operator()(void* host) const {
            if (host && destroy) destroy(host);
        }
    };
    // An engine host attached to channels; destroying it detaches the engine.
    using Host = std::unique_ptr<void, HostDeleter>;

    // Opens the engine's module (beside the application's own libraries); false, with `error()`
    // saying why, where it cannot be loaded. The module stays loaded for the life of the process.
    bool open();
    const QString& error() const { return _error; }

    // Each callable from any thread once open. Installs the media methods (before the first host).
    void installExtension() const;
    // Loads what the first call would otherwise wait for (a few hundred milliseconds on a first run).
    void preloadCallMedia() const;
    // A host on `channels`, made on the channels' thread.
    Host makeHost(EngineChannels& channels) const;

  private:
    void (*_install)() = nullptr;
    void (*_preload)() = nullptr;
    void* (*_create)(EngineChannels*) = nullptr;
    void (*_destroy)(void*) = nullptr;
    QString _error;
};

}  // namespace tarvex::media
