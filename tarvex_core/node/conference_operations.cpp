// Conferences: the user's meeting rooms (node.db) and the live meetings. A conference id names
// its host ("<host identity>-<random>"; rooms made before links carried ids used a dot), so a guest knows
// whom to ask and every participant knows who alone may admit, deny, remove and end. The host keeps the
// member list and sends it to every member when it changes; chat lines go from each member straight to the
// others. Everything that arrives is checked against that list: conference payloads from anyone but the host
// (lobby, admission, denial, removal, end, members) or from a non-member (chat, leaving) are dropped, and so
// are a non-member's voice announcements and signals in the meeting's voice channel. Every payload is
// a wire record (conference_payloads.h), read whole before any of it is looked at. Guesses at a
// room's access code are slowed down per guest and per room (access_code_guesses.h).

#include <sodium.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>

#include "access_code_guesses.h"
#include "core_failure.h"
#include "conference_payloads.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "identity/peer_id.h"
#include "node_service.h"
#include "peer_node.h"
#include "core_clock.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

namespace conferenceKinds = conference::kinds;
using conference::conferencePayloadOf;

constexpr std::string_view kVoicePrefix = "conf:";
constexpr const char* kVoiceChannel = "main";
constexpr std::size_t kMaxChatBytes = 4000;

struct Meeting {
    std::string host;
    bool hosting = false;
    bool admitted = false;                       // a guest let in (the host always is)
    std::set<std::string> members;               // identities, the host included
    std::map<std::string, std::string> waiting;  // host: identity -> display name
    std::string hostName;
};

std::mutex gConferenceMutex;
std::map<std::string, Meeting> gMeetings;  // by conference id
AccessCodeGuesses gCodeGuesses;

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The host named by a conference id, or absent when the id names none.
std::optional<std::string> hostOf(const std::string& confId) {
    // Peer ids are base58, which has neither separator.
    const auto dot = confId.find_first_of("-.");
    if (dot == std::string::npos) return std::nullopt;
    auto host = confId.substr(0, dot);
    if (!publicKeyFromPeerId(host)) return std::nullopt;
    return host;
}

std::string requireConf(const std::string& confId) {
    const auto host = hostOf(confId);
    if (!host) throw CoreFailure("not a conference id: " + confId);
    return *host;
}

template <wire::Record R>
void send(const std::string& to, const char* kind, const R& body) {
    PeerRouter::instance().sendToPeer(to, kind, wire::toBytes(body));
}

conference::MembersBody membersBody(const std::string& confId, const Meeting& m) {
    return {confId, wire::List<std::string>(std::vector<std::string>(m.members.begin(), m.members.end()))};
}

// Sends the member list to every member but the host itself.
void sendMembers(const std::string& confId, const Meeting& m) {
    const auto body = membersBody(confId, m);
    for (const auto& member : m.members)
        if (member != m.host) send(member, conferenceKinds::members, body);
}

std::string hashCode(const std::string& code) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, code.data(), code.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw CoreFailure("cannot keep the access code");
    return out;
}

wire::ConferenceInfo infoOf(const node::StoredRoom& r) {
    return {r.confId, r.name, r.waitingRoom, r.accessCodeHash.has_value(), r.extraFlag, r.createdAt};
}

std::optional<node::StoredRoom> ownRoom(node::PeerNode& n, const std::string& confId) {
    for (auto& r : n.state().rooms())
        if (r.confId == confId && hostOf(r.confId) == n.identityId()) return r;
    return std::nullopt;
}

void leaveVoiceOf(node::PeerNode& n, const std::string& confId) {
    n.leaveVoice(std::string(kVoicePrefix) + confId, kVoiceChannel);
}

// Ends a meeting this user hosts: every other member is told.
void endHosted(node::PeerNode& n, const std::string& confId) {
    std::optional<Meeting> m;
    {
        std::lock_guard lock(gConferenceMutex);
        const auto it = gMeetings.find(confId);
        if (it == gMeetings.end() || !it->second.hosting) return;
        m = std::move(it->second);
        gMeetings.erase(it);
    }
    const conference::NoticeBody ended{confId};
    for (const auto& member : m->members)
        if (member != m->host) send(member, conferenceKinds::ended, ended);
    for (const auto& [peer, name] : m->waiting) send(peer, conferenceKinds::ended, ended);
    leaveVoiceOf(n, confId);
}

