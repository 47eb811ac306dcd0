/*
 * Lists and searches GIFs and stickers in an online catalogue and stores a chosen one in the media
 * library. The setters check their input first and then change the settings under the mutex; a
 * request works on one copy of the settings, so its address, media checks and redirects agree even
 * if they change meanwhile. An API key takes precedence over a proxy: with a key, media is
 * permitted by host name, without one by the proxy's address as a prefix. Hosts turned away are
 * remembered for the caller to read, and forgotten once a new host list covers them.
 */
#include "web/gif_catalogue.h"

#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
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

constexpr const char* kApiBase = "https://api.klipy.com/api/v1/";

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string lowerTerm(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values, which bytes
    // of non-ASCII text are where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string apiBase() {
    return serviceBase(kApiBase, "TARVEX_GIF_API_BASE");
}

bool secureScheme(const std::string& url) {
    return secureServiceAddress(url);
}

// Expects lower case, as setMediaHosts supplies it; an upper-case letter makes the name invalid.
bool validHostName(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    std::size_t start = 0;
    // Running while start equals the size lets a trailing dot show up as an empty label: in
    // "a.com." (size 6) the last label starts at 6, is empty, and the name is refused. For the
    // last label find returns npos, which min turns into the size.
    while (start <= host.size()) {
        const auto end = std::min(host.find('.', start), host.size());
        const auto label = host.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        if (!std::all_of(label.begin(), label.end(),
                         [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }))
            return false;
        start = end + 1;
    }
    return true;
}

// The key becomes part of the request path unescaped (see requestBase), so only characters that
// cannot end or split a path segment are accepted.
bool validApiKey(const std::string& key) {
    return key.size() >= 8 && key.size() <= 128 && std::all_of(key.begin(), key.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '-' || c == '_';
           });
}

std::string escaped(const std::string& text) {
    // The web library reads a length of 0 as "measure the text yourself", which still gives an
    // empty result here because a std::string's data ends in a null byte.
    std::unique_ptr<char, decltype(&curl_free)> out(
        curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), &curl_free);
    if (!out) throw CoreFailure("could not encode the search");
    return out.get();
}

// Ids may arrive as numbers or as text, so 42 and "42" give the same result. Other kinds give an
// empty string, which validItemId refuses for an id and which is kept as a blank title.
std::string text(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    return {};
}

std::uint32_t dimension(const json& value) {
    if (!value.is_number()) return 0;
    const auto n = value.get<double>();
    // The range is tested before the cast because converting a double that does not fit is
    // undefined. 480.7 gives 480, while -5 and 100000 give 0, the same answer as a missing size.
    return n > 0 && n < 100'000 ? static_cast<std::uint32_t>(n) : 0;
}

// One rendition of an item: `file.<size>.<format>` with url, width and height.
const json* rendition(const json& file, std::initializer_list<const char*> sizes,
                      std::initializer_list<const char*> formats) {
    // Size outranks format: with sizes hd, md and formats gif, webp, an hd webp is taken before an
    // md gif. The pointer returned leads into `file`, so it is usable only while that document
    // lives unchanged.
    for (const char* size : sizes) {
        const auto s = file.find(size);
        if (s == file.end() || !s->is_object()) continue;
        for (const char* format : formats) {
            const auto f = s->find(format);
            if (f != s->end() && f->is_object() && f->contains("url") && (*f)["url"].is_string()) return &*f;
        }
    }
    return nullptr;
}

bool validItemId(const std::string& id) {
    return !id.empty() && id.size() <= 100 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
}

std::int64_t catalogueNowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The one instance is created on first use, which the language makes thread-safe, and lives until
// the program ends, so the handlers below can hold a reference to it.
GifCatalogue& GifCatalogue::instance() {
    static GifCatalogue catalogue;
    return catalogue;
}

std::vector<std::string> GifCatalogue::defaultMediaHosts() {
    return {"klipy.com"};
}

std::vector<std::string> GifCatalogue::ratings() {
    return {"g", "pg", "pg-13", "r"};
}

// No value clears the key, which puts the proxy in charge if one is set. A blank value is not a
// way to clear it: it fails the length check and throws, leaving the stored key as it was.
void GifCatalogue::setApiKey(const std::optional<std::string>& key) {
    std::string value;
    if (key) {
        value = trim(*key);
        if (!validApiKey(value))
            throw CoreFailure("not a Klipy API key: it is 8 to 128 letters, digits, \"-\" or \"_\"");
    }
    std::lock_guard lock(_mutex);
    _settings.apiKey = value;
}

