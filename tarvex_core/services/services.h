/*
 * Declares the registration functions through which each group of operations adds its handlers to
 * one Dispatcher, with registerServices as the single entry that calls them all.
 */
#pragma once

namespace tarvex::corelib {

// A forward declaration is enough for references; a file that calls the dispatcher includes
// dispatcher.h itself.
class Dispatcher;

// Registers the handlers of every operation the core serves.
void registerServices(Dispatcher& dispatcher);

// A group declared here takes effect only once registerServices calls it.
void registerProcessOperations(Dispatcher& dispatcher);
void registerStoreOperations(Dispatcher& dispatcher);
void registerIdentityOperations(Dispatcher& dispatcher);
void registerEventOperations(Dispatcher& dispatcher);
void registerServerOperations(Dispatcher& dispatcher);
void registerNodeOperations(Dispatcher& dispatcher);
void registerMessagingOperations(Dispatcher& dispatcher);
void registerMediaLibraryOperations(Dispatcher& dispatcher);
void registerArchiveOperations(Dispatcher& dispatcher);
void registerVaultOperations(Dispatcher& dispatcher);
void registerFileOperations(Dispatcher& dispatcher);
void registerTwitchOperations(Dispatcher& dispatcher);
void registerUpdateOperations(Dispatcher& dispatcher);
void registerShareOperations(Dispatcher& dispatcher);
void registerTurnServerOperations(Dispatcher& dispatcher);

}  // namespace tarvex::corelib
