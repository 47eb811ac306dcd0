#pragma once
// The peer-to-peer node: one OpenDHT node per installation. Every node listens on its own inbox
// key; a payload for a peer is sealed (envelope.h) and put under the peer's inbox key, where the
// DHT keeps it while the peer is away. Kept payloads carry a counter per recipient and stay in the
// sender's outbox (node.db), re-announced, until the recipient acknowledges them, so they arrive
// once, in order, even across restarts of either side. Signals and typing are sealed the same way
// but neither counted nor kept.
//
// Presence, voice-channel membership and server membership travel as signed announcements under
// shared keys; a peer whose announcement is not renewed expires. The node speaks as whoever its
// `NodeKeys` sign for (the unlocked identity in the core). The relay, when one is named, is a well-known DHT
// node the node bootstraps from and pings to report the relay connection.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device_list.h"
#include "envelope.h"
#include "node_links.h"
#include "node_state_store.h"
#include "transport/peer_transport.h"

namespace dht {
class DhtRunner;
}

namespace tarvex::corelib::node {

struct HostPort {
    std::string host;
    std::uint16_t port = 0;
};

// "host", "host:port", "udp://host:port" or "[v6]:port"; absent when the text is none of these.
std::optional<HostPort> parseHostPort(std::string_view text, std::uint16_t defaultPort);

struct NodeConfig {
    std::filesystem::path folder;
    std::uint16_t port = 0;
    std::string bindAddress;  // empty: every interface
    std::vector<HostPort> bootstrap;
    std::optional<HostPort> relay;
    bool lanDiscovery = true;
    bool invisible = false;
    std::int64_t retentionMs = 7LL * 86400 * 1000;
    // The identity this node belongs to, and its signature (device lists). The node's own keys
    // are the identity's on its first installation and a device key of its own on a linked one.
    std::string identity;
    std::function<std::array<std::uint8_t, 64>(std::span<const std::uint8_t>)> identitySign;
    bool forwarding = true;
    // The most DHT listens (rooms) this node holds at once: its inbox, its topics (presence,
    // servers, voice channels, a meeting's room) and the device lists it follows.
    std::size_t roomLimit = 2000;
    // Presence and server topics on the DHT are renewed by this many devices (those ranked first);
    // each node keeps this many neighbours its announcement is renewed to over links
    // (peer_node_presence.cpp). Test drivers lower them through the environment.
    std::size_t rendezvous = 6;
    std::size_t neighbours = 4;
};

class PeerNode : public PeerTransport, public std::enable_shared_from_this<PeerNode> {
  public:
    // Timings, shortened by tests through the environment of the driver only where noted.
    static constexpr std::int64_t kAnnounceEveryMs = 20'000;
    static constexpr std::int64_t kPeerExpiresAfterMs = 65'000;
    static constexpr std::int64_t kRelayPingEveryMs = 3'000;
    // A receiver missing envelopes ahead of ones it holds asks the sender again this often, until
    // they come or the sender says they are gone; a sender offers what waits unacknowledged
    // longer than this again to a recipient that is present.
    static constexpr std::int64_t kGapAskEveryMs = 2'000;
    static constexpr std::int64_t kResendAfterMs = 5'000;
    static constexpr std::size_t kResendBatch = 64;
    // Asks for missing envelopes answered per asking device and second; more are dropped (logged).
    static constexpr int kResendAsksPerSecond = 8;
    // What one sender may have waiting behind a gap: envelopes and their bodies' bytes.
    static constexpr std::size_t kMaxHeldAhead = 256;
    static constexpr std::size_t kMaxHeldAheadBytes = 4 * 1024 * 1024;
    static constexpr std::int64_t kEphemeralMaxAgeMs = 120'000;
    // How often kept envelopes past the retention leave the outbox.
    static constexpr std::int64_t kExpireEveryMs = 5'000;
    // Direct links: at most this many kept envelopes travel to a linked device ahead of its
    // acknowledgement; what it leaves unacknowledged is offered again after a wait that doubles up
    // to the longest. A kept envelope for a device that has no link once this grace has passed
    // goes to the DHT (the device's inbox), as does one for a device that announces no link.
    static constexpr std::uint64_t kLinkWindow = 128;
    static constexpr std::int64_t kLinkResendFirstMs = 5'000;
    static constexpr std::int64_t kLinkResendLongestMs = 60'000;
    static constexpr std::int64_t kLinkGraceMs = 3'000;
    static constexpr std::int64_t kLinkRetryFirstMs = 2'000;
    static constexpr std::int64_t kLinkRetryLongestMs = 120'000;
    static constexpr std::size_t kMaxLinkAddressesKnown = 4096;

