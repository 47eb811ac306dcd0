#pragma once
// A server's vault on its members' devices. An upload is cut into shards (erasure_code.h): while
// the server has at most 5 members every member holds a whole copy (one shard needed of as many
// as there are members); from 6 members on `total` = min(members, 20) holders get one
// Reed-Solomon shard each, `total / 3` (at least 2) of them parity, so any `total - parity`
// shards rebuild the file. Holders are the members ranked by BLAKE2b(content id, peer id), so
// the placement of a file follows from its content id and the member list alone.
//
// Payloads over `PeerRouter` (JSON; "data" is base64 of at most kChunkBytes, so a chunk with a
// manifest of 20 holders still fits one envelope; the chunks of one shard from one sender arrive
// in order):
// - "vault-shard-put" {server, content, index, chunk, chunks, data; chunk 0 also "manifest" and,
//   for a holder who may read the file's channel, "key"}: the uploader asks a holder to keep
//   shard `index`. The holder takes it only from a
//   member of the server who uploaded the file, for a slot of the manifest that names the holder,
//   within its pledge (what it holds and the shards still arriving, each counted whole from its
//   first chunk), and keeps it only when its SHA-256 is the manifest's. It answers
//   "vault-shard-ack" {server, content, index, ok, error, pledge, used}, also when it drops a
//   shard that stopped arriving.
// - "vault-shard-get" {server, content, index}: a member (or a peer of this device's recovery
//   pool for the server) asks for a held shard; answered by "vault-shard-data" chunks {server,
//   content, index, chunk, chunks, data} or "vault-shard-missing" {server, content, index, error}.
//   The asker checks the hash of what arrives and refuses a shard that does not match.
// - "vault-shard-drop" {server, content}: the uploader moved the file's shards elsewhere.
// - "vault-manifest" {server, content, manifest[, key]}: the file's holders changed (rebalancing);
//   with the key, to a member without a slot who may read the file's channel, which keeps the
//   manifest to fetch the file later.
// - "vault-pledge" {server, pledge, used}: a member's pledge and use, for the server's totals.
// - "vault-offer" {server, files: [{manifest, key, shards}]}: what a recovery pool peer holds.
//
// The manifest: {content, name, size, sealedSize, uploadedAt, channel, version (of the sealed
// file; 2 when absent), uploader, needed, total, shardBytes, hashes (SHA-256 hex per shard),
// holders (peer id per shard)}. The file key travels
// only inside the sealed envelope and is kept wrapped under this device's own vault key.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/file_chunks.h"
#include "identity/secret_bytes.h"
#include "tarvex/wire/records.h"

namespace tarvex::corelib {

struct PeerPayload;

class VaultNetwork {
  public:
    static constexpr std::size_t kChunkBytes = chunked::kChunkBytes;
    static constexpr unsigned kMaxHolders = 20;
    static constexpr std::size_t kReplicateUpTo = 5;
    static constexpr std::uint64_t kDefaultPledge = 512ull << 20;

    // Every member of the server as this device knows them (this device included); throws
    // CoreFailure for a server this device is not in.
    using MembersOf = std::function<std::vector<std::string>(const std::string& serverId)>;

    static VaultNetwork& instance();
    ~VaultNetwork();

    void setMembers(MembersOf membersOf, std::function<std::string()> ownPeerId);
    // The people online as the node sees them, or nothing while no node runs.
    using Online = std::function<std::optional<std::set<std::string>>()>;
    void setOnline(Online online);
    void attachToRouter();

    struct Scheme {
        unsigned needed = 1;
        unsigned total = 1;
    };
    static Scheme schemeFor(std::size_t members);
    static std::vector<std::string> placement(const std::string& contentId, std::vector<std::string> members,
                                              unsigned total);

    // Shards this device's new upload and hands them to their holders; returns the manifest.
    nlohmann::json distribute(const std::string& serverId, const std::string& contentId,
                              const std::filesystem::path& sealedFile, const nlohmann::json& meta);

    // The opened file when this device can rebuild it from what it holds; otherwise starts
    // fetching shards from their holders and returns nothing (the outcome comes as events).
    // Throws CoreFailure when this device knows no such file.
    std::optional<std::filesystem::path> download(const std::string& serverId, const std::string& contentId);

