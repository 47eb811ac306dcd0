#pragma once
// The outside GIF and sticker catalogue (Klipy). With an API key of the user's own the core asks
// the catalogue directly and loads media only over https from the allowed media hosts (a host
// also allows its subdomains); without one it goes through a GIF proxy the user names, which
// answers the same requests without a key and serves media under its own base address. No key
// and no proxy are built in: until the user names one of them, catalogue calls fail with a text
// that says so. The settings live in memory; the application hands them over at every start.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tarvex/wire/records.h"

namespace tarvex::corelib {

class Dispatcher;

class GifCatalogue {
  public:
    enum class Kind { gifs, stickers };

    static constexpr std::uint32_t kPageSize = 24;
    static constexpr std::uint32_t kMaxPage = 50;
    static constexpr std::size_t kMaxQueryBytes = 200;
    static constexpr std::size_t kMaxBlockedHosts = 32;
    static constexpr std::size_t kMaxMediaHosts = 32;
    // Stored GIFs fit this square; catalogue stickers are fitted like uploaded ones.
    static constexpr std::uint32_t kGifSide = 480;
    // How long a rate-limited catalogue is left alone when it does not say.
    static constexpr std::int64_t kBusyForSeconds = 30;

    static GifCatalogue& instance();

    static std::vector<std::string> defaultMediaHosts();
    static std::vector<std::string> ratings();

    // Each throws CoreFailure and keeps the previous setting when the value is refused.
    void setApiKey(const std::optional<std::string>& key);
    void setProxyUrl(const std::optional<std::string>& baseUrl);
    void setMediaHosts(const std::vector<std::string>& hostNames);

    std::vector<std::string> blockedHosts() const;
    bool permitted(const std::string& url) const;

    // An empty query is the trending list.
    wire::GifPage page(Kind kind, const std::string& query, std::uint32_t page, const std::string& rating);
    wire::StoredGif fetchAndStore(Kind kind, const std::string& itemId,
                                  const std::optional<std::string>& fullUrl);

  private:
    struct Settings {
        std::string apiKey;
        std::string proxyBase;
        std::vector<std::string> mediaHosts;
    };

    GifCatalogue() = default;
    Settings settings() const;
    static bool permittedBy(const Settings& settings, const std::string& url);
    // The first part of every request's address: the catalogue's API with the key, or the proxy.
    static std::string requestBase(const Settings& settings);
    void noteBlocked(const std::string& url);

    mutable std::mutex _mutex;
    Settings _settings;
    std::set<std::string> _blocked;
};

void registerGifCatalogue(Dispatcher& dispatcher);

}  // namespace tarvex::corelib
