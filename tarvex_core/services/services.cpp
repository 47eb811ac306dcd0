#include "services.h"

namespace tarvex::corelib {

void registerServices(Dispatcher& dispatcher) {
    registerProcessOperations(dispatcher);
    registerStoreOperations(dispatcher);
}

}  // namespace tarvex::corelib