void GifCatalogue::setProxyUrl(const std::optional<std::string>& baseUrl) {
    std::string value;
    if (baseUrl) {
        value = trim(*baseUrl);
        if (lowerTerm(value).rfind("https://", 0) != 0)
            throw CoreFailure("the GIF proxy address must begin with https://");
        const auto resolved = resolveWebAddress({}, value);
        // requestBase appends to this address; after a "?" or "#" the appended path would land in
        // the query or the fragment.
        if (!resolved || value.find_first_of("?#") != std::string::npos)
            throw CoreFailure("not a GIF proxy address: " + value);
        // The resolved form is stored because permittedBy compares it, as a prefix, with media
        // addresses resolved the same way.
        value = *resolved;
        // The final slash makes the prefix test stop at a path boundary. Without it a base ending
        // in "/gif" would also permit "/gifs-other", and requestBase would join "api/" onto the
        // last segment.
        if (value.back() != '/') value += '/';
    }
    std::lock_guard lock(_mutex);
    _settings.proxyBase = value;
}

void GifCatalogue::setMediaHosts(const std::vector<std::string>& hostNames) {
    if (hostNames.size() > kMaxMediaHosts)
        throw CoreFailure("too many media hosts (at most " + std::to_string(kMaxMediaHosts) + ")");
    // The new list is built and checked in full before the lock is taken, so one bad name leaves
    // the old list and the blocked hosts untouched. An empty list is valid and brings back the
    // default hosts in permittedBy.
    std::vector<std::string> hosts;
    for (const auto& name : hostNames) {
        const auto host = lowerTerm(trim(name));
        if (!validHostName(host)) throw CoreFailure("not a valid host name: \"" + name + "\"");
        if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
    }
    std::lock_guard lock(_mutex);
    _settings.mediaHosts = std::move(hosts);
    // Hosts the new list covers, by the same rule as permittedBy, stop being reported as blocked.
    // An empty list covers none here, so all the entries stay.
    std::erase_if(_blocked, [&](const std::string& blocked) {
        return std::any_of(
            _settings.mediaHosts.begin(), _settings.mediaHosts.end(), [&](const std::string& h) {
                return blocked == h || (blocked.size() > h.size() && blocked.ends_with("." + h));
            });
    });
}

std::vector<std::string> GifCatalogue::blockedHosts() const {
    std::lock_guard lock(_mutex);
    return {_blocked.begin(), _blocked.end()};
}

// Returns a copy made under the lock, so callers can go on to slow network work without holding
// the mutex.
GifCatalogue::Settings GifCatalogue::settings() const {
    std::lock_guard lock(_mutex);
    return _settings;
}

bool GifCatalogue::permitted(const std::string& url) const {
    return permittedBy(settings(), url);
}

bool GifCatalogue::permittedBy(const Settings& settings, const std::string& url) {
    const auto resolved = resolveWebAddress({}, url);
    if (!resolved || !secureScheme(*resolved)) return false;
    // Without a key everything must come through the proxy, so the media address has to begin with
    // the proxy's base. With neither set, nothing is permitted.
    if (settings.apiKey.empty())
        return !settings.proxyBase.empty() && resolved->rfind(settings.proxyBase, 0) == 0;
    const auto host = hostOf(*resolved);
    // The conditional yields a vector by value, and binding it to a const reference keeps that
    // temporary alive until the function returns.
    const auto& hosts = settings.mediaHosts.empty() ? defaultMediaHosts() : settings.mediaHosts;
    return std::any_of(hosts.begin(), hosts.end(), [&](const std::string& allowed) {
        // The added dot holds the match to whole labels: with klipy.com allowed, static.klipy.com
        // passes and notklipy.com does not.
        return host == allowed || (host.size() > allowed.size() && host.ends_with("." + allowed));
    });
}

std::string GifCatalogue::requestBase(const Settings& settings) {
    // The address returned here contains the key as a path segment, which is why the failure
    // messages in page() name the status and not the address.
    if (!settings.apiKey.empty()) return apiBase() + settings.apiKey + "/";
    if (settings.proxyBase.empty())
        throw CoreFailure("no GIF source is set: enter your own Klipy API key or the address of a GIF proxy");
    return settings.proxyBase + "api/";
}

// Takes the mutex itself, so it must be called without the lock held. When the limit is reached
// further hosts are dropped until setMediaHosts makes room.
void GifCatalogue::noteBlocked(const std::string& url) {
    const auto host = hostOf(url);
    if (host.empty()) return;
    std::lock_guard lock(_mutex);
    if (_blocked.size() < kMaxBlockedHosts) _blocked.insert(host);
}