    // Called for a peer first seen (again) in presence (empty server id) or in a server's topic.
    using PeerFound = std::function<void(const std::string& serverId, const std::string& peerId)>;

    static std::shared_ptr<PeerNode> start(NodeKeys keys, NodeConfig config);
    ~PeerNode() override;

    void stop();

    // The node's own id on the network (this device's).
    const std::string& peerId() const { return _peerId; }
    const std::string& identityId() const { return _identityId; }
    std::uint16_t boundPort() const;
    // The requests the DHT node sent since the last call, by kind: what its routing table (pings,
    // finds), its searches (gets), its listens and their renewals, and its puts cost apart from the
    // answers. The upkeep benchmark reads them; each call starts the counts anew.
    struct DhtRequests {
        unsigned ping = 0, find = 0, get = 0, listen = 0, put = 0;
    };
    DhtRequests takeDhtRequests();

    // Counted and kept until acknowledged.
    void send(PeerPayload payload) override;
    // To many people at once (peer_node_relay.cpp): when many of them are linked, the payload is
    // signed once and each of a few of them passes it on to a group of the others.
    void sendToMany(const std::vector<std::string>& peerIds, const std::string& kind,
                    const Bytes& body) override;
    // Below this many linked recipients every one gets the payload from the sender itself. A head
    // that refused its order, that is gone with it unacknowledged this long, or that takes nothing
    // for the longest wait has its group sent to directly.
    static constexpr std::size_t kPassOnFrom = 16;
    static constexpr std::size_t kMaxPassOnGroup = 64;
    static constexpr std::int64_t kPassOnAckMs = 8'000;
    static constexpr std::int64_t kPassOnLongestMs = 120'000;
    static constexpr std::int64_t kPassOnRefusalWaitMs = 30'000;
    static constexpr std::size_t kMaxPassOnWaiting = 4096;
    static constexpr std::size_t kMaxPassOnSeen = 8192;
    // Neither counted nor kept: signals and typing, useless once late. To every device of the
    // person, or (signals) to exactly the device named.
    void sendEphemeral(const std::string& peerId, const std::string& kind, const Bytes& body,
                       bool toEveryDevice = true);

    // What the inbox listener hands over for each value under this node's inbox key; only an
    // envelope that opens, verifies and is neither blocked nor a replay reaches the router.
    void receive(const Bytes& sealed);

    void setInvisible(bool invisible);
    void setRetention(std::int64_t retentionMs);

    // The servers whose topic this node watches, true where it announces itself as a member; a
    // joiner watches without announcing, to find a member to ask. Replaces the earlier set.
    void setServerTopics(const std::map<std::string, bool>& servers);
    // The people (identities, not this one) announced as members in a server's topic now.
    std::vector<std::string> serverTopicMembers(const std::string& serverId);
    void setOnPeerFound(PeerFound handler);

