/*
 * Runs the pools in which peers of a server exchange vault data: it makes and reads invite links,
 * asks members to let this device in, answers those who ask, and tells VaultNetwork who belongs.
 * The state is one Pool per server id, guarded by _mutex, whose `own` flag separates a pool
 * created here from a joined one. initiate, join and stop act for the user, while handle acts on
 * what PeerRouter delivers once attachToRouter has run. Events and vault offers go out after the
 * lock is released.
 */
#include "vault/recovery_pools.h"

#include <sodium.h>

#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "events/event_hub.h"
#include "json_depth.h"
#include "transport/peer_transport.h"
#include "vault/vault_network.h"
#include "vault/vault_store.h"
#include "web/http_fetch.h"

namespace tarvex::corelib {

namespace {

using json = nlohmann::json;
namespace events = wire::network_event;

// 16 random bytes make a token of 32 hex digits, of which the first 8 form the tag.
constexpr std::size_t kTokenBytes = 16;
constexpr std::size_t kTokenTag = 8;  // hex digits that tell which pool a token belongs to
constexpr std::size_t kServerIdMax = 128;
constexpr const char* kLinkStart = "tarvex://recovery?";

std::optional<std::string> percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the percent sign: in "%2" the index 0 + 2 reaches the size
        // and the text is refused, while "%2F" gives a slash.
        if (i + 2 >= text.size()) return std::nullopt;
        const auto hex = text.substr(i + 1, 2);
        // std::stoi would accept a sign or a leading space, so without this test "%+5" would
        // decode to the byte 5. The casts matter because isxdigit is undefined for a negative
        // char.
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1])))
            return std::nullopt;
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
        i += 2;
    }
    return out;
}

std::vector<std::uint8_t> bytesOf(const json& j) {
    const auto text = j.dump();
    return {text.begin(), text.end()};
}

void send(const std::string& peerId, const std::string& kind, const json& body) {
    PeerRouter::instance().sendToPeer(peerId, kind, bytesOf(body));
}

