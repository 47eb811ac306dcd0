#include "web/emote_import.h"

#include "dispatcher.h"
#include "media_library/image_codec.h"
#include "media_library/media_library.h"
#include "web/http_fetch.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

void registerEmoteImport(Dispatcher& dispatcher) {
    dispatcher.serve<ops::FfzImportEmote>([](const ops::FfzImportEmote::Args& a) {
        HttpLimits limits;
        limits.maxBytes = ImageLimits{}.maxInputBytes;
        limits.accept = "image/png,image/gif,image/webp,image/*;q=0.8";
        const auto response = httpGet(a.imageUrl, limits, buildAddressPolicy(), "image");
        const auto image = MediaLibrary::processAndStore(response.body, MediaLimits::kEmoteSide);
        return wire::ProcessedEmote{image.hash, image.animated};
    });
}

}  // namespace tarvex::corelib