    // Devices. `personOf` is the identity a listed device belongs to (the id itself otherwise);
    // `devicesOf` the devices a payload for that person goes to.
    std::string personOf(const std::string& peerId);
    // The people (identities) with a device present on the network, this one included.
    std::set<std::string> presentPeople();
    std::vector<std::string> devicesOf(const std::string& person);
    std::optional<DeviceList> deviceList(const std::string& identity);
    std::vector<DeviceList> knownDeviceLists();
    // The own identity's list as signed, empty while it has none.
    Bytes ownDeviceListSigned();
    // Takes a signed list received outside the DHT (a completed link); false when it is not newer.
    bool acceptDeviceList(const Bytes& signedList);
    // A signature by this device's network key.
    std::array<std::uint8_t, 64> signAsDevice(std::span<const std::uint8_t> message) {
        return _keys.sign(message);
    }
    // Signs the own identity's new list, keeps it and publishes it; fails when it is not newer.
    void publishOwnDeviceList(DeviceList list);
    // Keeps the person's device list current from the DHT (once per person). At the room limit the
    // follow used longest ago (never the own identity's) is dropped to make room: the list it
    // brought stays known, and is followed again when that person is spoken to.
    void followDevices(const std::string& person);
    // The rooms held and the most that may be; raised as a room budget whenever they change.
    struct Rooms {
        std::size_t joined = 0;
        std::size_t limit = 0;
    };
    Rooms rooms() const { return {1 + _topicCount.load() + _followCount.load(), _config.roomLimit}; }

    // Plain values under a named DHT key (link codes). A permanent value is re-announced until
    // cancelled.
    void putValue(const std::string& keyName, const Bytes& value, bool permanent);
    void cancelValue(const std::string& keyName, const Bytes& value);
    void getValues(const std::string& keyName, std::function<void(std::vector<Bytes>)> done);

    // The application's data links (general lane). Envelopes also travel over them: straight to
    // the recipient when linked to it, otherwise to every linked peer, where a node that forwards
    // for peers passes on what came straight from its sender to a recipient it is linked to.
    void setLinkOpen(const std::string& peerId, bool open);
    bool linkOpen(const std::string& peerId);
    // Whether an envelope of that device has opened here in this run.
    bool hasSession(const std::string& device);
    // Whom the application may dial a data link to: `sessionEstablished` (which has it dial) is
    // raised for a device only while the filter lets it, once; a device it refused is asked again
    // at its next envelope. Without a filter no session is raised.
    using SessionFilter =
        std::function<bool(PeerNode& node, const std::string& device, const std::string& person)>;
    void setSessionFilter(SessionFilter filter);
    // Whom security alerts are raised about (new and removed devices): the people the user knows.
    // Without a filter none are.
    using PersonFilter = std::function<bool(const std::string& person)>;
    void setAlertFilter(PersonFilter filter);
    // New devices named in one alert at most (the rest are counted).
    static constexpr std::size_t kDevicesNamedInAlert = 5;
    // Devices with a session kept at most; past it, only those the filter lets are recorded.
    static constexpr std::size_t kMaxSessionsKept = 4096;
    // Raises `sessionEstablished` again for each device of the person with a session here that
    // the filter lets, so the application dials those devices anew (a friendship that just began
    // lets their signals pass), and once more `kAnnounceAgainMs` later unless a data link to one
    // of them is open by then: a dial made while they were strangers may still have been waiting,
    // and beside it the application dials nothing new. Called once per change of the friendship.
    void announceSessionsWith(const std::string& person);
    // Longer than the application's connect timeout (10 s), so the dials made before have ended.
    static constexpr std::int64_t kAnnounceAgainMs = 11'000;
    // Whether this node has a direct link to the device (node_links.h), and what its links carried.
    bool directLinkOpen(const std::string& device);
    NodeLinks::Counters directLinkCounters();
    void setForwarding(bool enabled);
    void receiveFromLink(const std::string& fromPeer, const Bytes& data);

    // Who may be in a voice channel: announcements of a person the filter refuses are ignored.
    using VoiceFilter = std::function<bool(const std::string& serverId, const std::string& channelId,
                                           const std::string& person)>;
    void setVoiceFilter(VoiceFilter filter);
    // Applies the filter again to everyone announced in a joined voice channel.
    void recheckVoiceMembers();
    NodeStateStore& state() { return _state; }