    // The held files of a server, for the vault's statuses: manifest and confirmed holders.
    struct Held {
        nlohmann::json manifest;
        std::set<unsigned> shards;  // held here
        std::size_t available = 0;  // holders known to hold their slot (this device included)
    };
    std::map<std::string, Held> held(const std::string& serverId);
    // What members reported: their pledges and their use.
    std::pair<std::uint64_t, std::uint64_t> reportedTotals(const std::string& serverId);
    std::uint64_t heldBytes(const std::string& serverId);
    std::uint64_t heldBytesEverywhere();
    // Tells the server's members this device's pledge.
    void announcePledge(const std::string& serverId, std::uint64_t pledge, std::uint64_t used);

    // Recovery pools: tells a pool peer what this device holds for the server.
    void offerTo(const std::string& peerId, const std::string& serverId);
    using PoolCheck = std::function<bool(const std::string& serverId, const std::string& peerId)>;
    void setPoolCheck(PoolCheck inPool);
    // Whether the peer may read the channel now. The key of a file posted in a channel goes only
    // to those who may; a file of no channel belongs to the whole server. Without a check set
    // every member may.
    using ReadCheck = std::function<bool(const std::string& serverId, const std::string& channelId,
                                         const std::string& peerId)>;
    void setReadCheck(ReadCheck mayRead);
    bool mayRead(const std::string& serverId, const std::string& channelId, const std::string& peerId);

    // Tells the members the manifest gives no slot of this device's upload about it and its key.
    void tellMembersWithoutASlot(const std::string& serverId, const std::vector<std::string>& members,
                                 const nlohmann::json& manifest);
    // Sends again, off the caller's thread, the shards of this device's uploads that a stop kept
    // from going out.
    void resumeUploads(const std::vector<std::string>& serverIds);
    // Moves the shards of this device's uploads after the server's membership changed.
    void rebalance(const std::string& serverId);
    // A membership change, seen in the event stream: rebalances off the caller's thread.
    void membershipChanged(const std::string& serverId);

    void handle(const PeerPayload& payload);

    // Shard bundles (archive/server_shards.h): what a device holds of the server's files, given
    // to another member by hand. A bundle carries the manifests and shards, never a file key.
    struct BundleShard {
        unsigned index = 0;
        std::vector<std::uint8_t> data;
    };
    struct BundleFile {
        std::string contentId;
        nlohmann::json manifest;
        std::vector<BundleShard> shards;
    };
    // The shards held here for the server's files that match their manifests, at most
    // `budgetBytes` of them. Throws CoreFailure for a server this device is not in, when they take
    // more than the budget, or when none is held.
    std::vector<BundleFile> bundleFiles(const std::string& serverId, std::uint64_t budgetBytes);
    struct BundleImport {
        std::uint32_t manifests = 0;  // files this device did not know
        std::uint32_t imported = 0;   // shards now held here
        std::uint32_t skipped = 0;    // shards already here
    };
    // Keeps the bundle's shards in this device's vault of the server, all or none: a shard must
    // match the manifest this device holds for its file (or, for a file it does not know, the
    // bundle's manifest of an upload by a member of the server), and the new shards must fit the
    // pledge. A file it did not know is kept without its key, as a holder who may not read its
    // channel keeps one. Throws CoreFailure, with nothing written, otherwise.
    BundleImport importBundleFiles(const std::string& serverId, const std::vector<BundleFile>& files);

    // For the held files carried by a device link push: whether a manifest may be kept, and a
    // file key as this device keeps it (sealed under its own vault key) and back.
    static bool manifestIsValid(const nlohmann::json& manifest, const std::string& contentId);
    static std::string wrapFileKey(const std::string& serverId, const SecretBytes& key);
    static std::optional<SecretBytes> unwrapFileKey(const std::string& serverId, const std::string& wrapped);

    // A shard arriving in chunks.
    using Incoming = chunked::Incoming;

  private:
    enum class Purpose { download, pool };
    struct Fetch {
        std::string serverId;
        std::string contentId;
        nlohmann::json manifest;
        SecretBytes key{32};
        Purpose purpose = Purpose::download;
        std::set<unsigned> asked;
        std::set<unsigned> answered;
        std::map<unsigned, std::filesystem::path> got;
        std::int64_t deadlineMs = 0;
        bool done = false;
    };
    struct Moving {
        std::set<std::pair<std::string, unsigned>> waiting;  // content id and shard
        std::uint32_t total = 0;
        std::uint32_t moved = 0;
    };

