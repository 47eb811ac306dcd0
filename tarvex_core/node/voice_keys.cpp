// The frame key of a voice channel, and its heal. This core keeps the least group key the heal
// needs, not a full MLS tree: per joined voice channel one epoch number and 32 random bytes, held
// in memory while the channel is joined and dropped when it is left or the node stops. Every key
// travels sealed in an envelope to one device, and only between members of that channel as this
// node sees them (announced and allowed in it); the application hears of each key it takes as
// `mlsEpochChanged` with the channel id (a key of the channel's own group).
//
// Keys are ordered by epoch, then by their bytes, and a member keeps the greatest one it is shown,
// so members who made keys at the same time still end up with one. A member that is shown an older
// key than its own answers with its own.
//
// - `voiceSframeHeal(false)`: the named member (every member for an empty id) is asked for its
//   key (`voice.key-request`) and answers with it (`voice.key`); this node also re-emits the key it
//   holds. A member asked while holding no key makes one (epoch 1), as does a member alone in the
//   channel who asks: the key group starts there.
// - `voiceSframeHeal(true)`: a fresh key one epoch past the own is made and sent to every member.
// - A member leaves or is removed: the staying member with the least device id makes a fresh key
//   one epoch past its own and sends it to the others, so the one who left cannot follow. A node
//   that leaves (by the user's choice, or because it may no longer be in the channel: the peer
//   node leaves a channel the user was kicked from) drops the channel's key.

#include <sodium.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "core_failure.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "node_service.h"
#include "payload_texts.h"
#include "peer_node.h"
#include "transport/peer_transport.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

constexpr const char* kRequestKind = "voice.key-request";
constexpr const char* kKeyKind = "voice.key";
constexpr std::size_t kKeyBytes = 32;

struct KeyBody {
    std::string serverId;
    std::string channelId;
    std::uint64_t epoch = 0;
    wire::Bytes key;
};

constexpr auto fieldsOf(KeyBody*) {
    using K = KeyBody;
    return std::tuple{wire::Field<K, std::string>{"serverId", &K::serverId},
                      wire::Field<K, std::string>{"channelId", &K::channelId},
                      wire::Field<K, std::uint64_t>{"epoch", &K::epoch},
                      wire::Field<K, wire::Bytes>{"key", &K::key}};
}

struct GroupKey {
    std::uint64_t epoch = 0;
    std::vector<std::uint8_t> key;

    auto operator<=>(const GroupKey&) const = default;
};

using Channel = std::pair<std::string, std::string>;

std::mutex gVoiceKeysMutex;
std::weak_ptr<node::PeerNode> gOwner;  // the node the keys were made or taken under
std::map<Channel, GroupKey> gKeys;

// The keys of this run of the node; a new run starts without any.
std::map<Channel, GroupKey>& keysOf(const std::shared_ptr<node::PeerNode>& node) {
    if (gOwner.lock() != node) {
        gKeys.clear();
        gOwner = node;
    }
    return gKeys;
}

GroupKey freshKey(std::uint64_t epoch) {
    GroupKey k{epoch, std::vector<std::uint8_t>(kKeyBytes)};
    randombytes_buf(k.key.data(), k.key.size());
    return k;
}

void emit(const Channel& channel, const GroupKey& k) {
    publishEvent(
        wire::network_event::mlsEpochChanged(channel.first, k.epoch, wire::Bytes(k.key), channel.second));
}

void sendKey(node::PeerNode& node, const std::string& device, const Channel& channel, const GroupKey& k) {
    try {
        node.sendEphemeral(device, kKeyKind,
                           wire::toBytes(KeyBody{channel.first, channel.second, k.epoch, wire::Bytes(k.key)}),
                           false);
    } catch (const std::exception& e) {
        logs::node.write("cannot send the frame key to " + device + ": " + e.what());
    }
}

void askForKey(node::PeerNode& node, const std::string& device, const Channel& channel) {
    try {
        node.sendEphemeral(device, kRequestKind, node::textsBody({channel.first, channel.second}), false);
    } catch (const std::exception& e) {
        logs::node.write("cannot ask " + device + " for the frame key: " + e.what());
    }
}

bool isMember(node::PeerNode& node, const Channel& channel, const std::string& device) {
    const auto members = node.voiceMembers(channel.first, channel.second);
    return std::find(members.begin(), members.end(), device) != members.end();
}

// The running node, when this payload comes from a member of a channel it is in.
std::shared_ptr<node::PeerNode> nodeForMember(const PeerPayload& p, const Channel& channel) {
    auto node = runningPeerNode();
    if (!node || !node->voiceJoined(channel.first, channel.second) ||
        !mayUseVoiceChannel(channel.first, channel.second, p.peerId) ||
        !isMember(*node, channel, node::deviceOf(p)))
        return nullptr;
    return node;
}

void onRequest(const PeerPayload& p) {
    const auto t = node::textsOf(p.body, 2);
    if (!t) return;
    const Channel channel{(*t)[0], (*t)[1]};
    const auto node = nodeForMember(p, channel);
    if (!node) {
        logs::node.write("ignored a frame key request from " + node::deviceOf(p) +
                         ", not in that voice channel");
        return;
    }
    GroupKey k;
    bool made = false;
    {
        std::lock_guard lock(gVoiceKeysMutex);
        auto& keys = keysOf(node);
        if (!keys.contains(channel)) keys[channel] = freshKey(1), made = true;
        k = keys[channel];
    }
    if (made) emit(channel, k);
    sendKey(*node, node::deviceOf(p), channel, k);
}

