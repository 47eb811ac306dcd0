/*
 * Keeps a process-wide extension list and its mutex as function-local statics, built on first use,
 * so even static initialisers can register.
 */
#include "tarvex/media/engine/engine_extensions.h"

#include <mutex>
#include <vector>

namespace tarvex::media {

std::mutex& engineExtensionsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Takes no lock itself: hold engineExtensionsMutex() while using the reference.
std::vector<EngineExtension>& engineExtensions() {
    static std::vector<EngineExtension> extensions;
    return extensions;
}

bool addEngineExtension(EngineExtension extension) {
    std::lock_guard lock(engineExtensionsMutex());
    engineExtensions().push_back(std::move(extension));
    return true;
}

}  // namespace tarvex::media