    void joinVoice(const std::string& serverId, const std::string& channelId);
    void leaveVoice(const std::string& serverId, const std::string& channelId);
    // The voice channels whose members this node follows whether or not it has joined them (every
    // voice channel the user can see): their joins and leaves are raised as in a joined one. At
    // most `kMaxFollowedVoiceChannels` (the first in order); replaces the earlier set, and who was
    // shown in a channel dropped from it is raised as gone.
    static constexpr std::size_t kMaxFollowedVoiceChannels = 256;
    void followVoiceChannels(std::set<std::pair<std::string, std::string>> channels);
    // The devices announced in a followed or joined voice channel, this one not among them.
    std::vector<std::string> voiceMembers(const std::string& serverId, const std::string& channelId);
    bool voiceJoined(const std::string& serverId, const std::string& channelId);
    // Whether the device is announced in a voice channel this node has joined.
    bool inVoiceWith(const std::string& device);
    // The application's media no longer hears a member of a joined voice channel. Without an open
    // direct link to it either (a program that ends closes its links at once) the device is taken
    // out of every voice channel now, as its lapse would, instead of 65 s later; its next
    // announcement brings it back should it still be there. True when it was taken out.
    bool dropUnheardVoiceMember(const std::string& device);
    // Whether the device is present in the room this node is in.
    bool inRoomWith(const std::string& device);
    // Whether the device's presence announcements are current.
    bool presentDevice(const std::string& device);

    // A room: a group of peers that share a room code, met under a topic named by a hash of the
    // code (room_operations.cpp). One room at a time; joining another leaves the current one.
    // Its peers are reported as discovered and expired like presence peers.
    void joinRoom(const std::string& topic);
    std::optional<std::string> currentRoom();
    bool roomHas(const std::string& topic, const std::string& peerId);
    // Called when a peer appears (true) or goes (false) in presence or in the room.
    enum class SeenIn { presence, room };
    using PeerSeen = std::function<void(SeenIn where, const std::string& peerId, bool present)>;
    void setOnPeerSeen(PeerSeen handler);

    // Sessions with a device (peer_node_sessions.cpp): it counts as connected while a direct link
    // to it is open or its presence is fresh. The first of them coming up raises `peerConnected`,
    // the last closing or lapsing `peerDisconnected`, each once per change; the handler hears the
    // same, after the event.
    using PeerConnection = std::function<void(const std::string& device, bool connected)>;
    void setOnPeerConnection(PeerConnection handler);
    // The people (identities) with a connected device, this one included.
    std::set<std::string> connectedPeople();
    // How long an orderly stop waits for its goodbye announcements to be stored.
    static constexpr std::int64_t kGoodbyeWaitMs = 2'000;

  private:
    struct Topic;
    struct Gap;