    VaultNetwork() = default;
    std::vector<std::string> membersOf(const std::string& serverId);
    // Whether the peer is a member of a server of this device (false for any other server).
    bool isMember(const std::string& serverId, const std::string& peerId);
    std::string ownId();
    void handlePut(const PeerPayload& p, const nlohmann::json& body);
    // After a restart, takes up a shard that was arriving from what reached the disk; the refusal
    // when it no longer fits the pledge (its files then gone), else "". Call with the lock.
    std::string resumeIncoming(const std::string& serverId, const std::string& inKey, const std::string& from,
                               const std::string& contentId, std::uint16_t slot, std::uint64_t chunks);
    // Whether a shard of `bytes` fits the pledge beside what is held and what is arriving; counts
    // and logs a refusal. Call with the lock.
    bool fitsPledge(const std::string& serverId, std::uint64_t bytes);
    // Forgets a shard that was arriving, with its files and its share of the pledge. Call with the lock.
    void dropArriving(const std::string& serverId, const std::string& inKey);
    // Drops the shards that stopped arriving and tells their senders.
    void checkArriving();
    void handleAck(const PeerPayload& p, const nlohmann::json& body);
    void handleGet(const PeerPayload& p, const nlohmann::json& body);
    void handleData(const PeerPayload& p, const nlohmann::json& body);
    void handleMissing(const PeerPayload& p, const nlohmann::json& body);
    void handleOffer(const PeerPayload& p, const nlohmann::json& body);
    void handleDrop(const PeerPayload& p, const nlohmann::json& body);
    void handleManifest(const PeerPayload& p, const nlohmann::json& body);
    void handlePledge(const PeerPayload& p, const nlohmann::json& body);
    void sendShard(const std::string& peerId, const std::string& kind, const std::string& serverId,
                   const std::string& contentId, unsigned index, const std::filesystem::path& file,
                   const nlohmann::json& first);
    // Hands the shards in `folder` to the manifest's holders of `slots`, noting each one whose
    // chunks all went to the node.
    void sendPuts(const std::string& serverId, const nlohmann::json& manifest,
                  const std::filesystem::path& folder, const std::vector<unsigned>& slots);
    void resendUnqueued(const std::string& serverId);
    void startFetch(Fetch fetch, const std::map<unsigned, std::string>& from);
    // Decodes, opens and checks the file from the fetch's shards; the opened file, or throws.
    std::filesystem::path rebuild(const Fetch& fetch);
    // Rebuilds the file when enough shards are in; publishes the outcome. Call without the lock.
    void finishFetch(const std::string& key);
    void checkDeadlines();
    void failFetch(const std::string& key, const std::string& error);
    void post(std::function<void()> job);
    void run();

    std::mutex _mutex;  // the held index, the fetches and the chunks in flight
    MembersOf _membersOf;
    std::function<std::string()> _ownPeerId;
    PoolCheck _inPool;
    Online _online;
    std::mutex _readMutex;  // the read check, asked also while `_mutex` is held
    ReadCheck _mayRead;
    std::map<std::string, Incoming> _incoming;  // by sender, kind, server, content and index
    std::map<std::string, Fetch> _fetches;      // by server and content
    std::map<std::string, Moving> _moving;      // rebalances by server
    std::map<std::string, std::pair<nlohmann::json, std::string>> _pendingManifests;  // puts in flight
    // The shards being put here, by the key of their `_incoming` entry: each counts its whole size
    // against the pledge of its server from its first chunk until it is kept, refused or stops
    // arriving, so shards started at once cannot together go over the pledge.
    struct Arriving {
        std::string serverId;
        std::string from;
        std::string contentId;
        std::uint64_t index = 0;
        std::uint64_t bytes = 0;
        std::int64_t lastChunkMs = 0;  // steady clock
    };
    std::map<std::string, Arriving> _arriving;
    std::uint64_t _pledgeRefusals = 0;

    std::mutex _jobsMutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    std::thread _worker;
    bool _stopping = false;
};

}  // namespace tarvex::corelib
