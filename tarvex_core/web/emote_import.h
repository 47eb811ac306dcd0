#pragma once
// An emote taken from an image on the web: fetched under the same bounds and address checks as a
// link preview's image, then stored as an uploaded emote is.

namespace tarvex::corelib {

class Dispatcher;

void registerEmoteImport(Dispatcher& dispatcher);

}  // namespace tarvex::corelib
