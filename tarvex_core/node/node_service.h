#pragma once
// The running node of this process, shared by the network operations and the shutdown path.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "peer_node.h"

namespace tarvex::corelib {

class Dispatcher;

namespace node {
class PeerNode;
}

// The node's operation groups, registered with the node's own.
void registerDeviceOperations(Dispatcher& dispatcher);
void registerConferenceOperations(Dispatcher& dispatcher);
void registerTransportOperations(Dispatcher& dispatcher);
void registerRoomOperations(Dispatcher& dispatcher);
void registerVoiceKeyOperations(Dispatcher& dispatcher);
void registerForwarderOperations(Dispatcher& dispatcher);
// The fetch of a run woken for a notification; `startNode` starts the node as the user's start does.
void registerFetchNode(Dispatcher& dispatcher, std::function<void()> startNode);

// The DHT topic of a room code ("room/" and a keyed hash of the code); fails on an empty or
// malformed code.
std::string roomTopic(const std::string& code);
// What the running node tells rooms and the media forwarder's advertisement about peers it sees.
void roomPeerSeen(node::PeerNode::SeenIn where, const std::string& peerId, bool present);
void mediaForwarderSeen(node::PeerNode::SeenIn where, const std::string& peerId, bool present);
// Reads the infrastructure forwarder's setting and advertises it (offline until it is seen).
void advertiseMediaForwarder(node::PeerNode& node);
// The infrastructure forwarder's setting is saved only as the empty text (none) or a peer id,
// else the save fails; the running node advertises the new value at once.
bool isMediaForwarderSetting(std::string_view key);
void saveMediaForwarderSetting(const std::string& value);
// Whether the device is the advertised infrastructure forwarder, or a forwarder whose room this
// run of the node joined or whose ingest it feeds.
bool isForwarderOfThisNode(const std::string& device);
// Whether this node is the advertised infrastructure forwarder and the device is in its room, or
// now joins it (at most 64 devices).
bool admittedByThisForwarder(const std::string& device);
// A forwarder signal this node took from the device: a stream registration names the feeder
// whose feed notices it then takes for that stream (the forwarder's side).
void forwarderSignalTaken(const std::string& device, const std::string& type, const std::string& payload);
// A left voice channel's frame key is dropped.
void forgetVoiceKey(const std::string& serverId, const std::string& channelId);

// Whether a person may take part in the voice channel of a server id; for a conference's
// ("conf:" and its id) only its current members may. Other servers are not checked here.
bool mayUseVoice(const std::string& serverId, const std::string& person);

// Whether a person may be in a voice channel: a conference's follows `mayUseVoice`; a server's is
// open to the members who may see it, while the user is a member of that server.
bool mayUseVoiceChannel(const std::string& serverId, const std::string& channelId, const std::string& person);
// Throws CoreFailure when the user may not join that voice channel (unknown server or channel,
// not a voice channel, not allowed in it).
void requireVoiceJoin(const std::string& serverId, const std::string& channelId, const std::string& self);
// Has the node follow every voice channel the user can see in the servers the user is a member of.
void followVisibleVoiceChannels(node::PeerNode& node);
// Rechecks the voice channels' members, and which channels are followed, whenever a server's
// membership, roles or channels change.
void watchVoiceAccess();

// Whether the sender of a signal may reach the application with it (signal_access.cpp).
enum class SignalFamily { call, dataLink, voice, forwarder };
bool maySignal(SignalFamily family, const PeerPayload& payload, const std::string& serverId = {},
               const std::string& channelId = {});
// Whether the user knows the person: a friend, or a member of a shared server (security alerts
// are raised only about them).
bool knowsPerson(const std::string& person);
// Whether the application may have a data link with the device of that person: the own devices,
// friends, members of a shared server, peers in this node's room or in a voice channel it joined.
bool mayLinkWith(node::PeerNode& node, const std::string& device, const std::string& person);
// Whether the person is a member of a server the user is a member of (kicked and banned members
// no longer are).
bool sharesServerWith(const std::string& person);

// Stops the node if one runs; the router holds payloads again until the next start.
void stopPeerNode();
// The running node, or null.
std::shared_ptr<node::PeerNode> runningPeerNode();
// The running node; throws CoreFailure when none runs.
std::shared_ptr<node::PeerNode> liveNode();
// Asks the person for friendship (or accepts the request they sent); throws CoreFailure.
void sendFriendRequestTo(const std::string& peerId);

}  // namespace tarvex::corelib
