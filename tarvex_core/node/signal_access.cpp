// Who may send the application a signal through this core. The core carries signals unchanged,
// but only from peers the user has a reason to hear from; everyone else's are dropped here, before
// the application sees them (blocked senders never get this far):
//
// - one-to-one calls: friends and members of a server the user is a member of;
// - direct data links: the user's own devices, friends, members of a shared server, peers in the
//   room this node is in and peers in a voice channel it has joined (the peers it links with);
//   the same peers are the only ones whose sessions the node raises, so the only ones the
//   application dials;
// - voice-channel signals: a peer allowed into that channel, while this node is in it;
// - forwarder signals: peers in a voice channel this node has joined, and the forwarders this run
//   joined, feeds or advertises; at the advertised forwarder itself any device, counted in its
//   room, while the room has space.

#include "debug_log.h"
#include "node_service.h"
#include "payload_texts.h"
#include "servers/server_service.h"
#include "store/store_registry.h"

namespace tarvex::corelib {

namespace {

const char* nameOf(SignalFamily family) {
    switch (family) {
        case SignalFamily::call:
            return "call";
        case SignalFamily::dataLink:
            return "data link";
        case SignalFamily::voice:
            return "voice channel";
        case SignalFamily::forwarder:
            return "forwarder";
    }
    return "";
}

bool isFriend(const std::string& person) {
    try {
        for (const auto& f : StoreRegistry::instance().messages()->loadFriends(std::string("accepted")))
            if (f.peerId == person) return true;
    } catch (const std::exception& e) {
        logs::node.write(std::string("cannot read the friends for a signal: ") + e.what());
    }
    return false;
}

}  // namespace

bool sharesServerWith(const std::string& person) {
    auto& servers = ServerService::instance();
    for (const auto& [serverId, member] : servers.serverTopics()) {
        if (!member) continue;
        try {
            if (servers.memberState(serverId).isMember(person)) return true;
        } catch (const std::exception&) {
            // left or deleted meanwhile
        }
    }
    return false;
}

bool knowsPerson(const std::string& person) {
    return isFriend(person) || sharesServerWith(person);
}

bool mayLinkWith(node::PeerNode& node, const std::string& device, const std::string& person) {
    return person == node.identityId() || node.inRoomWith(device) || node.inVoiceWith(device) ||
           knowsPerson(person);
}

bool maySignal(SignalFamily family, const PeerPayload& p, const std::string& serverId,
               const std::string& channelId) {
    const auto node = runningPeerNode();
    if (!node) return false;
    const auto& device = node::deviceOf(p);
    const auto& person = p.peerId;
    const bool allowed = [&] {
        switch (family) {
            case SignalFamily::call:
                return person != node->identityId() && (isFriend(person) || sharesServerWith(person));
            case SignalFamily::dataLink:
                return mayLinkWith(*node, device, person);
            case SignalFamily::voice:
                return node->voiceJoined(serverId, channelId) &&
                       mayUseVoiceChannel(serverId, channelId, person);
            case SignalFamily::forwarder:
                return node->inVoiceWith(device) || isForwarderOfThisNode(device) ||
                       admittedByThisForwarder(device);
        }
        return false;
    }();
    if (!allowed) logs::node.write(std::string("dropped a ") + nameOf(family) + " signal from " + device);
    return allowed;
}

}  // namespace tarvex::corelib
