// The engine as a module the application loads at run time (`tarvex/media/engine_module.h`): the
// application does not link GStreamer's call libraries, ICE, DTLS and their own dependencies, so
// its start does not load them before its first frame.

#include "media_extension.h"
#include "tarvex/media/engine/media_engine_host.h"

#define TARVEX_ENGINE_ENTRY extern "C" __attribute__((visibility("default")))

TARVEX_ENGINE_ENTRY void tarvexEngineInstallExtension() {
    tarvex::media::installMediaExtension();
}

TARVEX_ENGINE_ENTRY void tarvexEnginePreloadCallMedia() {
    tarvex::media::preloadCallMedia();
}

TARVEX_ENGINE_ENTRY void* tarvexEngineCreateHost(tarvex::media::EngineChannels* channels) {
    return new tarvex::media::MediaEngineHost(*channels);
}

TARVEX_ENGINE_ENTRY void tarvexEngineDestroyHost(void* host) {
    delete static_cast<tarvex::media::MediaEngineHost*>(host);
}
