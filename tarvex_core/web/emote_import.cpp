/*
 * Serves three operations: importing an emote picture from a given address, listing the
 * catalogue's global emotes and searching the catalogue. The two listings fetch JSON through
 * catalogueJson, and emotesOf turns each list of entries into wire records, dropping entries that
 * lack a usable id, name or picture. The import does not consult the catalogue: it downloads the
 * address it is given under the address policy and passes the bytes to the media library. Nothing
 * is kept here between calls.
 */
#include "web/emote_import.h"

#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include <memory>

#include "core_failure.h"
#include "dispatcher.h"
#include "media_library/image_codec.h"
#include "media_library/media_library.h"
#include "web/http_fetch.h"

namespace tarvex::corelib {

namespace ops = wire::ops;
using nlohmann::json;

namespace {

constexpr const char* kCatalogueBase = "https://api.frankerfacez.com/v1/";
constexpr std::size_t kMaxQueryBytes = 100;
constexpr std::size_t kMaxEmotes = 200;

// The largest picture the catalogue offers of an emote, made absolute.
std::string imageUrlOf(const json& emote) {
    // Animated pictures outrank static ones whatever their size: an emote with "animated" at scale
    // 1 and "urls" at scale 4 gives the animated one. Within a key the larger scale wins.
    for (const char* key : {"animated", "urls"}) {
        const auto urls = emote.find(key);
        if (urls == emote.end() || !urls->is_object()) continue;
        for (const char* scale : {"4", "2", "1"}) {
            const auto url = urls->find(scale);
            if (url == urls->end() || !url->is_string()) continue;
            std::string text = url->get<std::string>();
            // A scheme-relative address gets https in front. One with any other scheme fails the
            // next test, and the search moves on to the next smaller scale.
            if (text.rfind("//", 0) == 0) text = "https:" + text;
            if (text.rfind("https://", 0) == 0) return text;
        }
    }
    return {};
}

std::vector<wire::FfzEmote> emotesOf(const json& list) {
    std::vector<wire::FfzEmote> out;
    if (!list.is_array()) return out;
    for (const auto& e : list) {
        // The cap counts accepted emotes, so skipped entries do not use it up.
        if (out.size() >= kMaxEmotes) break;
        if (!e.is_object() || !e.contains("id") || !e["id"].is_number_integer() || !e.contains("name") ||
            !e["name"].is_string())
            continue;
        const auto url = imageUrlOf(e);
        if (url.empty()) continue;
        std::string owner;
        if (const auto o = e.find("owner"); o != e.end() && o->is_object()) {
            owner = o->value("display_name", std::string());
            if (owner.empty()) owner = o->value("name", std::string());
        }
        const bool animated = e.contains("animated") && e["animated"].is_object();
        const std::int64_t usage = e.value("usage_count", std::int64_t{0});
        out.push_back(
            {e["id"].get<std::int64_t>(), e["name"].get<std::string>(), owner, animated, url, usage});
    }
    return out;
}

json catalogueJson(const std::string& path) {
    const auto url = serviceBase(kCatalogueBase, "TARVEX_FFZ_API_BASE") + path;
    if (!secureServiceAddress(url)) throw CoreFailure("the emote catalogue is reached over https only");
    HttpLimits limits;
    limits.maxBytes = 4 * 1024 * 1024;
    limits.accept = "application/json";
    const auto response = httpGet(url, limits, buildAddressPolicy(), "emote catalogue");
    // The last argument makes malformed text return a discarded value instead of throwing. That
    // value is not an object, so it ends in the same message as an answer of the wrong shape.
    json doc = json::parse(response.body.begin(), response.body.end(), nullptr, false);
    if (!doc.is_object()) throw CoreFailure("the emote catalogue sent an answer this version cannot read");
    return doc;
}

}  // namespace

void registerEmoteImport(Dispatcher& dispatcher) {
    dispatcher.serve<ops::FfzImportEmote>([](const ops::FfzImportEmote::Args& a) {
        HttpLimits limits;
        limits.maxBytes = ImageLimits{}.maxInputBytes;
        limits.accept = "image/png,image/gif,image/webp,image/*;q=0.8";
        const auto response = httpGet(a.imageUrl, limits, buildAddressPolicy(), "image");
        const auto image = MediaLibrary::processAndStore(response.body, MediaLimits::kEmoteSide);
        return wire::ProcessedEmote{image.hash, image.animated};
    });
    // The global emotes: those of the catalogue's default sets.
    dispatcher.serve<ops::FfzGlobal>([](const ops::FfzGlobal::Args&) {
        const auto doc = catalogueJson("set/global");
        std::vector<wire::FfzEmote> out;
        const auto sets = doc.find("sets");
        const auto defaults = doc.find("default_sets");
        if (sets != doc.end() && sets->is_object() && defaults != doc.end() && defaults->is_array()) {
            for (const auto& id : *defaults) {
                if (!id.is_number_integer()) continue;
                // The default sets are listed as numbers while the sets are keyed by text, so id 3
                // is looked up as "3".
                const auto set = sets->find(std::to_string(id.get<std::int64_t>()));
                if (set == sets->end() || !set->is_object()) continue;
                for (auto& emote : emotesOf(set->value("emoticons", json::array()))) {
                    // emotesOf caps each set and this caps the total: after a set of 150, a set of
                    // 100 adds only its first 50.
                    if (out.size() < kMaxEmotes) out.push_back(std::move(emote));
                }
            }
        }
        return wire::List<wire::FfzEmote>(std::move(out));
    });
    dispatcher.serve<ops::FfzSearch>([](const ops::FfzSearch::Args& a) {
        const auto first = a.query.find_first_not_of(" \t");
        if (first == std::string::npos) throw CoreFailure("the search is empty");
        // A non-blank character exists at this point, so the second search cannot fail and the
        // length is at least 1: "  cat " gives first 2 and last 4, hence 3 characters.
        const auto query = a.query.substr(first, a.query.find_last_not_of(" \t") - first + 1);
        if (query.size() > kMaxQueryBytes) throw CoreFailure("the search is too long");
        // The escaped text is allocated by the web library and must be released with curl_free.
        // Escaping can triple the length, so the limit above applies to the text as typed.
        std::unique_ptr<char, decltype(&curl_free)> escaped(
            curl_easy_escape(nullptr, query.data(), static_cast<int>(query.size())), &curl_free);
        if (!escaped) throw CoreFailure("could not encode the search");
        const auto doc =
            catalogueJson("emotes?q=" + std::string(escaped.get()) + "&sort=count-desc&per_page=50");
        return wire::List<wire::FfzEmote>(emotesOf(doc.value("emoticons", json::array())));
    });
}

}  // namespace tarvex::corelib
