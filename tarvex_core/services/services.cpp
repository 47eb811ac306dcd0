#include "services.h"

namespace tarvex::corelib {

void registerServices(Dispatcher& dispatcher) {
    registerProcessOperations(dispatcher);
    registerIdentityOperations(dispatcher);
}

}  // namespace tarvex::corelib