// The meeting a payload from the host is for, as a guest; null when the sender is not its host.
Meeting* guestMeetingFromHost(const std::string& confId, const std::string& sender) {
    const auto it = gMeetings.find(confId);
    if (it == gMeetings.end() || it->second.hosting || it->second.host != sender) return nullptr;
    return &it->second;
}

// Whether a room's access code admits this join; a wrong one, or one that comes while its sender or
// the room must wait, is denied and logged.
bool codeAdmits(const PeerPayload& p, const std::string& confId, const std::string& hash,
                const std::optional<std::string>& given) {
    const auto now = steadyMs();
    if (const auto wait = gCodeGuesses.waitMs(confId, p.peerId, now); wait > 0) {
        logs::conf.write("refused an access code from " + p.peerId + " for " + confId + " unchecked: " +
                         std::to_string((wait + 999) / 1000) + " s to wait after wrong ones");
        send(p.peerId, conferenceKinds::denied, conference::DeniedBody{confId, "try_later"});
        return false;
    }
    const std::string code = given.value_or("");
    if (code.empty()) {
        // No code is no guess: the guest is asked for one and is not made to wait for it.
        send(p.peerId, conferenceKinds::denied, conference::DeniedBody{confId, "wrong_code"});
        return false;
    }
    if (crypto_pwhash_str_verify(hash.c_str(), code.data(), code.size()) != 0) {
        gCodeGuesses.wrong(confId, p.peerId, now);
        logs::conf.write("denied " + p.peerId + " a wrong access code for " + confId);
        send(p.peerId, conferenceKinds::denied, conference::DeniedBody{confId, "wrong_code"});
        return false;
    }
    gCodeGuesses.right(confId, p.peerId);
    return true;
}

// --- What arrives. Each handler is given the payload's record, read whole. ---

void onJoin(const PeerPayload& p, const conference::JoinBody& body) {
    const auto& confId = body.conf;
    const auto n = liveNode();
    if (hostOf(confId) != n->identityId()) return;
    const auto room = ownRoom(*n, confId);
    if (!room) return;
    if (room->accessCodeHash && !codeAdmits(p, confId, *room->accessCodeHash, body.code)) return;
    std::string hostName;
    bool admitNow = false, askHost = false;
    std::optional<Meeting> changed;
    {
        std::lock_guard lock(gConferenceMutex);
        const auto it = gMeetings.find(confId);
        if (it == gMeetings.end() || !it->second.hosting) {
            send(p.peerId, conferenceKinds::denied, conference::DeniedBody{confId, "not_started"});
            return;
        }
        auto& m = it->second;
        hostName = m.hostName;
        if (m.members.contains(p.peerId)) {
            admitNow = true;  // asked again (a restart): let back in
        } else if (room->waitingRoom) {
            askHost = m.waiting.emplace(p.peerId, body.name).second;
        } else {
            m.members.insert(p.peerId);
            admitNow = true;
        }
        if (admitNow) changed = m;
    }
    send(p.peerId, conferenceKinds::lobby, conference::LobbyBody{confId, hostName, "", room->name});
    if (askHost)
        publishEvent(
            wire::network_event::conferenceJoinRequestReceived(confId, p.peerId, body.name, body.avatar));
    if (changed) {
        send(p.peerId, conferenceKinds::admitted, membersBody(confId, *changed));
        sendMembers(confId, *changed);
    }
}

void onLobby(const PeerPayload& p, const conference::LobbyBody& body) {
    {
        std::lock_guard lock(gConferenceMutex);
        auto* m = guestMeetingFromHost(body.conf, p.peerId);
        if (!m) return;
        m->hostName = body.hostName;
    }
    publishEvent(wire::network_event::conferenceLobbyInfo(body.conf, p.peerId, body.hostName, body.hostAvatar,
                                                          body.title));
}

// The members a list names: identities only, the host always among them.
std::set<std::string> membersIn(const conference::MembersBody& body, const std::string& host) {
    std::set<std::string> out{host};
    for (const auto& member : body.members)
        if (publicKeyFromPeerId(member)) out.insert(member);
    return out;
}