// An empty query selects the trending list, otherwise the search. Arguments are checked before the
// settings are read or anything is sent, and the query limit counts bytes before escaping.
wire::GifPage GifCatalogue::page(Kind kind, const std::string& query, std::uint32_t page,
                                 const std::string& rating) {
    if (page < 1 || page > kMaxPage)
        throw CoreFailure("no such page: pages run from 1 to " + std::to_string(kMaxPage));
    const auto known = ratings();
    if (std::find(known.begin(), known.end(), rating) == known.end())
        throw CoreFailure("unknown content rating \"" + rating + "\"");
    if (query.size() > kMaxQueryBytes) throw CoreFailure("the search is too long");
    const auto current = settings();
    std::string url = requestBase(current) + (kind == Kind::gifs ? "gifs/" : "stickers/") +
                      (query.empty() ? "trending?" : "search?q=" + escaped(query) + "&") +
                      "page=" + std::to_string(page) + "&per_page=" + std::to_string(kPageSize) +
                      "&rating=" + escaped(rating);
    if (!secureScheme(url)) throw CoreFailure("the GIF catalogue is reached over https only");

    HttpLimits limits;
    limits.maxBytes = 2 * 1024 * 1024;
    limits.accept = "application/json";
    // Error statuses have to come back as a response so that 429 can be told apart from the other
    // failures below.
    limits.returnErrorStatus = true;
    const auto response = httpGet(url, limits, buildAddressPolicy(), "GIF catalogue");
    wire::GifPage result{{}, page, false, 0};
    if (response.status == 429) {
        // Being rate limited is an ordinary result, not a failure: an empty page with the Unix
        // time in seconds until which the catalogue is taken to be busy. In other results that
        // time stays 0.
        result.busyUntil = catalogueNowSeconds() + kBusyForSeconds;
        return result;
    }
    if (response.status >= 400)
        throw CoreFailure("could not reach the GIF catalogue: the server answered " +
                          std::to_string(response.status));

    const json doc = json::parse(response.body.begin(), response.body.end(), nullptr, false);
    if (!doc.is_object() || !doc.contains("data") || !doc["data"].is_object())
        throw CoreFailure("the GIF catalogue sent an answer this version cannot read");
    const json& data = doc["data"];
    std::vector<wire::GifItem> items;
    // The outer object carries the paging flag and the inner array the entries. A missing array
    // gives an empty page, and an unusable entry is skipped without failing the rest.
    if (data.contains("data") && data["data"].is_array()) {
        for (const auto& entry : data["data"]) {
            if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_object()) continue;
            const auto id = text(entry.value("id", json()));
            if (!validItemId(id)) continue;
            const json& file = entry["file"];
            // The three lookups may land on the same rendition: an item with only an md gif uses
            // it as full, small and still picture. An item for which one of them finds nothing is
            // left out.
            const json* full = rendition(file, {"hd", "md"}, {"gif", "webp"});
            const json* small = rendition(file, {"sm", "xs", "md"}, {"gif", "webp"});
            const json* still = rendition(file, {"sm", "xs", "md"}, {"jpg", "png", "webp", "gif"});
            if (!full || !small || !still) continue;
            wire::GifItem item{id,
                               dimension(full->value("width", json())),
                               dimension(full->value("height", json())),
                               text(entry.value("title", json())),
                               (*still)["url"].get<std::string>(),
                               (*small)["url"].get<std::string>(),
                               (*full)["url"].get<std::string>()};
            // Addresses the core would not load are not offered.
            if (!permittedBy(current, item.stillUrl) || !permittedBy(current, item.smallUrl) ||
                !permittedBy(current, item.fullUrl)) {
                noteBlocked(item.fullUrl);
                continue;
            }
            items.push_back(std::move(item));
        }
    }
    result.items = wire::List<wire::GifItem>(std::move(items));
    // On the last permitted page this is false even if the catalogue has more, since page() would
    // refuse the next number.
    result.hasMore = data.value("has_next", false) && page < kMaxPage;
    return result;
}

