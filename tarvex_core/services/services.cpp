#include "services.h"

namespace tarvex::corelib {

void registerServices(Dispatcher& dispatcher) {
    registerEventOperations(dispatcher);
    registerProcessOperations(dispatcher);
    registerStoreOperations(dispatcher);
    registerIdentityOperations(dispatcher);
    registerNodeOperations(dispatcher);
}

}  // namespace tarvex::corelib
