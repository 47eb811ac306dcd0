#pragma once
// Recovery pools: members (and former members) of a server who lost vault data gather in a pool
// to exchange what they still hold. This device starts a pool for a server (an invite link with
// a random token), others join it with the link, and either side leaves or stops it.
//
// Payloads between the pool's creator and its members over `PeerRouter`:
// "recovery-pool-join" {"server", "token"} to every known member of the server; the creator
// answers "recovery-pool-accepted" {"server"} or "recovery-pool-refused" {"server", "reason"}
// ("wrong token" for a token whose first 8 hex digits name its pool but that is not its pool's;
// creators of other pools of the server stay silent); "recovery-pool-left" {"server"} from a
// member that leaves, or from the creator to every member when it stops the pool. Only the
// creator's answer to a join this device sent counts, and the token is compared in constant
// time. Pools live in memory: a restart ends them.
//
// Once a peer is in the pool (accepted by the creator, or accepted as a joiner), each side offers
// the other what it holds for the server ("vault-offer", vault_network.h) and fetches the shards
// of files it cannot open; a file rebuilt that way is reported as `recoveryPoolFileRecovered`.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvex::corelib {

struct PeerPayload;

class RecoveryPools {
  public:
    // The peers to ask for a server's pool: its members as this device knows them, this device excluded.
    using MembersOf = std::function<std::vector<std::string>(const std::string& serverId)>;

    static RecoveryPools& instance();

    void setMembersResolver(MembersOf membersOf);
    // Registers the pool payloads with `PeerRouter`.
    void attachToRouter();

    // Starts this device's pool for the server (or returns the link of the one running).
    std::string initiate(const std::string& serverId);
    // Asks the server's members for the pool of the link. Throws CoreFailure for a link that is not
    // a pool invitation, for this device's own pool, and when no member of the server is known.
    void join(const std::string& inviteLink);
    // Leaves a joined pool or stops this device's own one.
    void stop(const std::string& serverId);

    void handle(const PeerPayload& payload);
    // The peer is this device's pool creator or one of its pool's members for the server.
    bool inPool(const std::string& serverId, const std::string& peerId);

    struct Invite {
        std::string serverId;
        std::string token;
    };
    static std::optional<Invite> parseInvite(const std::string& link);

  private:
    struct Pool {
        std::string token;
        std::string link;
        bool own = false;
        std::set<std::string> members;
        std::set<std::string> asked;  // joined pools: the peers the join request went to
        std::optional<std::string> creator;
    };

    void publishStatus(const std::string& serverId);

    std::mutex _mutex;
    MembersOf _membersOf;
    std::map<std::string, Pool> _pools;  // by server id
};

}  // namespace tarvex::corelib
