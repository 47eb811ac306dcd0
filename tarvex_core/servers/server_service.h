#pragma once
// The servers of the current data folder as this user acts on them: local changes are signed
// with the identity, appended to the log, sent to every other member and announced on the event
// stream; operations from other members arrive through the peer router ("server-op") and take
// the same road back.
//
// Joining: the joiner asks a member ("server-join-request"); the member answers with an invite
// ("server-invite": its signed invitation for that joiner and the server's log) or a rejection
// ("server-join-rejected"). The joiner takes an invite only for a server it asked to join and
// then writes its own "join" operation, which every member checks against the invitation, so no
// one can be made a member without both the joiner's and a member's signature.
//
// Finding each other: the node watches a topic per server (`serverTopics`): members announce
// themselves there, joiners only listen. A member found there is asked to let a pending join in;
// for a server both share, and for every server at node start (`catchUp`), the two exchange
// version vectors ("server-sync-request") and each sends what the other lacks ("server-sync").
//
// Anti-entropy: members who joined at the same moment were each let in with a log that lacked
// the other, and each sends its own operations only to the members its copy knows, so neither
// would ever hear of the other. So every server also exchanges, now and then, a digest of its
// version vector with one member present in its topic, picked at random ("server-sync-digest");
// a member whose own digest differs starts the exchange of vectors above. The wait between two
// exchanges of a server starts at a second and doubles, to about a minute, while nothing changes.

#include <filesystem>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "servers/server_log.h"

namespace tarvex::corelib {

// What a member hands a joiner.
struct ServerInvite {
    std::string serverId;
    std::string inviter;
    std::vector<std::uint8_t> invitation;  // the inviter's signature over the joiner's invitation
    std::vector<ServerOp> log;
};

struct PendingJoin {
    std::string serverId;
    std::optional<std::string> twitchProof;
    bool nsfwConfirmed = false;
};

class ServerService {
  public:
    static ServerService& instance();
    // Registers the peer router's handlers for the server payload kinds.
    void attachToRouter();

    // The log of the current data folder.
    std::shared_ptr<ServerLog> log();
    std::string ownPeerId();

    // A local change by the unlocked identity: written, sent to the members, announced.
    ServerChange write(const std::string& serverId, const std::string& kind, const std::string& body);
    std::string createServer(const std::string& name);
    // The own state of a server this user is a member of; CoreFailure otherwise. Read from
    // memory, as the last change of the log left it.
    ServerState memberState(const std::string& serverId);
    // The same without a copy, for what reads it for every payload that arrives.
    std::shared_ptr<const ServerState> sharedMemberState(const std::string& serverId);

    void requestJoin(PendingJoin join);
    std::vector<PendingJoin> pendingJoins();
    // The "server-join-request" payload for a pending join, to hand to a member of the server.
    std::vector<std::uint8_t> joinRequestFor(const std::string& serverId);
    // The member's answer to a joiner: an invite, or the reason text of a rejection.
    std::variant<ServerInvite, std::string> answerJoinRequest(const std::string& joiner,
                                                              const PendingJoin& request);
    // Takes an invite for a pending join: applies its log and writes the own join.
    void acceptInvite(const ServerInvite& invite);
    void rejectJoin(const std::string& serverId, const std::string& reason);

    // The servers whose topic the node should watch: true for the user's servers (announced as a
    // member), false for pending joins (listened to only). `onTopicsChanged` is called whenever
    // that set may have changed.
    std::map<std::string, bool> serverTopics();
    void onTopicsChanged(std::function<void()> handler);
    // Called with the members this user meets in a change: every other member of a server the
    // user has just joined, and members who joined one of the user's servers.
    void onMembersMet(std::function<void(const std::vector<std::string>& peerIds)> handler);
    // Every other member of every server the user is a member of, each once.
    std::vector<std::string> coMembers();
    // A peer found by the node in a server's topic, or in presence when `serverId` is empty.
    void peerFound(const std::string& serverId, const std::string& peerId);
    // Asks every other member of every own server for what this copy lacks.
    void catchUp();

    VersionVector versionVector(const std::string& serverId);
    std::vector<ServerOp> opsSince(const std::string& serverId, const VersionVector& known);
    // Applies operations from other members; `sync` marks a catch-up, which ends with the
    // sync-completed event.
    BatchResult applyRemote(std::vector<ServerOp> ops, bool sync);

