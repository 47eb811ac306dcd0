#include "web/link_preview_fetch.h"

#include <algorithm>

#include "base64.h"
#include "core_failure.h"
#include "dispatcher.h"
#include "media_library/image_codec.h"
#include "store/store_registry.h"
#include "web/http_fetch.h"
#include "web/page_metadata.h"

namespace tarvex::corelib {

namespace {

constexpr std::size_t kPageBytes = 1024 * 1024;
constexpr std::size_t kImageBytes = 5 * 1024 * 1024;
constexpr std::size_t kAddressBytes = 2048;
// Enough for the large card (at most 400 px wide) while the record stays small.
constexpr std::uint32_t kThumbnailSide = 320;
constexpr int kThumbnailQuality = 80;
constexpr const char* kEmbedProxySetting = "node_embed_proxy_url";

bool isHtml(const std::string& mediaType) {
    return mediaType == "text/html" || mediaType == "application/xhtml+xml";
}

bool opaque(const DecodedImage& image) {
    const auto& rgba = image.frames.front().rgba;
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 0xff) return false;
    return true;
}

// The page's image as a thumbnail; a missing, unreachable or undecodable image only leaves the
// card without a picture.
void addThumbnail(wire::LinkPreviewRef& preview, const std::string& imageUrl, AddressPolicy policy,
                  const std::string& proxy) {
    try {
        HttpLimits limits;
        limits.proxy = proxy;
        limits.maxBytes = kImageBytes;
        limits.accept = "image/png,image/jpeg,image/gif,image/webp,image/*;q=0.8";
        const HttpResponse response = httpGet(imageUrl, limits, policy, "image");
        ImageLimits imageLimits;
        imageLimits.maxInputBytes = kImageBytes;
        imageLimits.maxSourceSide = 8192;
        imageLimits.maxSourcePixels = 40'000'000;
        imageLimits.fitSide = kThumbnailSide;
        imageLimits.firstFrameOnly = true;
        const DecodedImage image = decodeImage(response.body, imageLimits);
        // Photos stay small as JPEG; PNG keeps the transparency of logos and icons.
        const auto bytes = opaque(image) ? encodeJpeg(image, kThumbnailQuality) : encodePng(image);
        preview.thumbnailBase64 = base64Of(bytes);
        preview.imageWidth = image.width;
        preview.imageHeight = image.height;
    } catch (const CoreFailure&) {
    }
}

// The embed proxy the user saved (see setEmbedProxyUrl); none while no store is open.
std::string embedProxy() {
    try {
        return StoreRegistry::instance().settings()->load(kEmbedProxySetting).value_or("");
    } catch (const CoreFailure&) {
        return {};
    }
}

}  // namespace

wire::LinkPreviewRef fetchLinkPreview(const std::string& url, AddressPolicy policy,
                                      const std::string& proxy) {
    const std::string address = cleanText(url, kAddressBytes);
    if (address.empty()) throw CoreFailure("no web address to preview");

    HttpLimits limits;
    limits.maxBytes = kPageBytes;
    limits.accept = "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5";
    limits.proxy = proxy;
    const HttpResponse page = httpGet(address, limits, policy, "page");
    if (!isHtml(page.mediaType))
        throw CoreFailure(
            "not a web page: the address serves " +
            (page.mediaType.empty() ? std::string("content of no named type") : page.mediaType));

    const PageMetadata meta = parsePageMetadata(page.body, page.charset);
    if (meta.title.empty() && meta.description.empty() && meta.imageUrl.empty())
        throw CoreFailure("no preview data: the page has no title, description or image");

    wire::LinkPreviewRef preview;
    preview.url = address;
    preview.title = meta.title;
    preview.description = meta.description;
    preview.domain = hostOf(page.finalUrl);
    preview.siteName = meta.siteName;
    if (!meta.imageUrl.empty())
        if (const auto imageUrl = resolveWebAddress(page.finalUrl, meta.imageUrl))
            addThumbnail(preview, *imageUrl, policy, proxy);
    if (!meta.videoUrl.empty()) {
        if (const auto videoUrl = resolveWebAddress(page.finalUrl, meta.videoUrl)) {
            preview.videoUrl = *videoUrl;
            preview.videoWidth = meta.videoWidth;
            preview.videoHeight = meta.videoHeight;
        }
    }
    // The large card is the one that shows a wide picture and plays a video: taken when the page
    // asks for a large image card, or carries a video and a picture for its poster.
    if (preview.thumbnailBase64 &&
        (meta.cardKind == "summary_large_image" || meta.cardKind == "player" || preview.videoUrl))
        preview.cardStyle = "large";
    return preview;
}

void registerLinkPreviewOperations(Dispatcher& dispatcher) {
    dispatcher.serve<wire::ops::FetchLinkPreview>([](const wire::ops::FetchLinkPreview::Args& a) {
        return fetchLinkPreview(a.url, buildAddressPolicy(), embedProxy());
    });
}

}  // namespace tarvex::corelib