void onAdmitted(const PeerPayload& p, const conference::MembersBody& body) {
    {
        std::lock_guard lock(gConferenceMutex);
        auto* m = guestMeetingFromHost(body.conf, p.peerId);
        if (!m) return;
        const bool first = !m->admitted;
        m->admitted = true;
        m->members = membersIn(body, m->host);
        if (!first) return;
    }
    publishEvent(wire::network_event::conferenceAdmitted(body.conf));
}

void onMembers(const PeerPayload& p, const conference::MembersBody& body) {
    std::lock_guard lock(gConferenceMutex);
    auto* m = guestMeetingFromHost(body.conf, p.peerId);
    if (!m || !m->admitted) return;
    m->members = membersIn(body, m->host);
}

void onDenied(const PeerPayload& p, const conference::DeniedBody& body) {
    {
        std::lock_guard lock(gConferenceMutex);
        if (!guestMeetingFromHost(body.conf, p.peerId)) return;
        gMeetings.erase(body.conf);
    }
    publishEvent(wire::network_event::conferenceJoinDenied(body.conf, body.reason));
}

void onRemovedByHost(const PeerPayload& p, const conference::NoticeBody& body, bool ended) {
    {
        std::lock_guard lock(gConferenceMutex);
        if (!guestMeetingFromHost(body.conf, p.peerId)) {
            logs::conf.write("ignored a meeting " + std::string(ended ? "end" : "removal") + " from " +
                             p.peerId + ", who does not host " + body.conf);
            return;
        }
        gMeetings.erase(body.conf);
    }
    // This runs on the node's thread, which must not wait for itself, so the meeting's voice
    // channel is not left here: without the meeting the voice filter refuses the user, and the
    // check that follows every conference payload (`guarded`) has the next tick leave it.
    const auto by = p.device.empty() ? p.peerId : p.device;
    publishEvent(ended ? wire::network_event::conferenceEnded(body.conf, by)
                       : wire::network_event::conferenceKicked(body.conf, by));
}

void onKicked(const PeerPayload& p, const conference::NoticeBody& body) {
    onRemovedByHost(p, body, false);
}

void onEnded(const PeerPayload& p, const conference::NoticeBody& body) {
    onRemovedByHost(p, body, true);
}

void onChat(const PeerPayload& p, const conference::ChatBody& body) {
    if (body.text.empty() || body.text.size() > kMaxChatBytes) return;
    {
        std::lock_guard lock(gConferenceMutex);
        const auto it = gMeetings.find(body.conf);
        if (it == gMeetings.end() || !(it->second.hosting || it->second.admitted) ||
            !it->second.members.contains(p.peerId)) {
            logs::conf.write("dropped a chat line from " + p.peerId + ", not a member of " + body.conf);
            return;
        }
    }
    publishEvent(wire::network_event::conferenceChatMessage(body.conf, p.peerId, body.text, body.ts));
}

void onLeave(const PeerPayload& p, const conference::NoticeBody& body) {
    std::optional<Meeting> changed;
    {
        std::lock_guard lock(gConferenceMutex);
        const auto it = gMeetings.find(body.conf);
        if (it == gMeetings.end() || !it->second.hosting) return;
        it->second.waiting.erase(p.peerId);
        if (!it->second.members.erase(p.peerId)) return;
        changed = it->second;
    }
    sendMembers(body.conf, *changed);
}

// Who may be in a meeting's voice channel may have changed.
void recheckVoice() {
    if (auto n = runningPeerNode()) n->recheckVoiceMembers();
}

// Reads each payload of `kind` as the record `R` and hands it on; a payload that is not exactly
// such a record is dropped.
template <wire::Record R>
void guarded(const char* kind, void (*handler)(const PeerPayload&, const R&)) {
    PeerRouter::instance().onInbound(kind, [handler](const PeerPayload& p) {
        const auto body = conferencePayloadOf<R>(p.body);
        if (!body) {
            logs::conf.write("dropped a malformed " + p.kind + " from " + p.peerId);
            return;
        }
        handler(p, *body);
        recheckVoice();
    });
}

}  // namespace

