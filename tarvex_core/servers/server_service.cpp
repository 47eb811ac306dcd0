/*
 * Keeps every server's log in step between its members. A local change goes through write, which
 * appends it, announces it and sends it out; operations from peers enter at the handlers of
 * attachToRouter, pass admissibleFrom and are applied and announced by applyRemote. Missed
 * operations are found by comparing copies: first a digest, then version vectors in pages, then
 * the operations themselves. A join stays pending from requestJoin until a member answers with a
 * signed invitation or a refusal. Pending joins, timers and counters are shared between threads
 * under _mutex, which is released before callbacks run or anything is sent.
 */
#include "servers/server_service.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <set>

#include "core_failure.h"
#include "core_paths.h"
#include "debug_log.h"
#include "events/event_hub.h"
#include "identity/identity_service.h"
#include "json_depth.h"
#include "node/node_config.h"
#include "node/node_service.h"
#include "servers/server_events.h"
#include "servers/sync_pages.h"
#include "transport/peer_transport.h"

namespace tarvex::corelib {

using nlohmann::json;

namespace {

constexpr const char* kOpKind = "server-op";
constexpr const char* kSyncKind = "server-sync";
constexpr const char* kSyncRequestKind = "server-sync-request";
constexpr const char* kJoinRequestKind = "server-join-request";
constexpr const char* kInviteKind = "server-invite";
constexpr const char* kJoinRejectedKind = "server-join-rejected";
constexpr const char* kSyncDigestKind = "server-sync-digest";

std::vector<std::uint8_t> bytesOf(const json& value) {
    const auto text = value.dump();
    return {text.begin(), text.end()};
}

json parsed(const PeerPayload& payload) {
    // The body comes from another peer. Once it is known to be an object, callers can use `at`
    // directly; a missing key or a wrong type still throws from the JSON library.
    auto value = parseShallowJson(payload.body);
    if (!value.is_object()) throw CoreFailure("malformed " + payload.kind + " payload");
    return value;
}

// Decides which event rejectJoin publishes. `nsfw_confirm:Den` matches a prefix and is reported as
// a rejection; `unknown server: ` with an id matches none and is reported as a failed join.
bool isJoinRejection(const std::string& reason) {
    for (const char* prefix : {"twitch_", "server_private:", "server_full:", "nsfw_confirm:"}) {
        if (reason.starts_with(prefix)) return true;
    }
    return false;
}

// A field of a join refusal: the application splits the reason at every ":".
std::string refusalField(std::string text) {
    std::replace(text.begin(), text.end(), ':', ' ');
    return text;
}

// A server that requires Twitch verification admits nobody through this core: its members have
// no way to check a Twitch account, so the requirement fails closed rather than letting everyone
// in. Without a proof the joiner is told what the server asks for; a proof is refused as one
// that cannot be checked.
std::optional<std::string> twitchRefusal(const ServerState& state, bool hasProof) {
    if (settingOf(state, "twitch_verification_enabled") != "true") return std::nullopt;
    const auto channelName = refusalField(settingOf(state, "twitch_channel_name"));
    const auto serverName = refusalField(state.name);
    if (hasProof)
        return "twitch_failed:" + channelName + ":" + serverName +
               ":the members of this server cannot check a Twitch account";
    // The fields are read by position, so their order must stay. Channel id 42, channel `my:chan`,
    // server `Den`, 7 days and no subscription give `twitch_required:42:my chan:Den:7:false`;
    // without refusalField the colon in the channel name would shift everything after it.
    return "twitch_required:" + refusalField(settingOf(state, "twitch_channel_id")) + ":" + channelName +
           ":" + serverName + ":" + refusalField(settingOf(state, "twitch_min_follow_days")) + ":" +
           (settingOf(state, "twitch_require_sub") == "true" ? "true" : "false");
}

std::optional<std::string> proofOf(const json& request) {
    const auto it = request.find("twitchProof");
    if (it == request.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void sendTo(const std::string& peerId, const char* kind, std::vector<std::uint8_t> body) {
    PeerRouter::instance().sendToPeer(peerId, kind, std::move(body));
}

// Operations as payloads that each fit one envelope, in log order, so every author's operations
// stay in sequence across the batches (which the node delivers in order).
std::vector<std::vector<std::uint8_t>> batchesOf(const std::vector<ServerOp>& ops) {
    // Each operation is measured by encoding it alone, so the running sum only estimates the size
    // of the joint encoding. The 1024 bytes held back leave room for the difference.
    constexpr std::size_t kBudget = node::kMaxPayloadBytes - 1024;
    std::vector<std::vector<std::uint8_t>> out;
    std::vector<ServerOp> batch;
    std::size_t size = 0;
    for (const auto& op : ops) {
        const auto opSize = encodeOps({op}).size();
        // Closes the batch when the next operation would pass the budget: sizes of 60, 50 and 30
        // percent of it give one batch with the first and one with the other two. An operation
        // larger than the budget goes out alone; without the test for an empty batch, an empty one
        // would be sent ahead of it.
        if (!batch.empty() && size + opSize > kBudget) {
            out.push_back(encodeOps(batch));
            batch.clear();
            size = 0;
        }
        batch.push_back(op);
        size += opSize;
    }
    // No operations means no batch, so sendOps then sends no message at all.
    if (!batch.empty()) out.push_back(encodeOps(batch));
    return out;
}

void sendOps(const std::string& peerId, const char* kind, const std::vector<ServerOp>& ops) {
    for (auto& batch : batchesOf(ops)) sendTo(peerId, kind, std::move(batch));
}

}  // namespace

ServerService& ServerService::instance() {
    static ServerService service;
    return service;
}

ServerService::ServerService() {
    // The exchanger sends through the router: made first, it is gone only after the exchanger.
    (void)PeerRouter::instance();
}

ServerService::~ServerService() {
    {
        // Set under the mutex that the loop waits with, so the notification cannot fall between
        // its test and its wait. The lock ends before the join, because the thread needs the mutex
        // to leave its wait.
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_exchanger.joinable()) _exchanger.join();
}

// The log belongs to the current data folder and is opened on first use. When the folder changes,
// a new log takes its place and the pending joins of the former one are dropped; callers still
// holding the old pointer keep that log alive until they let go. It locks _mutex itself, so it
// must be called before a method takes that lock, not under it.
std::shared_ptr<ServerLog> ServerService::log() {
    const auto folder = CorePaths::instance().dataDir();
    std::lock_guard lock(_mutex);
    if (!_log || _folder != folder) {
        createPrivateFolder(folder);
        _log = std::make_shared<ServerLog>(folder / ServerLog::kFileName);
        _folder = folder;
        _pendingJoins.clear();
    }
    return _log;
}

std::string ServerService::ownPeerId() {
    return peerIdFromPublicKey(IdentityService::instance().unlockedPublicKey());
}

OpAuthor ServerService::author() {
    // Each device numbers its operations in its own lane: two devices of one person writing while
    // apart never give two operations the same place in the person's chain.
    return {ownPeerId(),
            [](std::span<const std::uint8_t> message) { return IdentityService::instance().sign(message); },
            IdentityService::instance().unlockedDevicePeerId()};
}

// Turns a local or remote change into events and callbacks by comparing the state before with the
// state after. A server counts as the user's only while it exists and is not deleted, so a
// deletion reads as leaving and the topics are refreshed for it too.
void ServerService::announce(const ServerChange& change) {
    const auto me = ownPeerId();
    for (const auto& event : eventsForChange(change, me)) publishEvent(event);
    const auto memberOf = [&](const ServerState* state) {
        return state && state->exists() && !state->deleted && state->isMember(me);
    };
    const bool wasMember = memberOf(change.before ? &*change.before : nullptr);
    if (wasMember != memberOf(&change.after)) topicsChanged();
    if (!memberOf(&change.after)) return;
    std::vector<std::string> met;
    // When the user has just joined, every other member is new; later only those absent before
    // are: {A, me} becoming {A, B, me} gives B. `before` is read only if wasMember is true, which
    // implies that it is set.
    for (const auto& [peerId, member] : change.after.members)
        if (peerId != me && (!wasMember || !change.before->members.contains(peerId))) met.push_back(peerId);
    std::function<void(const std::vector<std::string>&)> handler;
    {
        // Copied under the lock and called after it, so the callback can use this service without
        // meeting a mutex that its own thread holds.
        std::lock_guard lock(_mutex);
        handler = _membersMet;
    }
    if (handler && !met.empty()) handler(met);
}

void ServerService::onMembersMet(std::function<void(const std::vector<std::string>&)> handler) {
    std::lock_guard lock(_mutex);
    _membersMet = std::move(handler);
}

std::vector<std::string> ServerService::coMembers() {
    const auto me = ownPeerId();
    std::set<std::string> out;
    for (const auto& state : log()->sharedStates()) {
        if (state->deleted || !state->isMember(me)) continue;
        for (const auto& [peerId, member] : state->members)
            if (peerId != me) out.insert(peerId);
    }
    return {out.begin(), out.end()};
}

void ServerService::topicsChanged() {
    std::function<void()> handler;
    {
        std::lock_guard lock(_mutex);
        handler = _topicsChanged;
    }
    if (handler) handler();
}

void ServerService::onTopicsChanged(std::function<void()> handler) {
    std::lock_guard lock(_mutex);
    _topicsChanged = std::move(handler);
}

std::map<std::string, bool> ServerService::serverTopics() {
    const auto me = ownPeerId();
    std::map<std::string, bool> out;
    for (const auto& state : log()->sharedStates()) {
        if (!state->deleted && state->isMember(me)) out[state->serverId] = true;
    }
    std::lock_guard lock(_mutex);
    // emplace leaves an existing entry alone. Between the writing of a join and the removal of its
    // pending entry, the server is therefore already reported as true.
    for (const auto& [serverId, join] : _pendingJoins) out.emplace(serverId, false);
    return out;
}

// The version vector is split into pages, each encoded as a request that the receiver can answer
// by itself.
std::vector<std::vector<std::uint8_t>> ServerService::syncRequestFor(const std::string& serverId) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& page : sync_pages::pagesOf(serverId, versionVector(serverId)))
        out.push_back(sync_pages::encode(page));
    return out;
}

void ServerService::requestSync(const std::string& peerId, const std::string& serverId) {
    for (auto& page : syncRequestFor(serverId)) sendTo(peerId, kSyncRequestKind, std::move(page));
}

// Sends a hash in place of the whole vector. A receiver with the same hash stays silent, so two
// copies that agree cost one small message; a different hash makes it start the full exchange with
// requestSync.
void ServerService::sendDigest(const std::string& peerId, const std::string& serverId) {
    PeerRouter::instance().sendEphemeral(
        peerId, kSyncDigestKind,
        bytesOf({{"server", serverId}, {"digest", digestOf(versionVector(serverId))}}));
}

// With an empty serverId, the peer is compared in every server it shares with this user. With a
// server named, a pending join comes first: the peer is asked for admission even if it is not
// known as a member here. Only without such a join is a digest sent.
void ServerService::peerFound(const std::string& serverId, const std::string& peerId) {
    const auto me = ownPeerId();
    if (peerId == me) return;
    const auto shared = [&](const ServerState& state) {
        return !state.deleted && state.isMember(me) && state.isMember(peerId);
    };
    // A member asked lately (as every member is at start) has that request coming, kept until it
    // reaches them: finding them in presence right after asks nothing again.
    if (serverId.empty()) {
        for (const auto& state : log()->sharedStates()) {
            if (shared(*state) && askForSyncNow(state->serverId, peerId)) sendDigest(peerId, state->serverId);
        }
        return;
    }
    bool pending = false;
    {
        std::lock_guard lock(_mutex);
        pending = _pendingJoins.contains(serverId);
    }
    if (pending) {
        // Noted before the request is sent, so an answer that comes back at once already finds
        // this peer among those asked and is not ignored.
        noteAsked(serverId, peerId);
        sendTo(peerId, kJoinRequestKind, joinRequestFor(serverId));
        return;
    }
    if (const auto state = log()->sharedState(serverId);
        state && shared(*state) && askForSyncNow(serverId, peerId))
        sendDigest(peerId, serverId);
}

void ServerService::catchUp() {
    const auto me = ownPeerId();
    for (const auto& state : log()->sharedStates()) {
        if (state->deleted || !state->isMember(me)) continue;
        // The own identity and a few other members, picked at random: any member holds what this
        // copy missed, and the anti-entropy's digests find what those lack. Asking every member
        // cost a request of the whole vector to each, at every start. The own identity among
        // them: the node asks the user's other devices. One request for all, so the node writes
        // its outbox once.
        std::vector<std::string> others;
        for (const auto& [peerId, member] : state->members)
            if (peerId != me) others.push_back(peerId);
        // The first steps of a Fisher-Yates shuffle: position 0 takes a random entry from all,
        // position 1 from the rest, and so on. With ten others and a limit of three, three swaps
        // put a fair sample in front and the resize drops seven. If there are no more others than
        // the limit, all of them stay.
        for (std::size_t i = 0; i < others.size() && i < kCatchUpAsked; ++i)
            std::swap(others[i],
                      others[i + randombytes_uniform(static_cast<std::uint32_t>(others.size() - i))]);
        if (others.size() > kCatchUpAsked) others.resize(kCatchUpAsked);
        std::vector<std::string> members{me};
        for (auto& peerId : others) {
            // The result is ignored; the call notes the time, which is what keeps peerFound from
            // sending a digest to the same member right after.
            askForSyncNow(state->serverId, peerId);
            members.push_back(std::move(peerId));
        }
        for (const auto& page : syncRequestFor(state->serverId))
            PeerRouter::instance().sendToMany(members, kSyncRequestKind, page);
    }
}

void ServerService::sendToMembers(const ServerChange& change, const std::vector<ServerOp>& ops) {
    // The members before and after: a removed member learns of its removal too.
    std::set<std::string> recipients;
    for (const auto& [peerId, member] : change.after.members) recipients.insert(peerId);
    if (change.before) {
        for (const auto& [peerId, member] : change.before->members) recipients.insert(peerId);
    }
    // The own identity stays among them: the node hands that copy to the user's other devices
    // only, so a change made here reaches them as it reaches every member.
    for (const auto& peerId : recipients) sendOps(peerId, kOpKind, ops);
}

ServerChange ServerService::write(const std::string& serverId, const std::string& kind,
                                  const std::string& body) {
    // The log comes first: if it throws, nothing has been announced or sent, and peers do not
    // receive an operation that this copy does not hold.
    auto [op, change] = log()->write(author(), serverId, kind, body);
    noteChanged(serverId);
    announce(change);
    sendToMembers(change, {op});
    return change;
}

std::string ServerService::createServer(const std::string& name) {
    std::array<std::uint8_t, 16> nonceBytes{};
    randombytes_buf(nonceBytes.data(), nonceBytes.size());
    const auto nonce = toHex(nonceBytes);
    // The random nonce lets one person create many servers. It is written into the create
    // operation, whose author is the creator, so both inputs of the id are in the log.
    const auto serverId = serverIdFor(ownPeerId(), nonce);
    write(serverId, "create", json{{"name", name}, {"nonce", nonce}}.dump());
    // A new server opens with one text channel, so there is somewhere to talk straight away.
    std::array<std::uint8_t, 16> channelBytes{};
    randombytes_buf(channelBytes.data(), channelBytes.size());
    write(serverId, "channelCreate",
          json{{"channel", toHex(channelBytes)}, {"name", "general"}, {"category", nullptr}, {"type", "text"}}
              .dump());
    return serverId;
}

// Gives the caller a copy of its own, unaffected by later changes. sharedMemberState makes the
// same check without copying.
ServerState ServerService::memberState(const std::string& serverId) {
    return *sharedMemberState(serverId);
}

std::shared_ptr<const ServerState> ServerService::sharedMemberState(const std::string& serverId) {
    auto state = log()->sharedState(serverId);
    if (!state || state->deleted || !state->isMember(ownPeerId()))
        throw CoreFailure("unknown server: " + serverId);
    return state;
}

void ServerService::requestJoin(PendingJoin join) {
    const auto me = ownPeerId();
    const auto state = log()->state(join.serverId);
    if (state && !state->deleted && state->isMember(me)) throw CoreFailure("Already a member of this server");
    // Copied before the join is moved into the table, since the text left in a moved-from object
    // cannot be relied on.
    const auto serverId = join.serverId;
    {
        std::lock_guard lock(_mutex);
        _pendingJoins[serverId] = std::move(join);
    }
    topicsChanged();
    // Members known from an earlier membership are asked at once; otherwise the node carries the
    // request to a member it finds.
    if (!state) return;
    const auto request = joinRequestFor(serverId);
    for (const auto& [peerId, member] : state->members) {
        if (peerId == me) continue;
        noteAsked(serverId, peerId);
        sendTo(peerId, kJoinRequestKind, request);
    }
}

std::vector<PendingJoin> ServerService::pendingJoins() {
    // Called for its effect: after a change of data folder it clears the joins of the former one
    // before they are copied. It has to stay ahead of the lock, which it takes itself.
    log();
    std::lock_guard lock(_mutex);
    std::vector<PendingJoin> out;
    for (const auto& [serverId, join] : _pendingJoins) out.push_back(join);
    return out;
}

std::vector<std::uint8_t> ServerService::joinRequestFor(const std::string& serverId) {
    std::lock_guard lock(_mutex);
    const auto it = _pendingJoins.find(serverId);
    if (it == _pendingJoins.end()) throw CoreFailure("no join is pending for server " + serverId);
    return bytesOf({{"server", serverId},
                    {"nsfwConfirmed", it->second.nsfwConfirmed},
                    {"twitchProof", it->second.twitchProof ? json(*it->second.twitchProof) : json(nullptr)}});
}

// Decides, for this member's copy, whether the joiner is admitted, and returns an invitation or
// the text of a refusal. The first refusal wins, so a joiner lacking both a required Twitch proof
// and the confirmation hears of Twitch first. Nothing is written here: the join becomes an
// operation only when the joiner writes it in acceptInvite.
std::variant<ServerInvite, std::string> ServerService::answerJoinRequest(const std::string& joiner,
                                                                         const PendingJoin& request) {
    const auto me = ownPeerId();
    const auto state = log()->state(request.serverId);
    if (!state || state->deleted || !state->isMember(me))
        return std::string("unknown server: ") + request.serverId;
    if (auto refusal = joinRefusal(*state, joiner)) return *refusal;
    if (auto refusal = twitchRefusal(*state, request.twitchProof.has_value())) return *refusal;
    if (settingOf(*state, "is_nsfw") == "true" && !request.nsfwConfirmed)
        return "nsfw_confirm:" + state->name;
    // The joiner's entry in `joins`, or 0 without one, goes into the signed bytes, tying the
    // invitation to that number as well as to the server and the two people.
    const auto joins = state->joins.contains(joiner) ? state->joins.at(joiner) : 0;
    const auto signature =
        IdentityService::instance().sign(invitationBytes(request.serverId, me, joiner, joins));
    // An empty version vector stands for a copy that knows nothing, so this is the log from its
    // beginning.
    return ServerInvite{
        request.serverId, me, {signature.begin(), signature.end()}, log()->opsSince(request.serverId, {})};
}

// Applies the log the invitation carries and then writes the user's own join on top of it; the
// join needs the state which that log builds. The carried log may be empty, when the operations
// were sent ahead as sync batches.
void ServerService::acceptInvite(const ServerInvite& invite) {
    {
        std::lock_guard lock(_mutex);
        if (!_pendingJoins.contains(invite.serverId))
            throw CoreFailure("no join is pending for server " + invite.serverId);
    }
    std::vector<ServerOp> ops;
    for (const auto& op : invite.log) {
        if (op.serverId == invite.serverId) ops.push_back(op);
    }
    applyRemote(std::move(ops), false);
    try {
        write(invite.serverId, "join",
              json{{"inviter", invite.inviter}, {"invitation", toHex(invite.invitation)}}.dump());
    } catch (const CoreFailure& failure) {
        // A join that the log does not accept ends the attempt and is reported to the application,
        // so it does not stay pending with no answer to come.
        rejectJoin(invite.serverId, failure.what());
        return;
    }
    {
        std::lock_guard lock(_mutex);
        // Removed only after the join is written. Until then the entry is what lets admissibleFrom
        // take this server's operations from the members who were asked.
        _pendingJoins.erase(invite.serverId);
        _joinAsked.erase(invite.serverId);
    }
    topicsChanged();
}

void ServerService::rejectJoin(const std::string& serverId, const std::string& reason) {
    {
        std::lock_guard lock(_mutex);
        // The erase decides who reports. When two members refuse the same join, the second finds
        // no entry and returns, so the application hears of the attempt once.
        if (_pendingJoins.erase(serverId) == 0) return;
        _joinAsked.erase(serverId);
    }
    topicsChanged();
    publishEvent(isJoinRejection(reason) ? wire::network_event::twitchJoinRejected(serverId, reason)
                                         : wire::network_event::serverJoinFailed(serverId, reason));
}

VersionVector ServerService::versionVector(const std::string& serverId) {
    return log()->versionVector(serverId);
}

std::vector<ServerOp> ServerService::opsSince(const std::string& serverId, const VersionVector& known) {
    return log()->opsSince(serverId, known);
}

// Puts operations from others into the log and announces each server that changed. `sync` is true
// for operations that arrive as sync batches, which also publish how many were applied, and false
// for live ones and for an invitation's log. Nothing is forwarded to other members from here;
// noteChanged makes the next digest come soon.
BatchResult ServerService::applyRemote(std::vector<ServerOp> ops, bool sync) {
    auto result = log()->apply(std::move(ops));
    const auto me = ownPeerId();
    for (const auto& change : result.changes) {
        noteChanged(change.serverId);
        announce(change);
        // A joiner receives the log before it is a member: no sync to report for it yet.
        if (sync && change.after.isMember(me))
            publishEvent(wire::network_event::syncCompleted(change.serverId, change.opsApplied));
    }
    return result;
}

void ServerService::noteAsked(const std::string& serverId, const std::string& peerId) {
    std::lock_guard lock(_mutex);
    _joinAsked[serverId].insert(peerId);
}

// Needs both a join that is still pending and a request sent to this very peer. Invitations,
// refusals and operations for a server not yet joined are considered only if it holds.
bool ServerService::askedForJoin(const std::string& serverId, const std::string& peerId) {
    std::lock_guard lock(_mutex);
    const auto it = _joinAsked.find(serverId);
    return _pendingJoins.contains(serverId) && it != _joinAsked.end() && it->second.contains(peerId);
}

// Filters by who delivered the operations, before the log judges each of them. The sender need not
// be the author, since members pass on each other's operations in a sync.
std::vector<ServerOp> ServerService::admissibleFrom(const std::string& sender, std::vector<ServerOp> ops) {
    const auto me = ownPeerId();
    // The user's own devices carry every server of the user, new ones included.
    if (sender == me) return ops;
    {
        std::lock_guard lock(_mutex);
        if (_refusedFrom[sender] >= kMaxRefusedPerPeer) {
            logs::server.write("dropped operations from " + sender + ": too many were refused");
            return {};
        }
    }
    std::map<std::string, std::shared_ptr<const ServerState>> states;
    std::vector<ServerOp> out;
    for (auto& op : ops) {
        auto [it, fresh] = states.try_emplace(op.serverId);
        if (fresh) it->second = log()->sharedState(op.serverId);
        const auto& state = it->second;
        const bool held = state && state->exists() && !state->deleted && state->isMember(me);
        // In a server the user belongs to, the sender must be a member, except that someone not
        // yet known as one may deliver their own join. For other servers the sender must have been
        // asked for admission, which is how a joiner receives the log.
        const bool take = held ? state->isMember(sender) || (op.author == sender && op.kind == "join")
                               : askedForJoin(op.serverId, sender);
        if (take) out.push_back(std::move(op));
    }
    if (out.size() != ops.size())
        logs::server.write("dropped " + std::to_string(ops.size() - out.size()) + " operation(s) from " +
                           sender + " for servers it may not write to here");
    return out;
}

void ServerService::countRefusals(const std::string& sender, const BatchResult& result) {
    std::size_t refused = 0;
    // Only unauthorised and forged operations count. A gap means that earlier operations are
    // missing, which can happen to an honest member, so it must not bring the sender closer to the
    // limit.
    for (const auto& outcome : result.outcomes)
        if (outcome.status == OpStatus::unauthorised || outcome.status == OpStatus::forged) ++refused;
    if (refused == 0) return;
    std::lock_guard lock(_mutex);
    _refusedFrom[sender] += refused;
}

std::string ServerService::digestOf(const VersionVector& known) {
    std::vector<std::uint8_t> bytes;
    // Each chain is written as its name, a zero byte and its number in eight bytes, lowest first:
    // 258 becomes 02 01 and six zeros. Members compare only the resulting hash, so all must use
    // the same layout and the same order of chains, or equal copies would seem to differ and be
    // synchronised again and again.
    for (const auto& [chain, seq] : known) {
        bytes.insert(bytes.end(), chain.begin(), chain.end());
        bytes.push_back(0);
        for (int shift = 0; shift < 64; shift += 8) bytes.push_back(static_cast<std::uint8_t>(seq >> shift));
    }
    return blake2bHex(bytes);
}

void ServerService::noteChanged(const std::string& serverId) {
    const auto soonest = Clock::now() + kShortestExchangeWait;
    std::lock_guard lock(_mutex);
    auto& exchange = _exchanges[serverId];
    exchange.changed = true;
    // A default time point means that nothing is scheduled yet. The due time is only ever brought
    // nearer: further changes keep the time set by the first, so steady activity cannot put the
    // exchange off.
    if (exchange.due == Clock::time_point{} || exchange.due > soonest) exchange.due = soonest;
}

// Tells whether the gap has passed since this pair was last noted, and notes the present time if
// so. A refusal leaves the old time, so repeated attempts do not lengthen the wait: with a gap of
// 60 s, calls at 0, 40 and 70 s give true, false, true. The caller must hold _mutex.
bool ServerService::noteUnlessWithin(NotedPairs& noted, const std::string& serverId,
                                     const std::string& peerId, Clock::duration gap) {
    const auto now = Clock::now();
    // Keeps the table bounded. Entries past their gap have no effect any more and go first; if it
    // is still full, all go, at the price of letting some pairs through early.
    if (noted.size() >= kMaxDigestSenders)
        std::erase_if(noted, [&](const auto& entry) { return now - entry.second >= gap; });
    if (noted.size() >= kMaxDigestSenders) noted.clear();
    auto [it, fresh] = noted.try_emplace({serverId, peerId}, now);
    if (!fresh && now - it->second < gap) return false;
    it->second = now;
    return true;
}

bool ServerService::answerDigestNow(const std::string& serverId, const std::string& peerId) {
    std::lock_guard lock(_mutex);
    return noteUnlessWithin(_digestsAnswered, serverId, peerId, kDigestAnswerGap);
}

bool ServerService::askForSyncNow(const std::string& serverId, const std::string& peerId) {
    std::lock_guard lock(_mutex);
    return noteUnlessWithin(_syncAsked, serverId, peerId, kSyncAskGap);
}

// One round of comparison: for each of the user's servers that is due, one member within reach is
// picked at random and sent a digest. Targets are gathered first and sent to at the end, with no
// lock held.
void ServerService::exchangeDue() {
    const auto node = runningPeerNode();
    if (!node) return;
    const auto me = ownPeerId();
    const auto now = Clock::now();
    // A wait of 3/4 to 5/4 of its length, so members who changed together do not ask together.
    const auto spread = [](Clock::duration wait) {
        // For a wait of 60 s the fixed part is 45 s and the random part runs from 0 to just under
        // 30 s, so the result lies between 45 and 75 s.
        return wait * 3 / 4 + wait * randombytes_uniform(1024) / 2048;
    };
    std::set<std::string> own;
    std::vector<std::pair<std::string, std::string>> asks;  // (server, member)
    for (const auto& state : log()->sharedStates()) {
        if (state->deleted || !state->isMember(me)) continue;
        own.insert(state->serverId);
        {
            std::lock_guard lock(_mutex);
            auto& exchange = _exchanges[state->serverId];
            // A server met for the first time is only scheduled; its due time now lies ahead, so
            // the first digest waits for a later round.
            if (exchange.due == Clock::time_point{}) exchange.due = now + spread(kShortestExchangeWait);
            if (now < exchange.due) continue;
            // After a change the wait returns to the shortest; in quiet it doubles each time up to
            // the longest. The lower bound also lifts a wait that is still zero, which doubling
            // alone would leave at zero.
            exchange.wait = exchange.changed
                                ? kShortestExchangeWait
                                : std::clamp(exchange.wait * 2, kShortestExchangeWait, kLongestExchangeWait);
            exchange.changed = false;
            // Set before a member is looked for, so a server with nobody present waits its turn as
            // well and is not tried at every tick.
            exchange.due = now + spread(exchange.wait);
        }
        // Members announced in the topic (a few renew there) and members present on the network.
        std::set<std::string> found;
        for (auto& peerId : node->serverTopicMembers(state->serverId)) found.insert(std::move(peerId));
        for (const auto& peerId : node->presentPeople()) found.insert(peerId);
        std::vector<std::string> present;
        for (const auto& peerId : found)
            if (peerId != me && state->isMember(peerId)) present.push_back(peerId);
        if (present.empty()) continue;
        const auto picked = present[randombytes_uniform(static_cast<std::uint32_t>(present.size()))];
        asks.emplace_back(state->serverId, picked);
    }
    {
        std::lock_guard lock(_mutex);
        // Drops the timers of servers the user has left or that were deleted.
        std::erase_if(_exchanges, [&](const auto& entry) { return !own.contains(entry.first); });
    }
    for (const auto& [serverId, peerId] : asks) sendDigest(peerId, serverId);
}

void ServerService::exchangeLoop() {
    constexpr auto kTick = std::chrono::milliseconds(250);
    for (;;) {
        {
            std::unique_lock lock(_mutex);
            if (_wake.wait_for(lock, kTick, [this] { return _stopping; })) return;
        }
        // An exception that left the thread's function would end the process. Caught here, a
        // failed round is logged and the loop goes on with the next tick.
        try {
            exchangeDue();
        } catch (const std::exception& e) {
            logs::server.write(std::string("anti-entropy round failed: ") + e.what());
        }
    }
}

// Starts the exchange thread and registers a handler for each payload kind. Calling it again
// leaves a running thread alone.
void ServerService::attachToRouter() {
    {
        std::lock_guard lock(_mutex);
        if (!_exchanger.joinable()) _exchanger = std::thread([this] { exchangeLoop(); });
    }
    auto& router = PeerRouter::instance();
    const auto applyFrom = [this](const PeerPayload& payload, bool sync) {
        const auto ops = admissibleFrom(payload.peerId, decodeOps(payload.body));
        if (ops.empty()) return;
        // `ops` is passed as a copy because it is needed again below, where outcome i is matched
        // with operation i to find the servers with gaps. The set then gives one request per
        // server, however many gaps it has.
        const auto result = applyRemote(ops, sync);
        if (payload.peerId != ownPeerId()) countRefusals(payload.peerId, result);
        // A gap means this copy missed some of an author's operations: ask the sender for them.
        std::set<std::string> behind;
        for (std::size_t i = 0; i < ops.size(); ++i) {
            if (result.outcomes[i].status == OpStatus::gap) behind.insert(ops[i].serverId);
        }
        for (const auto& serverId : behind) requestSync(payload.peerId, serverId);
    };
    router.onInbound(kOpKind, [applyFrom](const PeerPayload& payload) { applyFrom(payload, false); });
    router.onInbound(kSyncKind, [applyFrom](const PeerPayload& payload) { applyFrom(payload, true); });
    router.onInbound(kSyncRequestKind, [this](const PeerPayload& payload) {
        const auto page = sync_pages::decode(payload.body);
        if (!page) {
            logs::server.write("dropped a malformed server sync request from " + payload.peerId);
            return;
        }
        const auto& serverId = page->serverId;
        // The log is the members' own: only a member gets it.
        const auto state = log()->sharedState(serverId);
        if (!state || !state->isMember(payload.peerId)) return;
        const auto answer = sync_pages::compare(*page, versionVector(serverId));
        sendOps(payload.peerId, kSyncKind, opsSince(serverId, answer.sendFrom));
        // The exchange goes both ways: when the asker holds operations this copy lacks, ask back.
        if (answer.askerHoldsMore) {
            noteChanged(serverId);
            requestSync(payload.peerId, serverId);
        }
    });
    router.onInbound(kSyncDigestKind, [this](const PeerPayload& payload) {
        const auto body = parsed(payload);
        const auto serverId = body.at("server").get<std::string>();
        const auto digest = body.at("digest").get<std::string>();
        const auto me = ownPeerId();
        const auto state = log()->sharedState(serverId);
        if (payload.peerId == me || !state || state->deleted || !state->isMember(me)) return;
        if (!state->isMember(payload.peerId)) {
            // Perhaps a member whose join has not reached this copy yet: the next exchange, with
            // a member this copy knows, comes sooner. Nothing is answered to whom it does not know.
            noteChanged(serverId);
            return;
        }
        // The gap is tested before the hash is computed, so a member who sends digests in quick
        // succession does not cause a hash for each. A digest that turns out equal uses up the gap
        // too.
        if (!answerDigestNow(serverId, payload.peerId) || digest == digestOf(versionVector(serverId))) return;
        // The copies differ: the exchange of version vectors sends each what it lacks.
        noteChanged(serverId);
        requestSync(payload.peerId, serverId);
    });
    router.onInbound(kJoinRequestKind, [this](const PeerPayload& payload) {
        const auto request = parsed(payload);
        PendingJoin join{request.at("server").get<std::string>(), proofOf(request),
                         request.at("nsfwConfirmed").get<bool>()};
        auto answer = answerJoinRequest(payload.peerId, join);
        if (auto* reason = std::get_if<std::string>(&answer)) {
            sendTo(payload.peerId, kJoinRejectedKind,
                   bytesOf({{"server", join.serverId}, {"reason", *reason}}));
            return;
        }
        const auto& invite = std::get<ServerInvite>(answer);
        // The log goes ahead in batches that fit an envelope; the node delivers them before the
        // invite, which then carries none.
        sendOps(payload.peerId, kSyncKind, invite.log);
        // An encoded empty list, not an empty text, because the receiver runs decodeOps on this
        // field whatever it holds.
        const auto log = encodeOps({});
        sendTo(payload.peerId, kInviteKind,
               bytesOf({{"server", invite.serverId},
                        {"inviter", invite.inviter},
                        {"invitation", toHex(invite.invitation)},
                        {"log", std::string(log.begin(), log.end())}}));
    });
    router.onInbound(kInviteKind, [this](const PeerPayload& payload) {
        const auto body = parsed(payload);
        const auto logText = body.at("log").get<std::string>();
        ServerInvite invite{
            body.at("server").get<std::string>(), body.at("inviter").get<std::string>(),
            fromHex(body.at("invitation").get<std::string>()),
            decodeOps(std::span(reinterpret_cast<const std::uint8_t*>(logText.data()), logText.size()))};
        // Only a member who was asked, and only in its own name.
        if (invite.inviter != payload.peerId || !askedForJoin(invite.serverId, payload.peerId)) return;
        acceptInvite(invite);
    });
    router.onInbound(kJoinRejectedKind, [this](const PeerPayload& payload) {
        const auto body = parsed(payload);
        const auto serverId = body.at("server").get<std::string>();
        // Only a member this join asked may turn it down.
        if (!askedForJoin(serverId, payload.peerId)) {
            logs::server.write("ignored a join refusal for " + serverId + " from " + payload.peerId +
                               ", who was not asked");
            return;
        }
        rejectJoin(serverId, body.at("reason").get<std::string>());
    });
}

}  // namespace tarvex::corelib