void onKey(const PeerPayload& p) {
    KeyBody body;
    try {
        body = wire::fromBytes<KeyBody>(p.body);
    } catch (const wire::WireError&) {
        return;
    }
    const Channel channel{body.serverId, body.channelId};
    const auto node = nodeForMember(p, channel);
    if (!node || body.key.size() != kKeyBytes) return;
    const GroupKey shown{body.epoch,
                         std::vector<std::uint8_t>(body.key.data(), body.key.data() + body.key.size())};
    GroupKey own;
    bool take = false;
    {
        std::lock_guard lock(gVoiceKeysMutex);
        auto& keys = keysOf(node);
        const auto it = keys.find(channel);
        take = it == keys.end() || it->second <= shown;
        if (take)
            keys[channel] = shown;
        else
            own = it->second;
    }
    if (take)
        emit(channel, shown);  // a key equal to the own is emitted again: the heal asked for it
    else
        sendKey(*node, node::deviceOf(p), channel, own);
}

// Someone left the channel or was removed from it: the key they held must not open what is said
// next. One member makes the next key and hands it to those who stay: the least device id among
// them, so those who stay do not each make one.
void rotateAfterLeave(const wire::NetworkEvent_VoiceChannelLeft& left) {
    if (left.isSelf) {
        // Left by the user, or because the user may no longer be in there (kicked): the key goes.
        forgetVoiceKey(left.serverId, left.channelId);
        return;
    }
    const auto node = runningPeerNode();
    const Channel channel{left.serverId, left.channelId};
    if (!node || !node->voiceJoined(channel.first, channel.second)) return;
    const auto members = node->voiceMembers(channel.first, channel.second);
    if (!members.empty() && *std::min_element(members.begin(), members.end()) < node->peerId()) return;
    GroupKey k;
    {
        std::lock_guard lock(gVoiceKeysMutex);
        auto& keys = keysOf(node);
        const auto it = keys.find(channel);
        if (it == keys.end()) return;
        k = freshKey(it->second.epoch + 1);
        it->second = k;
    }
    emit(channel, k);
    for (const auto& member : members) sendKey(*node, member, channel, k);
    logs::node.write("made a new frame key for " + channel.first + "/" + channel.second + " after " +
                     left.peerId + " left");
}

}  // namespace

void forgetVoiceKey(const std::string& serverId, const std::string& channelId) {
    std::lock_guard lock(gVoiceKeysMutex);
    gKeys.erase({serverId, channelId});
}

void registerVoiceKeyOperations(Dispatcher& dispatcher) {
    dispatcher.serve<ops::VoiceSframeHeal>([](const ops::VoiceSframeHeal::Args& a) {
        const auto node = runningPeerNode();
        if (!node) throw CoreFailure("the node is not running");
        if (a.serverId.empty() || a.channelId.empty())
            throw CoreFailure("a voice channel needs a server and a channel");
        const Channel channel{a.serverId, a.channelId};
        if (!node->voiceJoined(a.serverId, a.channelId)) throw CoreFailure("not in this voice channel");
        const auto members = node->voiceMembers(a.serverId, a.channelId);
        if (!a.peerId.empty() && std::find(members.begin(), members.end(), a.peerId) == members.end())
            throw CoreFailure("not a member of this voice channel: " + a.peerId);

        std::optional<GroupKey> held;
        bool made = false;
        {
            std::lock_guard lock(gVoiceKeysMutex);
            auto& keys = keysOf(node);
            const auto it = keys.find(channel);
            if (a.rebootstrap) {
                keys[channel] = freshKey(it == keys.end() ? 1 : it->second.epoch + 1);
                made = true;
            } else if (it == keys.end() && members.empty()) {
                keys[channel] = freshKey(1);  // alone in the channel: the key group starts here
                made = true;
            }
            if (const auto k = keys.find(channel); k != keys.end()) held = k->second;
        }
        if (held) emit(channel, *held);
        if (a.rebootstrap) {
            for (const auto& member : members) sendKey(*node, member, channel, *held);
        } else {
            for (const auto& member : a.peerId.empty() ? members : std::vector{a.peerId})
                askForKey(*node, member, channel);
        }
        if (made) logs::node.write("made a new frame key for " + a.serverId + "/" + a.channelId);
        return wire::Unit{};
    });

    EventHub::instance().observe([](const wire::NetworkEventRef& event) {
        if (const auto* left = dynamic_cast<const wire::NetworkEvent_VoiceChannelLeft*>(event.get())) {
            try {
                rotateAfterLeave(*left);
            } catch (const std::exception& e) {
                logs::node.write(std::string("cannot renew the frame key: ") + e.what());
            }
        }
    });
    watchVoiceAccess();
    PeerRouter::instance().onInbound(kRequestKind, onRequest);
    PeerRouter::instance().onInbound(kKeyKind, onKey);
}

}  // namespace tarvex::corelib
