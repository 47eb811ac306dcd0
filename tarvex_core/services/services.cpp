#include "services.h"

namespace tarvex::corelib {

void registerServices(Dispatcher& dispatcher) {
    registerEventOperations(dispatcher);
    registerProcessOperations(dispatcher);
    registerStoreOperations(dispatcher);
    registerIdentityOperations(dispatcher);
    registerMediaLibraryOperations(dispatcher);
    registerArchiveOperations(dispatcher);
}

}  // namespace tarvex::corelib