    PeerNode(NodeKeys keys, NodeConfig config);
    void run();
    // The joined voice channels found no longer allowed, and still not, taken from the list.
    std::set<std::pair<std::string, std::string>> lostVoiceChannels();
    void putKept(const OutboxEntry& entry);
    // Keeps the payload for each device of its person and hands it on its way; the envelopes are
    // durable after `_state.syncKept()`. The entries kept, and the last error when none could be.
    std::vector<OutboxEntry> queueKept(const PeerPayload& payload, std::string& lastError);
    // What members pass on (peer_node_relay.cpp): an order to pass an item on, or an item passed on.
    // With `ownCopy`, for an order held ahead of a gap in its sender's series: the group's
    // envelopes are kept at once, and the head's own copy is handed back, to be delivered in order.
    bool takePassOn(const OpenedEnvelope& env, const std::string& person, OpenedEnvelope* ownCopy = nullptr);
    // Whether the person is blocked; absent when the blocked peers cannot be read.
    static std::optional<bool> blocked(const std::string& person);
    void checkPassOnOrders(std::int64_t now);
    // An item taken (delivered, or waiting in its author's series), so a copy that comes again is not.
    void rememberPassOn(const Bytes& id);
    void onPassOnRefused(const OpenedEnvelope& env);
    // Direct links (peer_node_links.cpp). `transmitKept` hands a kept envelope to the device's link,
    // or has one opened for it; false when it must go to the DHT now.
    void startLinks();
    bool transmitKept(const OutboxEntry& entry);
    // Sends over an open link what its window allows, in counter order.
    void pumpLink(const std::string& device);
    bool sendOverLink(const std::string& device, const Bytes& sealed);
    // Opens a link to the device when it announces one and was not refused lately; true when one
    // is open or being opened.
    bool reachOverLink(const std::string& device);
    // Whether the device announced where it takes links lately.
    bool linkAnnounced(const std::string& device);
    void onLinkOpened(const std::string& device);
    void onLinkClosed(const std::string& device);
    void onLinkAcknowledged(const std::string& device, std::uint64_t counter);
    void noteLinkAddresses(const std::string& device, const std::vector<std::string>& addresses);
    std::vector<std::string> ownLinkAddresses();
    // Offers unacknowledged envelopes again over links, and puts on the DHT what no link takes.
    void tickLinks(std::int64_t now);
    bool onDht(const std::string& recipient, std::uint64_t counter);
    void deliverCounted(OpenedEnvelope envelope);
    // Puts a counted envelope (or an item passed on, at the place its author gave it in its series
    // towards this device) in its sender's series, delivered in counter order; under _deliverMutex.
    // An item is not taken into a series that is being drained: the series it came in (or another)
    // is drained after (`drainPlaced`). False for an item that cannot wait there (below the series'
    // next counter, or past what the sender may have waiting), which the caller delivers at once.
    bool placeCounted(OpenedEnvelope envelope, bool passedOn);
    void drainPlaced();
    void acknowledge(const std::string& sender, std::uint64_t epoch, std::uint64_t counter);
    // Delivers what is held ahead from `next` on, as far as it runs without a hole, passing over
    // the holes below `skipUpTo` (counters the sender said are gone); under _deliverMutex. When
    // the counter moved, the acknowledger makes it durable and acknowledges.
    void drainGap(const std::string& sender, std::uint64_t epoch, std::uint64_t next,
                  std::uint64_t skipUpTo = 0);
    // The next counter expected from a sender's series: delivered, durable or not; under
    // _deliverMutex.
    std::uint64_t nextExpected(const std::string& sender, std::uint64_t epoch);
    // The acknowledger's thread: what was delivered is made durable (the handlers' writes, then
    // the counters) and acknowledged, off the network's thread, many deliveries at a time.
    void acknowledgeDelivered();
    // A receiver's request for envelopes it misses, and a sender's word that they are gone.
    void onResendRequest(const std::string& recipient, const Bytes& body);
    void onGone(const std::string& sender, const Bytes& body);
    void askForGaps(std::int64_t now);
    // Takes again what was held back at the front of its series (the blocked peers could not be read).
    void retryHeld();
    void resendWaiting(std::int64_t now);
    // Raises the send failure of direct messages that expired from the outbox undelivered.
    void reportUndelivered(const std::vector<OutboxEntry>& expired);
    // Puts a kept envelope again under a value id of its own, so a listener that saw (or missed)
    // the first one is handed it.
    void putAgain(const OutboxEntry& entry);
    // A verified envelope from a device shows it runs: its presence does not lapse meanwhile.
    void notePresent(const std::string& device, std::int64_t now);
    void noteSession(const std::string& device);
    // Whether the filter lets the application dial the device (false without a filter).
    bool mayRaiseSession(const std::string& device);
    // Whether the filter lets an alert about the person be raised (false without a filter).
    bool mayAlertAbout(const std::string& person);
    // `done` hears whether the announcement was stored. Each announcement of this node is stamped
    // later than the one before, so a peer never takes an older state for the newer.
    void announce(const std::string& topic, const std::string& state, std::function<void(bool)> done = {});
    // The ticker's renewal of the topic's own state, unless a join or leave changed it since the
    // tick read it: a renewal must never follow, and so outdate, the announcement of a newer state.
    void announceAgain(const std::string& topic, const std::string& state);
    // Checks whether the device is still (or now) connected and raises the change.
    void noteConnection(const std::string& device);
    // An orderly stop's last word: "offline" in presence, "left" in the voice channels and room
    // this node is in, so peers see it go at once rather than when its announcements lapse.
    void sayGoodbye();
    // Voice topics name their server and channel, server topics their server only. False when the
    // room limit leaves no room for it (raised as a room cap hit); presence is always watched.
    bool watchTopic(const std::string& topic, const std::string& serverId = {},
                    const std::string& channelId = {});
    // Under _devicesMutex: takes the follow used longest ago (not the own identity's) out of the
    // lists, for its listen to be cancelled by the caller outside the lock.
    using DroppedFollow = std::optional<std::pair<std::string, std::shared_future<std::size_t>>>;
    DroppedFollow takeOldestFollow();
    void cancelFollow(const DroppedFollow& follow);
    // Raises the room budget when it changed since it was last raised (from the ticker).
    void raiseRoomBudget();
    void unwatchTopic(const std::string& topic);
    // `via`: the device whose link brought it (presence only), empty for the DHT; `renewed`: that
    // device renews its own announcement to this node.
    void onAnnouncement(const std::string& topic, const Bytes& data, const std::string& via = {},
                        bool renewed = false);
    // Presence over the links (peer_node_presence.cpp).
    static constexpr std::int64_t kNeighboursEveryMs = 5'000;
    static constexpr std::int64_t kQuietLinkMs = 60'000;
    static constexpr std::int64_t kViewAnswerGapMs = 60'000;
    static constexpr std::int64_t kRefuteGapMs = 5'000;
    static constexpr int kStopAnnouncements = 3;
    // Whether this node renews its announcement in the topic on the DHT; under _mutex.
    bool renewsOnDht(const std::string& topic, const Topic& t, std::int64_t now) const;
    std::vector<std::string> linkedDevices();
    // Seals and sends over the device's open link; nothing when it has none.
    void sendOverLinkOnly(const std::string& device, const char* kind, const Bytes& body);
    void relayPresence(const Bytes& record, const std::string& from, const std::string& about);
    void presenceChanged(const Bytes& record);
    void renewToNeighbours(const Bytes& record);
    void onPresenceRecords(const std::string& sender, const Bytes& body);
    void onPresenceAsk(const std::string& sender);
    void noteSilence(const std::string& device, std::int64_t stampMs);
    void onSilence(const std::string& sender, const Bytes& body);
    void tickPresence(std::int64_t now);
    void onLinkOpenedPresence(const std::string& device);
    // Under _mutex, with a voice filter: whether the device's announcement in the voice topic
    // counts. Its person may be in the channel, and the user is in it or may see it.
    bool voiceAnnouncementCounts(const Topic& t, const std::string& device);
    // Whether the peer is present in presence or the room other than in `topic`; under _mutex.
    bool presentElsewhere(const std::string& topic, const std::string& peerId) const;
    void tick();
    // The devices of the person with a session here.
    std::vector<std::string> sessionDevicesOf(const std::string& person);
    // The second announcement of the sessions of each person it is due for (from the ticker).
    void announceSessionsDue(std::int64_t now);
    // What a session that ended left in the network layer (a restarted device's listeners on the
    // keys this node stores, and the updates sent to them) is freed there only as its entries
    // expire, minutes later, and the memory freed on its threads stays with the process unless it
    // is handed back. For `kReturnMemoryForMs` after a session ended, the ticker hands the freed
    // memory back to the system once every `kReturnMemoryEveryMs` (from the ticker).
    static constexpr std::int64_t kReturnMemoryEveryMs = 30'000;
    static constexpr std::int64_t kReturnMemoryForMs = 10 * 60'000;
    void returnFreedMemory(std::int64_t now);
    std::atomic<std::int64_t> _returnMemoryUntilMs{0};  // set as a session ends
    std::int64_t _memoryReturnedAtMs = 0;               // the ticker's own
    void pingRelay();
    Bytes sealFor(const std::string& recipient, std::uint64_t counter, const std::string& kind,
                  const Bytes& body);
    void offerToLinks(const std::string& recipient, const Bytes& sealed);
    // Takes a list from the DHT or an envelope; true when it was newer than the one known.
    bool offerDeviceList(const DeviceList& list, const Bytes& signedList);
    // What in `list` already speaks for another identity (described), or empty. Holds `_devicesMutex`.
    std::string claimedElsewhere(const DeviceList& list) const;
    // The person behind a verified envelope's sender, or absent when the sender is a device its
    // identity has removed.
    std::optional<std::string> resolveSender(const OpenedEnvelope& env);
    // False when it cannot be taken now (the blocked peers cannot be read): it stays unacknowledged.
    bool deliver(const OpenedEnvelope& env, const std::string& person);

