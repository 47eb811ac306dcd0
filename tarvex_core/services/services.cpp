#include "services.h"

namespace tarvex::corelib {

void registerServices(Dispatcher& dispatcher) { registerProcessOperations(dispatcher); }

}  // namespace tarvex::corelib