    ServerService(const ServerService&) = delete;
    ServerService& operator=(const ServerService&) = delete;
    ~ServerService();

  private:
    using Clock = std::chrono::steady_clock;
    // Where a server's anti-entropy stands: when its next exchange is due, the wait before it,
    // and whether the copy changed (or was found behind) since the last one.
    struct Exchange {
        Clock::time_point due{};
        Clock::duration wait{};
        bool changed = true;
    };

    ServerService();
    OpAuthor author();
    void announce(const ServerChange& change);
    void sendToMembers(const ServerChange& change, const std::vector<ServerOp>& ops);
    void requestSync(const std::string& peerId, const std::string& serverId);
    // The pages of the own version vector (sync_pages.h), each one request.
    std::vector<std::vector<std::uint8_t>> syncRequestFor(const std::string& serverId);
    // The digest of the own version vector, to a member: one whose own differs asks for the
    // exchange. What finding a member sends (a vector per find grew as the square of the members).
    void sendDigest(const std::string& peerId, const std::string& serverId);
    void topicsChanged();
    // The members a pending join asked: only they may answer it or send its server's log.
    void noteAsked(const std::string& serverId, const std::string& peerId);
    bool askedForJoin(const std::string& serverId, const std::string& peerId);
    // The operations of a peer's batch this copy takes: for a server the user holds, those of a
    // member (and a joiner's own join); for a pending join, those of a member it asked.
    std::vector<ServerOp> admissibleFrom(const std::string& sender, std::vector<ServerOp> ops);
    void countRefusals(const std::string& sender, const BatchResult& result);
    // Anti-entropy: the exchanger's loop, one round of it, the digest of a version vector, and
    // the next exchange of a server that changed brought forward to the shortest wait.
    void exchangeLoop();
    void exchangeDue();
    static std::string digestOf(const VersionVector& known);
    void noteChanged(const std::string& serverId);
    // Whether a member's digest is answered now: one a second from each member and server.
    bool answerDigestNow(const std::string& serverId, const std::string& peerId);
    // Whether a member is asked for a server's operations now: not again within a minute of the
    // last ask (the catch-up at start, or an earlier find), which is kept until it reaches them.
    bool askForSyncNow(const std::string& serverId, const std::string& peerId);
    using NotedPairs = std::map<std::pair<std::string, std::string>, Clock::time_point>;
    // Notes (server, peer) now unless it was noted within `gap`; false then. At most
    // kMaxDigestSenders pairs are held.
    static bool noteUnlessWithin(NotedPairs& noted, const std::string& serverId, const std::string& peerId,
                                 Clock::duration gap);

    // A peer whose operations were refused this often in this run is not heard any more: refused
    // operations stay in the log, so this bounds what one peer can make it keep.
    static constexpr std::size_t kMaxRefusedPerPeer = 256;
    static constexpr Clock::duration kShortestExchangeWait = std::chrono::seconds(1);
    static constexpr Clock::duration kLongestExchangeWait = std::chrono::seconds(64);
    static constexpr Clock::duration kDigestAnswerGap = std::chrono::seconds(1);
    static constexpr Clock::duration kSyncAskGap = std::chrono::seconds(60);
    static constexpr std::size_t kMaxDigestSenders = 4096;
    // Members (besides the own identity) asked for the operations this copy lacks at start.
    static constexpr std::size_t kCatchUpAsked = 4;

    std::mutex _mutex;
    std::filesystem::path _folder;
    std::shared_ptr<ServerLog> _log;
    std::map<std::string, PendingJoin> _pendingJoins;
    std::map<std::string, std::set<std::string>> _joinAsked;
    std::map<std::string, std::size_t> _refusedFrom;
    std::function<void()> _topicsChanged;
    std::function<void(const std::vector<std::string>&)> _membersMet;
    std::map<std::string, Exchange> _exchanges;  // by server id
    NotedPairs _digestsAnswered;
    NotedPairs _syncAsked;
    std::condition_variable _wake;
    bool _stopping = false;
    std::thread _exchanger;
};

}  // namespace tarvex::corelib