    NodeKeys _keys;
    std::string _peerId;
    std::string _identityId;
    NodeConfig _config;
    NodeStateStore _state;
    std::unique_ptr<dht::DhtRunner> _dht;

    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    std::thread _ticker;
    std::map<std::string, std::unique_ptr<Topic>> _topics;       // by topic
    std::map<std::pair<std::string, std::uint64_t>, Gap> _gaps;  // envelopes ahead of a missing one
    std::set<std::pair<std::string, std::string>> _voiceJoined;  // (server, channel)
    std::set<std::pair<std::string, std::string>> _voiceLost;    // joined, no longer allowed
    std::set<std::pair<std::string, std::string>> _voiceFollowed;
    std::mutex _followMutex;  // one change of the followed voice channels at a time
    // Held from a change of a topic's own state through its announcement; taken before _mutex.
    std::mutex _announceMutex;
    std::atomic<std::int64_t> _lastAnnouncedAtMs{0};
    std::mutex _connectionMutex;       // taken before _mutex, never after
    std::set<std::string> _connected;  // devices with a session; under _connectionMutex
    PeerConnection _onConnection;      // under _connectionMutex
    std::set<std::string> _serverTopics;
    std::set<std::string> _sessions;                       // devices whose envelopes opened here this run
    std::set<std::string> _sessionsRaised;                 // those raised to the application
    SessionFilter _sessionFilter;                          // under _mutex
    PersonFilter _alertFilter;                             // under _mutex
    std::map<std::string, std::int64_t> _sessionsAgainAt;  // person -> their second announcement
    std::optional<std::string> _room;                      // the joined room's topic
    PeerSeen _onPeerSeen;
    PeerFound _onPeerFound;
    VoiceFilter _voiceFilter;
    std::atomic<bool> _invisible{false};
    std::atomic<std::int64_t> _retentionMs;
    std::optional<bool> _relayConnected;  // absent until the first ping answered or failed
    bool _relayEverConnected = false;
    std::mutex _deliverMutex;  // one counted delivery at a time, so order holds
    // Under _deliverMutex: the next counter per (sender, epoch) delivered but not yet durable and
    // acknowledged, and the acknowledger's wake-up.
    std::map<std::pair<std::string, std::uint64_t>, std::uint64_t> _delivered;
    std::condition_variable _acknowledgeDue;
    bool _durableDue = false;  // a kept payload was delivered since the last round
    bool _acknowledgerStopping = false;
    std::thread _acknowledger;

