#pragma once
// Builds the preview card of a web address found in a message: fetches the page, reads what it
// says about itself and shrinks its image into a small thumbnail carried inside the record.

#include <string>

#include "tarvex/wire/records.h"
#include "web/address_filter.h"

namespace tarvex::corelib {

class Dispatcher;

// Directly, or through `proxy` (the embed proxy the user named) when it is not empty. Throws
// CoreFailure with a text for the user when no preview can be made.
wire::LinkPreviewRef fetchLinkPreview(const std::string& url, AddressPolicy policy,
                                      const std::string& proxy = {});

void registerLinkPreviewOperations(Dispatcher& dispatcher);

}  // namespace tarvex::corelib
