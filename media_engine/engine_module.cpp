/*
 * Loads the engine's shared library at run time and reaches it through four function pointers
 * looked up by name. open() has to return true before the other methods are used, since they call
 * those pointers unchecked.
 */
#include "tarvex/media/engine_module.h"

#include <dlfcn.h>

namespace tarvex::media {

namespace {

template <typename Function>
bool lookUpEntry(void* library, const char* name, Function& into, QString& error) {
    into = reinterpret_cast<Function>(dlsym(library, name));
    if (!into) error = QStringLiteral("the media engine module has no %1").arg(QLatin1String(name));
    return into != nullptr;
}

}  // namespace

bool EngineModule::open() {
    // Searched as this library's own dependencies are (its run path: the application's folder).
    void* library = dlopen(TARVEX_ENGINE_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        _error = QString::fromLocal8Bit(dlerror());
        return false;
    }
    // The lookups stop at the first missing entry, so the error names that one.
    return lookUpEntry(library, "tarvexEngineInstallExtension", _install, _error) &&
           lookUpEntry(library, "tarvexEnginePreloadCallMedia", _preload, _error) &&
           lookUpEntry(library, "tarvexEngineCreateHost", _create, _error) &&
           lookUpEntry(library, "tarvexEngineDestroyHost", _destroy, _error);
}

void EngineModule::installExtension() const {
    _install();
}

void EngineModule::preloadCallMedia() const {
    _preload();
}

EngineModule::Host EngineModule::makeHost(EngineChannels& channels) const {
    // The deleter carries the module's own destroy function, so a host is released by the library
    // that created it.
    return Host(_create(&channels), HostDeleter{_destroy});
}

}  // namespace tarvex::media