// sodium_memcmp takes equally long wherever the first difference lies, but it needs two buffers of
// one length, so the sizes are compared first.
bool sameToken(const std::string& a, const std::string& b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

RecoveryPools& RecoveryPools::instance() {
    static RecoveryPools pools;
    return pools;
}

// Until a resolver is set, join finds no members and throws. The resolver runs with _mutex held,
// so it must not call back into methods here that lock it.
void RecoveryPools::setMembersResolver(MembersOf membersOf) {
    std::lock_guard lock(_mutex);
    _membersOf = std::move(membersOf);
}

void RecoveryPools::attachToRouter() {
    // The handlers and the pool check keep `this`, so the object has to outlive their use.
    for (const char* kind :
         {"recovery-pool-join", "recovery-pool-accepted", "recovery-pool-refused", "recovery-pool-left"})
        PeerRouter::instance().onInbound(kind, [this](const PeerPayload& p) { handle(p); });
    VaultNetwork::instance().setPoolCheck(
        [this](const std::string& serverId, const std::string& peerId) { return inPool(serverId, peerId); });
}

std::optional<RecoveryPools::Invite> RecoveryPools::parseInvite(const std::string& link) {
    const std::string start = kLinkStart;
    if (link.compare(0, start.size(), start) != 0) return std::nullopt;
    std::optional<std::string> server;
    std::optional<std::string> token;
    std::size_t at = start.size();
    // `<=` lets an empty last pair be seen: with a trailing '&', `at` equals the size, the pair
    // has no '=' and the link is refused. After the last proper pair `at` is size + 1 and the loop
    // ends.
    while (at <= link.size()) {
        const auto end = std::min(link.find('&', at), link.size());
        const auto pair = link.substr(at, end - at);
        const auto eq = pair.find('=');
        if (eq == std::string::npos) return std::nullopt;
        auto value = percentDecoded(pair.substr(eq + 1));
        if (!value) return std::nullopt;
        const auto key = pair.substr(0, eq);
        // Each key counts once; a repeated or unknown one falls through to the refusal, so a link
        // has exactly one reading.
        if (key == "server" && !server)
            server = std::move(value);
        else if (key == "token" && !token)
            token = std::move(value);
        else
            return std::nullopt;
        at = end + 1;
    }
    if (!server || !token || server->empty() || server->size() > kServerIdMax) return std::nullopt;
    // Lowercase only, as sodium_bin2hex writes it: tokens are compared as text, so an uppercase
    // copy could not match its pool.
    if (token->size() != kTokenBytes * 2 || token->find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    return Invite{*server, *token};
}

std::string RecoveryPools::initiate(const std::string& serverId) {
    if (serverId.empty() || serverId.size() > kServerIdMax) throw CoreFailure("not a server id: " + serverId);
    std::string link;
    {
        std::lock_guard lock(_mutex);
        // One pool per server: the creator who asks again gets the same link back with no new
        // event, while a joined pool, answered or not, has to be stopped first.
        if (const auto it = _pools.find(serverId); it != _pools.end()) {
            if (it->second.own) return it->second.link;
            throw CoreFailure(
                "this device is in another member's recovery pool for this server; leave it first");
        }
        std::array<std::uint8_t, kTokenBytes> random{};
        randombytes_buf(random.data(), random.size());
        std::string token(kTokenBytes * 2, '\0');
        // sodium_bin2hex also writes a terminating zero, hence size() + 1: it lands on the
        // string's own terminator.
        sodium_bin2hex(token.data(), token.size() + 1, random.data(), random.size());
        // The id is encoded because a bare '&' in it would end the pair early in parseInvite,
        // which decodes it again.
        link = kLinkStart + std::string("server=") + percentEncoded(serverId) + "&token=" + token;
        Pool pool;
        pool.token = token;
        pool.link = link;
        pool.own = true;
        _pools[serverId] = std::move(pool);
    }
    publishEvent(events::recoveryPoolCreated(serverId, link));
    publishStatus(serverId);
    return link;
}

void RecoveryPools::join(const std::string& inviteLink) {
    const auto invite = parseInvite(inviteLink);
    if (!invite) throw CoreFailure("this is not a recovery pool invite link");
    std::vector<std::string> members;
    {
        std::lock_guard lock(_mutex);
        if (const auto it = _pools.find(invite->serverId); it != _pools.end() && it->second.own)
            throw CoreFailure("this is your own recovery pool");
        if (_membersOf) members = _membersOf(invite->serverId);
        // Thrown before the map is touched, so a failed join leaves an earlier pool as it was.
        if (members.empty()) throw CoreFailure("no member of this server is known to this device");
        Pool pool;
        pool.token = invite->token;
        pool.asked.insert(members.begin(), members.end());
        // Stored before the requests go out, so that a quick answer finds the pool and its list of
        // asked peers. An earlier joined pool for this server is replaced.
        _pools[invite->serverId] = std::move(pool);
    }
    for (const auto& peer : members)
        send(peer, "recovery-pool-join", {{"server", invite->serverId}, {"token", invite->token}});
    publishEvent(events::recoveryPoolJoined(invite->serverId));
}

void RecoveryPools::stop(const std::string& serverId) {
    Pool pool;
    {
        std::lock_guard lock(_mutex);
        const auto it = _pools.find(serverId);
        if (it == _pools.end()) throw CoreFailure("there is no recovery pool for this server");
        pool = std::move(it->second);
        // Taken out of the map before anyone is told, so a late answer to the join finds no pool
        // and is ignored.
        _pools.erase(it);
    }
    std::set<std::string> told = pool.members;
    if (pool.creator) told.insert(*pool.creator);
    // A joiner also tells peers that have not answered, since the creator may be among them with
    // its acceptance still on the way. The set keeps a peer that is both asked and creator from
    // being told twice.
    if (!pool.own) told.insert(pool.asked.begin(), pool.asked.end());
    for (const auto& peer : told) send(peer, "recovery-pool-left", {{"server", serverId}});
    publishEvent(events::recoveryPoolStopped(serverId));
}

// Works out the change under the lock and collects the events in `out`, to be published
// afterwards. The early returns are the silent cases, with no event, status or offer.
void RecoveryPools::handle(const PeerPayload& payload) {
    const auto body = parseShallowJson(payload.body);
    if (!body.is_object() || !body.contains("server") || !body["server"].is_string())
        throw CoreFailure("malformed " + payload.kind + " payload");
    const auto serverId = body["server"].get<std::string>();
    const auto& from = payload.peerId;
    std::vector<wire::NetworkEventRef> out;
    bool status = false;
    bool offer = false;  // tell the peer what this device holds for the server
    {
        std::lock_guard lock(_mutex);
        const auto it = _pools.find(serverId);
        if (payload.kind == "recovery-pool-join") {
            // A token shorter than the tag cannot match it, so such a request gets no answer at
            // all.
            const auto token =
                body.contains("token") && body["token"].is_string() ? body["token"].get<std::string>() : "";
            // Only the creator answers: a member that is not in a pool of its own stays silent.
            if (it == _pools.end() || !it->second.own) return;
            // A token of another pool of the same server (its first bytes differ) is not this
            // pool's business: only a token that names this pool and is wrong is refused.
            if (token.compare(0, kTokenTag, it->second.token, 0, kTokenTag) != 0) return;
            if (!sameToken(token, it->second.token)) {
                send(from, "recovery-pool-refused", {{"server", serverId}, {"reason", "wrong token"}});
                return;
            }
            send(from, "recovery-pool-accepted", {{"server", serverId}});
            // A peer that asks again is accepted again and gets a new offer, but it is announced
            // as joined only the first time.
            if (it->second.members.insert(from).second)
                out.push_back(events::recoveryPoolMemberJoined(serverId, from));
            status = true;
            offer = true;
        } else if (payload.kind == "recovery-pool-accepted" || payload.kind == "recovery-pool-refused") {
            // An answer counts only for a join this device sent to that peer.
            if (it == _pools.end() || it->second.own || !it->second.asked.contains(from) ||
                it->second.creator)
                return;
            // Reached only while no creator is known: one refusal ends the join, and one
            // acceptance fixes the creator, after which further answers are ignored.
            if (payload.kind == "recovery-pool-refused") {
                const auto reason = body.contains("reason") && body["reason"].is_string()
                                        ? body["reason"].get<std::string>()
                                        : "refused";
                _pools.erase(it);
                out.push_back(events::recoveryPoolJoinFailed(serverId, reason));
            } else {
                it->second.creator = from;
                it->second.members.insert(from);
                out.push_back(events::recoveryPoolMemberJoined(serverId, from));
                status = true;
                offer = true;
            }
        } else if (payload.kind == "recovery-pool-left") {
            if (it == _pools.end()) return;
            // In a pool of its own this device just drops the member; in a joined one, only the
            // creator's leaving ends the pool, and the same message from another peer changes
            // nothing.
            if (it->second.own) {
                if (it->second.members.erase(from))
                    out.push_back(events::recoveryPoolMemberLeft(serverId, from));
            } else if (it->second.creator == from) {
                _pools.erase(it);
                out.push_back(events::recoveryPoolStopped(serverId));
            }
        }
    }
    // The lock has to be released by now: VaultNetwork's pool check calls inPool, which takes
    // _mutex, and a std::mutex cannot be locked twice by one thread.
    for (const auto& event : out) publishEvent(event);
    if (status) publishStatus(serverId);
    if (offer) VaultNetwork::instance().offerTo(from, serverId);
}

bool RecoveryPools::inPool(const std::string& serverId, const std::string& peerId) {
    std::lock_guard lock(_mutex);
    const auto it = _pools.find(serverId);
    // While no creator has accepted, the optional is empty and equals no peer, so peers that were
    // merely asked are not in the pool.
    return it != _pools.end() && (it->second.members.contains(peerId) || it->second.creator == peerId);
}

void RecoveryPools::publishStatus(const std::string& serverId) {
    const auto c = VaultStore::instance().counts(serverId);
    // Only recoverable files count as progress, partial ones do not: 3 of 4 gives 75. With no
    // files the result is 100, which also avoids a division by zero.
    const float progress =
        c.total == 0 ? 100.0f : 100.0f * static_cast<float>(c.recoverable) / static_cast<float>(c.total);
    publishEvent(
        events::recoveryPoolStatus(serverId, c.total, c.recoverable, c.partial, c.missing, progress));
}

}  // namespace tarvex::corelib