    std::mutex _devicesMutex;
    std::map<std::string, DeviceList> _lists;  // by identity
    Bytes _ownList;                            // signed; attached to every envelope when set
    struct Follow {
        std::list<std::string>::iterator place;  // in _followOrder
        std::shared_future<std::size_t> token;   // invalid until the listen is placed
    };
    std::map<std::string, Follow> _followed;  // by person
    std::set<std::string> _devicesFetched;    // past the listens: lists fetched once in this run
    static constexpr std::size_t kMaxDeviceListens = 8;
    std::list<std::string> _followOrder;  // used longest ago first
    std::atomic<std::size_t> _topicCount{0};
    std::atomic<std::size_t> _followCount{0};
    std::optional<Rooms> _roomsRaised;                   // the ticker's
    std::map<std::string, std::string> _removedDevices;  // device -> the identity that removed it
    std::set<std::string> _alertedDevices;               // removed devices already raised as an alert
    bool _revokedReported = false;

    std::unique_ptr<NodeLinks> _directLinks;
    std::uint16_t _linkPort = 0;
    struct LinkFlow {
        std::uint64_t sendFrom = 0;  // the next counter to send over the link
        std::uint64_t acked = 0;     // every counter below it is acknowledged
        std::int64_t progressMs = 0;
        std::int64_t backoffMs = kLinkResendFirstMs;
        std::uint64_t link = 0;  // which opening of the device's link this is
    };
    struct LinkPeer {
        std::vector<LinkAddress> addresses;
        std::int64_t seenMs = 0;
        std::int64_t retryAtMs = 0;
        std::int64_t retryMs = kLinkRetryFirstMs;
        std::uint64_t dhtFrom = 0;  // kept envelopes below this counter were put on the DHT in this run
        std::int64_t dhtResendAtMs = 0;
        std::int64_t dhtResendMs = kResendAfterMs;
    };
    std::mutex _flowMutex;                   // taken after _deliverMutex, never before
    std::mutex _pumpMutex;                   // one pump at a time, so a window is sent once and in order
    std::map<std::string, LinkFlow> _flows;  // devices with an open link
    std::uint64_t _linksOpened = 0;
    std::map<std::string, LinkPeer> _linkPeers;
    std::set<std::string> _linkedSinceAsked;  // links opened since the last asks for gaps (at most kMaxLinks)
    struct AskWindow {
        std::int64_t startMs = 0;
        int answered = 0;
    };
    std::map<std::string, AskWindow> _resendAsks;  // per asking device, this second's answers
    bool mayAnswerResend(const std::string& asker, std::int64_t now);
    std::int64_t _startedMs = 0;
    // Orders to pass an item on, until their head acknowledges them (or its group is sent to).
    struct PassOnOrder {
        std::string head;           // the device
        std::uint64_t counter = 0;  // of the order towards the head
        Bytes itemId;
        std::vector<std::string> group;
        std::vector<std::pair<std::string, std::uint64_t>> places;  // each member's device and counter
        std::string kind;
        std::int64_t sentMs = 0;
        std::int64_t acknowledgedMs = 0;
    };
    // Kept envelopes a head carries for this node: an order's group members get the item from the
    // head, each at the counter kept here for it, so this node does not send those itself unless
    // the head fails (refused, gone), the member's link opens again (it may have restarted and lost
    // what it held), or the member has not acknowledged one for `kCarriedLongestMs`. Until the member
    // acknowledges them; at most `kMaxCarried` (past it, messages for many go to each directly).
    static constexpr std::size_t kMaxCarried = 65536;
    static constexpr std::int64_t kCarriedLongestMs = kPassOnLongestMs;
    bool carried(const std::string& device, std::uint64_t counter, std::int64_t now);
    void forgetCarried(const std::string& device, std::uint64_t upTo);
    // The head of an order failed: its group's envelopes are sent by this node, at their counters.
    void sendPlaced(const std::vector<std::pair<std::string, std::uint64_t>>& places);
    std::mutex _carriedMutex;                                               // taken last
    std::map<std::string, std::map<std::uint64_t, std::int64_t>> _carried;  // device -> counter -> since
    std::size_t _carriedCount = 0;
    // Under _deliverMutex: series an item was placed in while another was drained, and those drained now.
    std::set<std::pair<std::string, std::uint64_t>> _placedDue;
    std::set<std::pair<std::string, std::uint64_t>> _draining;
    std::mutex _passOnMutex;
    std::vector<PassOnOrder> _passOnOrders;
    std::set<Bytes> _passOnSeen;  // item ids taken, the oldest dropped first
    std::deque<Bytes> _passOnSeenOrder;

    std::mutex _presenceMutex;
    std::set<std::string> _neighbours;  // under _presenceMutex, as what follows
    Bytes _ownRecord;                   // the own presence announcement, signed, last made
    std::int64_t _neighboursAtMs = 0;
    bool _viewAsked = false;
    std::map<std::string, std::int64_t> _viewAnswered;
    std::int64_t _refutedMs = 0;

    std::mutex _linksMutex;
    std::set<std::string> _links;
    std::atomic<bool> _forwarding{true};
};

}  // namespace tarvex::corelib::node