// The address comes back from the caller, so it is checked again here rather than taken as one
// that page() offered; the settings may also have changed since then.
wire::StoredGif GifCatalogue::fetchAndStore(Kind kind, const std::string& itemId,
                                            const std::optional<std::string>& fullUrl) {
    if (!validItemId(itemId)) throw CoreFailure("not a catalogue item id: \"" + itemId + "\"");
    if (!fullUrl || fullUrl->empty()) throw CoreFailure("the item's media address is missing");
    const auto current = settings();
    (void)requestBase(current);  // fails with the reason when no source is set
    if (!permittedBy(current, *fullUrl)) {
        noteBlocked(*fullUrl);
        throw CoreFailure("media from " + hostOf(*fullUrl) +
                          " is not allowed: add it to the GIF media hosts");
    }
    HttpLimits limits;
    limits.maxBytes = ImageLimits{}.maxInputBytes;
    limits.accept = "image/gif,image/webp,image/png,image/*;q=0.8";
    // A redirect must not lead the fetch away from the allowed hosts.
    limits.redirectAllowed = [this, &current](const std::string& url) {
        // Judged with the settings copied at the start of this call, so a change during the
        // download does not affect it. A refused redirect target is noted too, which lets the user
        // find out which host to add.
        if (permittedBy(current, url)) return true;
        noteBlocked(url);
        return false;
    };
    const auto response = httpGet(*fullUrl, limits, buildAddressPolicy(), "image");
    // The kind matters only here, where it picks the side limit handed to the media library.
    const auto image = MediaLibrary::processAndStore(
        response.body, kind == Kind::gifs ? kGifSide : MediaLimits::kStickerSide);
    return {image.hash, image.width, image.height, image.animated};
}

void registerGifCatalogue(Dispatcher& dispatcher) {
    auto& catalogue = GifCatalogue::instance();
    // The handlers copy this helper because they outlive this function; a reference to it would
    // dangle after registration.
    const auto list = [](std::vector<std::string> items) {
        return wire::List<std::string>(std::move(items));
    };
    dispatcher.serve<ops::DefaultGifMediaHosts>(
        [list](const ops::DefaultGifMediaHosts::Args&) { return list(GifCatalogue::defaultMediaHosts()); });
    dispatcher.serve<ops::GifRatings>(
        [list](const ops::GifRatings::Args&) { return list(GifCatalogue::ratings()); });
    dispatcher.serve<ops::GifBlockedMediaHosts>([&catalogue, list](const ops::GifBlockedMediaHosts::Args&) {
        return list(catalogue.blockedHosts());
    });
    dispatcher.serve<ops::GifMediaUrlsPermitted>([&catalogue](const ops::GifMediaUrlsPermitted::Args& a) {
        // One answer for each address, in the order given, so the caller can match them by
        // position.
        std::vector<bool> answers;
        for (const auto& url : a.urls) answers.push_back(catalogue.permitted(url));
        return wire::List<bool>(std::move(answers));
    });
    dispatcher.serve<ops::SetGifApiKey>([&catalogue](const ops::SetGifApiKey::Args& a) {
        catalogue.setApiKey(a.apiKey);
        return wire::Unit{};
    });
    dispatcher.serve<ops::SetGifProxyUrl>([&catalogue](const ops::SetGifProxyUrl::Args& a) {
        catalogue.setProxyUrl(a.baseUrl);
        return wire::Unit{};
    });
    dispatcher.serve<ops::SetGifMediaHosts>([&catalogue](const ops::SetGifMediaHosts::Args& a) {
        catalogue.setMediaHosts({a.hostNames.begin(), a.hostNames.end()});
        return wire::Unit{};
    });

    using Kind = GifCatalogue::Kind;
    dispatcher.serve<ops::GifSearch>([&catalogue](const ops::GifSearch::Args& a) {
        // A blank search has to be refused here, because page() would take the empty query as a
        // request for the trending list.
        if (trim(a.query).empty()) throw CoreFailure("the search is empty");
        return catalogue.page(Kind::gifs, trim(a.query), a.page, a.rating);
    });
    dispatcher.serve<ops::GifTrending>([&catalogue](const ops::GifTrending::Args& a) {
        // The empty braces are the empty query that makes page() ask for the trending list.
        return catalogue.page(Kind::gifs, {}, a.page, a.rating);
    });
    dispatcher.serve<ops::StickerSearch>([&catalogue](const ops::StickerSearch::Args& a) {
        if (trim(a.query).empty()) throw CoreFailure("the search is empty");
        return catalogue.page(Kind::stickers, trim(a.query), a.page, a.rating);
    });
    dispatcher.serve<ops::StickerTrending>([&catalogue](const ops::StickerTrending::Args& a) {
        return catalogue.page(Kind::stickers, {}, a.page, a.rating);
    });
    dispatcher.serve<ops::GifFetchAndStore>([&catalogue](const ops::GifFetchAndStore::Args& a) {
        return catalogue.fetchAndStore(Kind::gifs, a.itemId, a.fullUrl);
    });
    dispatcher.serve<ops::StickerFetchAndStore>([&catalogue](const ops::StickerFetchAndStore::Args& a) {
        return catalogue.fetchAndStore(Kind::stickers, a.itemId, a.fullUrl);
    });
}

}  // namespace tarvex::corelib
