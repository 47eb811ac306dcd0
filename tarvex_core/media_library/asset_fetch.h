#pragma once
// Fetching stored images this core lacks from peers that hold them, by content hash.
//
// The asker sends "asset.request" (wire List<Text> of hashes) to the peer hint first, then to
// the online members of the server named, at most kAskedPerHash peers for one hash. A holder
// answers each hash it has in the ImageStore as "asset.chunk" payloads
// (pair<Text hash, pair<List<u32>{index, count, total bytes}, Bytes>>), the image cut into
// pieces of kChunkBytes so that each fits one payload; an image over kMaxAssetBytes is not sent.
// Payloads are ephemeral: a request that finds nobody is the application's to repeat.
//
// The asker takes chunks only for a hash it asked for and only from a peer it asked, assembles
// them per peer, and stores the image only when the SHA-256 of the bytes is the hash asked for
// and the image decodes within the image limits; then it reports EmoteAssetsReceived with it.
// Anything else is dropped, and another peer's answer may still complete the hash.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvex::corelib {

class Dispatcher;
struct PeerPayload;

class AssetFetch {
  public:
    static constexpr std::size_t kMaxHashesPerCall = 64;
    static constexpr std::size_t kMaxHashesPerRequest = 16;
    static constexpr std::size_t kAskedPerHash = 4;
    static constexpr std::size_t kChunkBytes = 40 * 1024;
    static constexpr std::size_t kMaxAssetBytes = 4 * 1024 * 1024;
    // What one peer may make this holder send in a minute, over all its requests.
    static constexpr std::size_t kMaxAnswerBytes = 8 * 1024 * 1024;
    static constexpr std::chrono::seconds kAnswerWindow{60};
    static constexpr std::size_t kMaxPending = 256;
    static constexpr std::size_t kMaxAssemblies = 8;
    static constexpr std::chrono::milliseconds kPendingFor{120'000};
    // An assembly that got no piece for this long gives its place to a new one.
    static constexpr std::chrono::milliseconds kStalledAfter{5'000};

    // The peers (other than this user) who may hold a server's images and are online now.
    using ServerPeers = std::function<std::vector<std::string>(const std::string& serverId)>;

    static AssetFetch& instance();
    void attachToRouter();
    void setServerPeers(ServerPeers peers);

    // Asks for the images among `hashes` that are not stored here; those already stored are
    // reported as arrived at once. Throws CoreFailure for a text that is not a content hash or
    // for too many hashes, before asking anyone.
    void request(const std::vector<std::string>& hashes, const std::optional<std::string>& serverId,
                 const std::optional<std::string>& peerHint);

  private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        std::set<std::string> asked;
        Clock::time_point since;
    };
    struct Assembly {
        std::uint32_t count = 0;
        std::uint32_t total = 0;
        std::map<std::uint32_t, std::vector<std::uint8_t>> pieces;
        std::size_t received = 0;
        Clock::time_point lastPiece;
    };
    struct Answered {
        Clock::time_point since;
        std::size_t bytes = 0;
    };

    AssetFetch() = default;
    void answer(const PeerPayload& payload);
    void takeChunk(const PeerPayload& payload);
    // Under _mutex: drops requests and assemblies that have waited too long.
    void expire(Clock::time_point now);

    std::mutex _mutex;
    ServerPeers _serverPeers;
    std::map<std::string, Pending> _pending;                              // by hash
    std::map<std::pair<std::string, std::string>, Assembly> _assemblies;  // (hash, peer)
    std::map<std::string, Answered> _answered;                            // by asking peer
};

void registerAssetFetchOperations(Dispatcher& dispatcher);

}  // namespace tarvex::corelib
