#pragma once
// What the parts of the node (peer_node*.cpp) share and nothing else includes: the DHT keys, the
// announcements' records, the node's topics and its own delivery kinds.

#include <sodium.h>

#include <chrono>
#include <cstring>
#include <map>
#include <opendht.h>
#include <optional>
#include <string>

#include "peer_node.h"
#include "tarvex/wire/wire_codec.h"

namespace tarvex::corelib::node {
namespace peer_node_parts {

inline constexpr const char* kPresenceTopic = "presence";
// The node's own kinds that carry presence over the links (peer_node_presence.cpp).
inline constexpr const char* kPresenceKind = "node.presence";
inline constexpr const char* kPresenceAskKind = "node.presence-ask";
inline constexpr const char* kSilenceKind = "node.silent";
// The presence state of a node's goodbye (an orderly stop): it is gone from then on.
inline constexpr const char* kOfflineState = "offline";

// The node's own kinds of delivery: a cumulative acknowledgement, an ask for counters again and
// the answer that they are gone for good.
inline constexpr const char* kAckKind = "node.ack";
inline constexpr const char* kResendKind = "node.resend";
inline constexpr const char* kGoneKind = "node.gone";

// Counters [from, to) of the sender's series `epoch`: asked for again, or said to be gone for good.
struct RangeBody {
    std::uint64_t epoch = 0;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

constexpr auto fieldsOf(RangeBody*) {
    return std::tuple{wire::Field<RangeBody, std::uint64_t>{"epoch", &RangeBody::epoch},
                      wire::Field<RangeBody, std::uint64_t>{"from", &RangeBody::from},
                      wire::Field<RangeBody, std::uint64_t>{"to", &RangeBody::to}};
}

inline dht::InfoHash inboxKey(const std::string& peerId) {
    return dht::InfoHash::get("tarvex/inbox/" + peerId);
}

inline dht::InfoHash topicKey(const std::string& topic) {
    return dht::InfoHash::get("tarvex/topic/" + topic);
}

inline dht::InfoHash devicesKey(const std::string& identity) {
    return dht::InfoHash::get("tarvex/devices/" + identity);
}

inline dht::Value::Id valueIdOf(const Bytes& bytes) {
    std::uint8_t hash[8];
    crypto_generichash(hash, sizeof hash, bytes.data(), bytes.size(), nullptr, 0);
    dht::Value::Id id = 0;
    std::memcpy(&id, hash, sizeof id);
    return id ? id : 1;
}

// Announcements live on the DHT only a little longer than a device takes to announce itself again,
// so a topic holds a few of each device's announcements, not every one made while it ran: a
// listener is handed all that are kept, and a new listener all of them at once. (Nodes that do not
// know the type, such as a plain relay, keep them for the DHT's usual ten minutes.)
inline const dht::ValueType kAnnouncementType(0x7476, "tarvex announcement", std::chrono::seconds(70));

inline std::string voiceTopic(const std::string& serverId, const std::string& channelId) {
    return "voice/" + serverId + "/" + channelId;
}

inline std::string serverTopic(const std::string& serverId) {
    return "server/" + serverId;
}

struct Announcement {
    std::string peerId;
    std::string topic;
    std::string state;
    wire::List<std::string> addresses;
    std::int64_t atMs = 0;
    // Whether the device renews this announcement on the DHT every 20 s (its expiry counts there).
    // A device that stops says so once; it is heard of through the members' links from then on.
    bool renewsHere = true;
};

constexpr auto fieldsOf(Announcement*) {
    using A = Announcement;
    return std::tuple{wire::Field<A, std::string>{"peerId", &A::peerId},
                      wire::Field<A, std::string>{"topic", &A::topic},
                      wire::Field<A, std::string>{"state", &A::state},
                      wire::Field<A, wire::List<std::string>>{"addresses", &A::addresses},
                      wire::Field<A, std::int64_t>{"atMs", &A::atMs},
                      wire::Field<A, bool>{"renewsHere", &A::renewsHere}};
}

struct SignedAnnouncement {
    wire::Bytes part;
    wire::Bytes signature;
};

constexpr auto fieldsOf(SignedAnnouncement*) {
    using S = SignedAnnouncement;
    return std::tuple{wire::Field<S, wire::Bytes>{"part", &S::part},
                      wire::Field<S, wire::Bytes>{"signature", &S::signature}};
}

// Presence records over the links (peer_node_presence.cpp): signed presence announcements, the
// sender's own among them renewed to the receiver every 20 s while `renewed` holds.
struct PresenceRecords {
    bool renewed = false;
    wire::List<wire::Bytes> records;
};

constexpr auto fieldsOf(PresenceRecords*) {
    using P = PresenceRecords;
    return std::tuple{wire::Field<P, bool>{"renewed", &P::renewed},
                      wire::Field<P, wire::List<wire::Bytes>>{"records", &P::records}};
}

// A device's word that another fell silent: the noter held a lease on its presence (renewals from
// it, over a link or the DHT) that lapsed with `stampMs` the newest announcement it had.
struct Silence {
    std::string device;
    std::int64_t stampMs = 0;
    std::string noter;
    std::int64_t atMs = 0;
};

constexpr auto fieldsOf(Silence*) {
    using S = Silence;
    return std::tuple{wire::Field<S, std::string>{"device", &S::device},
                      wire::Field<S, std::int64_t>{"stampMs", &S::stampMs},
                      wire::Field<S, std::string>{"noter", &S::noter},
                      wire::Field<S, std::int64_t>{"atMs", &S::atMs}};
}

// Raised to the user and kept: a security alert about an identity.
void raiseAlert(const std::string& identity, const std::string& kind, const std::string& detail);

}  // namespace peer_node_parts

struct PeerNode::Topic {
    struct Member {
        std::string state;
        std::int64_t latestAtMs = 0;
        std::int64_t seenMs = 0;
        bool present = false;
        bool refused = false;  // voice: announced, but not (yet) allowed in the channel
        // Presence: until when a renewal is due from the DHT (the device renews there) and from
        // its own link (it renews to this node); 0 when none is. A present device with neither is
        // known through relays and stays until its goodbye or a silence note.
        std::int64_t dhtLeaseMs = 0;
        std::int64_t linkLeaseMs = 0;
        std::int64_t dhtSeenMs = 0;  // its last announcement on the DHT that renews there
        Bytes record;                // presence: the newest signed announcement
        std::vector<std::string> addresses;
    };
    enum class Kind { presence, voice, server, room };
    Kind kind = Kind::presence;
    dht::InfoHash key;
    std::shared_future<std::size_t> token;
    std::string serverId, channelId;  // voice and server topics
    std::map<std::string, Member> members;
    std::optional<std::string> ownState;
    std::int64_t announcedMs = 0;
    bool renewsHere = true;  // the own announcements: renewed on the DHT
    std::string lastState;   // the own state announced last
    int stopsLeft = 0;       // announcements still to put saying it stops renewing there
};

struct PeerNode::Gap {
    std::map<std::uint64_t, OpenedEnvelope> ahead;
    std::int64_t sinceMs = 0;
    std::int64_t askedMs = 0;
    std::size_t bytes = 0;  // of the bodies held
};

}  // namespace tarvex::corelib::node