bool mayUseVoice(const std::string& serverId, const std::string& person) {
    if (!serverId.starts_with(kVoicePrefix)) return true;
    std::lock_guard lock(gConferenceMutex);
    const auto it = gMeetings.find(serverId.substr(kVoicePrefix.size()));
    return it != gMeetings.end() && (it->second.hosting || it->second.admitted) &&
           it->second.members.contains(person);
}

void registerConferenceOperations(Dispatcher& dispatcher) {
    guarded(conferenceKinds::join, onJoin);
    guarded(conferenceKinds::lobby, onLobby);
    guarded(conferenceKinds::admitted, onAdmitted);
    guarded(conferenceKinds::members, onMembers);
    guarded(conferenceKinds::denied, onDenied);
    guarded(conferenceKinds::kicked, onKicked);
    guarded(conferenceKinds::ended, onEnded);
    guarded(conferenceKinds::chat, onChat);
    guarded(conferenceKinds::leave, onLeave);

    // Rooms.
    dispatcher.serve<ops::ConferenceList>([](const ops::ConferenceList::Args&) {
        const auto n = liveNode();
        std::vector<wire::ConferenceInfo> out;
        for (const auto& r : n->state().rooms())
            if (hostOf(r.confId) == n->identityId()) out.push_back(infoOf(r));
        return wire::List<wire::ConferenceInfo>(std::move(out));
    });
    dispatcher.serve<ops::ConferenceUpsert>([](const ops::ConferenceUpsert::Args& a) {
        const auto n = liveNode();
        const auto first = a.name.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) throw CoreFailure("a room needs a name");
        const auto name = a.name.substr(first, a.name.find_last_not_of(" \t\r\n") - first + 1);
        node::StoredRoom room;
        if (a.conferenceId) {
            const auto existing = ownRoom(*n, *a.conferenceId);
            if (!existing) throw CoreFailure("no room of yours: " + *a.conferenceId);
            room = *existing;
        } else {
            node::Bytes random(8);
            randombytes_buf(random.data(), random.size());
            std::string hex;
            for (auto b : random) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
            room.confId = n->identityId() + "-" + hex;
            room.createdAt = nowMs();
        }
        room.name = name;
        room.waitingRoom = a.waitingRoom;
        room.extraFlag = a.extraFlag;
        if (a.accessCode)
            room.accessCodeHash =
                a.accessCode->empty() ? std::nullopt : std::optional(hashCode(*a.accessCode));
        n->state().saveRoom(room);
        return infoOf(room);
    });
    dispatcher.serve<ops::ConferenceDelete>([](const ops::ConferenceDelete::Args& a) {
        const auto n = liveNode();
        if (!ownRoom(*n, a.conferenceId)) throw CoreFailure("no room of yours: " + a.conferenceId);
        endHosted(*n, a.conferenceId);
        n->state().deleteRoom(a.conferenceId);
        gCodeGuesses.forgetRoom(a.conferenceId);
        return wire::Unit{};
    });

    // Meetings.
    dispatcher.serve<ops::ConferenceStart>([](const ops::ConferenceStart::Args& a) {
        const auto n = liveNode();
        if (!ownRoom(*n, a.conferenceId)) throw CoreFailure("no room of yours: " + a.conferenceId);
        {
            std::lock_guard lock(gConferenceMutex);
            auto& m = gMeetings[a.conferenceId];
            if (!m.hosting) m = Meeting{n->identityId(), true, true, {n->identityId()}, {}, a.hostName};
            m.hostName = a.hostName;
        }
        recheckVoice();
        return wire::Unit{};
    });
    dispatcher.serve<ops::ConferenceRequestJoin>([](const ops::ConferenceRequestJoin::Args& a) {
        const auto n = liveNode();
        const auto host = requireConf(a.conferenceId);
        if (host == n->identityId()) throw CoreFailure("this conference is your own room; start it instead");
        {
            std::lock_guard lock(gConferenceMutex);
            auto& m = gMeetings[a.conferenceId];
            if (!m.admitted) m = Meeting{host, false, false, {}, {}, {}};
        }
        send(host, conferenceKinds::join,
             conference::JoinBody{a.conferenceId, a.displayName, a.avatar, a.accessCode});
        return wire::Unit{};
    });
    dispatcher.serve<ops::ConferenceAdmit>([](const ops::ConferenceAdmit::Args& a) {
        Meeting changed;
        {
            std::lock_guard lock(gConferenceMutex);
            const auto it = gMeetings.find(a.conferenceId);
            if (it == gMeetings.end() || !it->second.hosting)
                throw CoreFailure("you do not host " + a.conferenceId);
            if (!it->second.waiting.erase(a.peerId)) throw CoreFailure(a.peerId + " is not waiting");
            it->second.members.insert(a.peerId);
            changed = it->second;
        }
        send(a.peerId, conferenceKinds::admitted, membersBody(a.conferenceId, changed));
        sendMembers(a.conferenceId, changed);
        recheckVoice();
        return wire::Unit{};
    });
    dispatcher.serve<ops::ConferenceDeny>([](const ops::ConferenceDeny::Args& a) {
        {
            std::lock_guard lock(gConferenceMutex);
            const auto it = gMeetings.find(a.conferenceId);
            if (it == gMeetings.end() || !it->second.hosting)
                throw CoreFailure("you do not host " + a.conferenceId);
            if (!it->second.waiting.erase(a.peerId)) throw CoreFailure(a.peerId + " is not waiting");
        }
        send(a.peerId, conferenceKinds::denied, conference::DeniedBody{a.conferenceId, a.reason});
        return wire::Unit{};
    });
    dispatcher.serve<ops::ConferenceKick>([](const ops::ConferenceKick::Args& a) {
        Meeting changed;
        {
            std::lock_guard lock(gConferenceMutex);
            const auto it = gMeetings.find(a.conferenceId);
            if (it == gMeetings.end() || !it->second.hosting)
                throw CoreFailure("you do not host " + a.conferenceId);
            if (a.peerId == it->second.host || !it->second.members.erase(a.peerId))
                throw CoreFailure(a.peerId + " is not a participant");
            changed = it->second;
        }
        send(a.peerId, conferenceKinds::kicked, conference::NoticeBody{a.conferenceId});
        sendMembers(a.conferenceId, changed);
        recheckVoice();
        return wire::Unit{};
    });
    dispatcher.serve<ops::ConferenceEnd>([](const ops::ConferenceEnd::Args& a) {
        const auto n = liveNode();
        {
            std::lock_guard lock(gConferenceMutex);
            const auto it = gMeetings.find(a.conferenceId);
            if (it == gMeetings.end() || !it->second.hosting)
                throw CoreFailure("you do not host " + a.conferenceId);
        }
        endHosted(*n, a.conferenceId);
        recheckVoice();
        return wire::Unit{};
    });
    dispatcher.serve<ops::ConferenceLeave>([](const ops::ConferenceLeave::Args& a) {
        const auto n = liveNode();
        std::optional<Meeting> left;
        {
            std::lock_guard lock(gConferenceMutex);
            const auto it = gMeetings.find(a.conferenceId);
            if (it == gMeetings.end()) throw CoreFailure("not in the meeting " + a.conferenceId);
            if (!it->second.hosting) {
                left = std::move(it->second);
                gMeetings.erase(it);
            }
        }
        if (!left) {
            // A meeting does not outlive its host's leaving.
            endHosted(*n, a.conferenceId);
            return wire::Unit{};
        }
        send(left->host, conferenceKinds::leave, conference::NoticeBody{a.conferenceId});
        leaveVoiceOf(*n, a.conferenceId);
        recheckVoice();
        return wire::Unit{};
    });
    dispatcher.serve<ops::ConferenceSendChat>([](const ops::ConferenceSendChat::Args& a) {
        const auto n = liveNode();
        if (a.text.empty() || a.text.size() > kMaxChatBytes)
            throw CoreFailure("a chat line holds 1 to 4000 bytes");
        std::set<std::string> others;
        {
            std::lock_guard lock(gConferenceMutex);
            const auto it = gMeetings.find(a.conferenceId);
            if (it == gMeetings.end() || !(it->second.hosting || it->second.admitted))
                throw CoreFailure("not in the meeting " + a.conferenceId);
            others = it->second.members;
        }
        others.erase(n->identityId());
        const auto ts = nowMs();
        const conference::ChatBody line{a.conferenceId, a.text, ts};
        for (const auto& member : others) send(member, conferenceKinds::chat, line);
        return ts;
    });
}

}  // namespace tarvex::corelib
