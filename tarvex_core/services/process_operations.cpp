// The core's own initialisation and the process-level operations.

#include "../dispatcher.h"
#include "services.h"

#ifndef TARVEX_VERSION
#define TARVEX_VERSION "0.0.0"
#endif

namespace tarvex::corelib {

namespace ops = wire::ops;

void registerProcessOperations(Dispatcher& dispatcher) {
    // Idempotent: several bridges of one test process share the loaded library.
    dispatcher.serve<ops::InitApp>([](const ops::InitApp::Args&) { return wire::Unit{}; });
    dispatcher.serve<ops::GetCurrentVersion>(
        [](const ops::GetCurrentVersion::Args&) { return std::string(TARVEX_VERSION); });
}

}  // namespace tarvex::corelib
