#include "services.h"

namespace tarvex::corelib {

void registerServices(Dispatcher& dispatcher) {
    registerEventOperations(dispatcher);
    registerProcessOperations(dispatcher);
    registerStoreOperations(dispatcher);
    registerIdentityOperations(dispatcher);
    registerServerOperations(dispatcher);
    registerNodeOperations(dispatcher);
    registerMessagingOperations(dispatcher);
}

}  // namespace tarvex::corelib
