#pragma once
// Content shares (docs/core_shares.md): large files offered to the peers that hold their link.
//
// A seeder announces a hash of the share's root hash on the DHT; a downloader looks it up, asks
// each seeder through the signed peer channel ("share.ask", with a proof of the share's access
// token), gets a ticket and the seeder's stream addresses back ("share.offer"), and fetches the
// sealed manifest and the encrypted chunks over a direct stream (share_channel.h), verifying
// every chunk against the hash tree before it is written. What is verified is recorded, so a
// download goes on from there after a restart. The share list lives sealed in the data folder.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shares/share_channel.h"
#include "shares/share_format.h"
#include "tarvex/wire/records.h"

namespace tarvex::corelib {

struct PeerPayload;

namespace shares {

inline constexpr char kAskKind[] = "share.ask";
inline constexpr char kOfferKind[] = "share.offer";
inline constexpr char kDeniedKind[] = "share.denied";

// The texts the application reacts to.
inline constexpr char kCancelled[] = "Cancelled";
inline constexpr char kNoSeeders[] = "No seeders found";
inline constexpr char kWrongKey[] = "the share key does not open this share";

struct ShareRecord {
    std::string root;  // hex
    Key key{};
    std::string fileName;
    std::uint64_t size = 0;
    std::uint32_t chunks = 0;
    std::string status;  // "completed", "downloading", "opened", "failed"
    bool seeding = false;
    std::optional<std::string> diskPath;
    std::uint64_t bytesUploaded = 0;
    std::int64_t createdAt = 0;
    std::optional<std::string> serverId;
    std::optional<std::string> context;
    Bytes manifest;          // sealed, once known
    std::vector<bool> have;  // verified chunks of a download
    std::string destinationFolder;
    bool wantDownload = false;
    std::string error;
};

class ShareService {
  public:
    static ShareService& instance();

    void attachToRouter();
    void nodeStarted();
    void nodeStopped();

    void createFromFile(const std::string& path);
    wire::ShareLinkInfo decodeLink(const std::string& link) const;
    void openLink(const std::string& link);
    void startDownload(const std::string& root, const std::string& folder, const std::string& link);
    void startFromRef(const std::string& root, const std::string& keyHex,
                      const std::optional<std::string>& serverId, const std::optional<std::string>& context);
    void cancel(const std::string& root);
    void remove(const std::string& root, bool deleteFile);
    void setSeeding(const std::string& root, bool seeding);
    std::string keepAndSeed(const std::string& root);
    void publishList();

    void handle(const PeerPayload& payload);

    // Bounds on what one peer can make this node hold or do.
    static constexpr std::size_t kMaxTickets = 256;
    static constexpr std::int64_t kTicketLifetimeMs = 60'000;
    static constexpr std::size_t kMaxServing = 32;
    static constexpr std::size_t kMaxSeedersAsked = 16;
    static constexpr std::size_t kMaxAddresses = 8;

  private:
    ShareService() = default;
    struct Download;
    struct Offer {
        std::string device;
        Ticket ticket{};
        std::vector<std::string> addresses;
    };
    struct TicketGrant {
        std::string root;
        std::string device;
        std::int64_t expiresMs = 0;
    };
    struct Serving {
        std::thread thread;
        int fd = -1;
        std::atomic<bool> done{false};
    };

    void ensureLoaded();
    void save();
    ShareRecord& recordOf(const std::string& root);
    wire::ShareEntry entryOf(const ShareRecord& r) const;
    void announce(const ShareRecord& r, bool on);
    void startWorker(const std::string& root);
    void stopWorker(const std::string& root);
    void runDownload(std::shared_ptr<Download> d);
    bool fetch(std::shared_ptr<Download> d, std::vector<Offer> offers);
    std::vector<Offer> findSeeders(const std::shared_ptr<Download>& d, bool& denied);
    void complete(const std::shared_ptr<Download>& d);
    void fail(const std::string& root, const std::string& error, const Download* by = nullptr);
    void finishWorker(const std::shared_ptr<Download>& d);
    void openListener();
    void closeListener();
    void acceptLoop();
    void serve(int fd, Serving* self);
    void reapServing();
    void publishSeeding(const std::string& root);
    std::vector<std::string> ownAddresses() const;

    void onAsk(const PeerPayload& p);
    void onOffer(const PeerPayload& p, bool denied);

    mutable std::mutex _mutex;
    bool _loaded = false;
    std::map<std::string, ShareRecord> _records;
    std::map<std::string, Manifest> _opened;  // manifests of complete shares, for serving
    std::map<std::string, std::shared_ptr<Download>> _downloads;
    std::map<Ticket, TicketGrant> _tickets;
    std::map<std::string, std::size_t> _leechers;  // serving connections per root

    int _listenFd = -1;
    std::uint16_t _listenPort = 0;
    std::string _bindAddress;
    std::thread _acceptor;
    std::atomic<bool> _stopping{false};
    std::list<std::unique_ptr<Serving>> _serving;
};

}  // namespace shares
}  // namespace tarvex::corelib
