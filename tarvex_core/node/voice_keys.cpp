// The frame key of a voice channel, and its heal. This core keeps the least group key the heal
// needs, not a full MLS tree: per joined voice channel one epoch number and 32 random bytes, held
// in memory while the channel is joined and dropped when it is left or the node stops. Every key
// travels sealed in an envelope to one device, and only between members of that channel as this
// node sees them (announced and allowed in it); the application hears of each key it takes as
// `mlsEpochChanged` with the channel id (a key of the channel's own group).
//
// One member holds the channel's key: the one with the least device id among those in the channel
// (as this node sees them, itself included). A member takes a key only from the holder; what
// another member hands out counts only as a proposal to the holder, which adopts a key of a later
// epoch and sends it to every member. Epochs compare with wrap-around (`epochAfter`), so whatever
// epoch a member picks, the holder's next one comes after it; a removed member can neither hold
// the next key back nor outrank it.
//
// - `voiceSframeHeal(false)`: the named member (every member for an empty id) is asked for its
//   key (`voice.key-request`) and answers with it (`voice.key`), and the holder is asked too; this
//   node also re-emits the key it holds. A member asked while holding no key makes one (epoch 1),
//   as does a member alone in the channel who asks: the key group starts there.
// - `voiceSframeHeal(true)`: a fresh key one epoch past the own is made and sent to every member;
//   the holder adopts it and passes it on.
// - A member leaves or is removed: the holder among those who stay makes a fresh key one epoch
//   past its own and sends it to the others, who take it even when it comes from a new holder and
//   whatever epoch the one who left handed out, so the one who left cannot follow. A member that
//   sees the holder change asks the new one for its key. A node that leaves (by the user's choice,
//   or because it may no longer be in the channel: the peer node leaves a channel the user was
//   kicked from) drops the channel's key.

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
#include "voice_key_payloads.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

using voice::epochAfter;
using voice::KeyBody;

struct GroupKey {
    std::uint64_t epoch = 0;
    std::vector<std::uint8_t> key;
    std::string from;  // the holder it was taken from, or this node's own id for a key it made

    bool sameKey(const GroupKey& other) const { return epoch == other.epoch && key == other.key; }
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

GroupKey freshKey(std::uint64_t epoch, const std::string& self) {
    GroupKey k{epoch, std::vector<std::uint8_t>(voice::kKeyBytes), self};
    randombytes_buf(k.key.data(), k.key.size());
    return k;
}

// The member that sets the channel's key: the least device id in the channel, this node's included.
std::string keyHolderOf(const node::PeerNode& node, const std::vector<std::string>& members) {
    std::string holder = node.peerId();
    for (const auto& member : members) holder = std::min(holder, member);
    return holder;
}

void emit(const Channel& channel, const GroupKey& k) {
    publishEvent(
        wire::network_event::mlsEpochChanged(channel.first, k.epoch, wire::Bytes(k.key), channel.second));
}

void sendKey(node::PeerNode& node, const std::string& device, const Channel& channel, const GroupKey& k) {
    try {
        node.sendEphemeral(device, voice::kKeyKind,
                           wire::toBytes(KeyBody{channel.first, channel.second, k.epoch, wire::Bytes(k.key)}),
                           false);
    } catch (const std::exception& e) {
        logs::node.write("cannot send the frame key to " + device + ": " + e.what());
    }
}

void askForKey(node::PeerNode& node, const std::string& device, const Channel& channel) {
    try {
        node.sendEphemeral(device, voice::kKeyRequestKind, node::textsBody({channel.first, channel.second}),
                           false);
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
        if (!keys.contains(channel)) keys[channel] = freshKey(1, node->peerId()), made = true;
        k = keys[channel];
    }
    if (made) emit(channel, k);
    sendKey(*node, node::deviceOf(p), channel, k);
}

// What a key shown by a member makes this node do.
enum class KeyStep { none, take, takeAndSpread, answer, askHolder };

KeyStep stepFor(const std::optional<GroupKey>& own, const GroupKey& shown, const std::string& sender,
                const std::string& holder, const std::string& self) {
    if (holder == self) {
        // Another member's key is a proposal: one of a later epoch becomes the channel's.
        if (!own || epochAfter(shown.epoch, own->epoch)) return KeyStep::takeAndSpread;
        return own->sameKey(shown) ? KeyStep::none : KeyStep::answer;
    }
    if (sender == holder) {
        // A key of the holder's always replaces one taken from someone else (an earlier holder,
        // or this node's own proposal); from the same holder only an earlier epoch, arriving late,
        // is passed over.
        if (own && own->from == holder && epochAfter(own->epoch, shown.epoch)) return KeyStep::none;
        return KeyStep::take;
    }
    if (own && own->sameKey(shown)) return KeyStep::none;
    if (own && epochAfter(own->epoch, shown.epoch)) return KeyStep::answer;
    return KeyStep::askHolder;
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
    if (!node || body.key.size() != voice::kKeyBytes) return;
    const auto& sender = node::deviceOf(p);
    const auto members = node->voiceMembers(channel.first, channel.second);
    const auto holder = keyHolderOf(*node, members);
    GroupKey shown{body.epoch, std::vector<std::uint8_t>(body.key.data(), body.key.data() + body.key.size()),
                   holder};
    std::optional<GroupKey> own;
    KeyStep step;
    {
        std::lock_guard lock(gVoiceKeysMutex);
        auto& keys = keysOf(node);
        if (const auto it = keys.find(channel); it != keys.end()) own = it->second;
        step = stepFor(own, shown, sender, holder, node->peerId());
        if (step == KeyStep::take || step == KeyStep::takeAndSpread) keys[channel] = shown;
    }
    switch (step) {
        case KeyStep::none:
            return;
        case KeyStep::take:
            emit(channel, shown);  // a key equal to the own is emitted again: the heal asked for it
            return;
        case KeyStep::takeAndSpread:
            emit(channel, shown);
            for (const auto& member : members) sendKey(*node, member, channel, shown);
            logs::node.write("took the frame key of epoch " + std::to_string(shown.epoch) + " from " +
                             sender + " for " + channel.first + "/" + channel.second + " and passed it on");
            return;
        case KeyStep::answer:
            logs::node.write("took no frame key from " + sender + " for " + channel.first + "/" +
                             channel.second + ": the one held is later; answered with it");
            sendKey(*node, sender, channel, *own);
            return;
        case KeyStep::askHolder:
            logs::node.write("took no frame key from " + sender + " for " + channel.first + "/" +
                             channel.second + ": only " + holder + " sets it; asked it");
            askForKey(*node, holder, channel);
            return;
    }
}

// Someone left the channel or was removed from it: the key they held must not open what is said
// next. The holder among those who stay makes the next key and hands it to them; a member that
// sees the holder change asks the new one.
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
    const auto holder = keyHolderOf(*node, members);
    GroupKey k;
    {
        std::lock_guard lock(gVoiceKeysMutex);
        auto& keys = keysOf(node);
        const auto it = keys.find(channel);
        if (it == keys.end()) return;
        if (holder == node->peerId()) {
            k = freshKey(it->second.epoch + 1, node->peerId());  // past any epoch, the largest included
            it->second = k;
        } else if (it->second.from == holder) {
            return;  // the holder stays and makes the next key
        }
    }
    if (k.key.empty()) {
        askForKey(*node, holder, channel);  // the holder left: its successor has the next key
        return;
    }
    emit(channel, k);
    for (const auto& member : members) sendKey(*node, member, channel, k);
    logs::node.write("made a new frame key for " + channel.first + "/" + channel.second + " after " +
                     left.peerId + " left");
}

// A member with a lesser device id than the holder joined: it holds the key from now on.
void askNewHolder(const wire::NetworkEvent_VoiceChannelJoined& joined) {
    if (joined.isSelf) return;
    const auto node = runningPeerNode();
    const Channel channel{joined.serverId, joined.channelId};
    if (!node || !node->voiceJoined(channel.first, channel.second)) return;
    if (keyHolderOf(*node, node->voiceMembers(channel.first, channel.second)) != joined.peerId) return;
    {
        std::lock_guard lock(gVoiceKeysMutex);
        auto& keys = keysOf(node);
        const auto it = keys.find(channel);
        // Without a key there is nothing to bring in line: the application's heal asks for one.
        if (it == keys.end() || it->second.from == joined.peerId) return;
    }
    askForKey(*node, joined.peerId, channel);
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
                keys[channel] = freshKey(it == keys.end() ? 1 : it->second.epoch + 1, node->peerId());
                made = true;
            } else if (it == keys.end() && members.empty()) {
                keys[channel] =
                    freshKey(1, node->peerId());  // alone in the channel: the key group starts here
                made = true;
            }
            if (const auto k = keys.find(channel); k != keys.end()) held = k->second;
        }
        if (held) emit(channel, *held);
        if (a.rebootstrap) {
            for (const auto& member : members) sendKey(*node, member, channel, *held);
        } else {
            auto asked = a.peerId.empty() ? members : std::vector{a.peerId};
            if (const auto holder = keyHolderOf(*node, members);
                holder != node->peerId() && std::find(asked.begin(), asked.end(), holder) == asked.end())
                asked.push_back(holder);
            for (const auto& member : asked) askForKey(*node, member, channel);
        }
        if (made) logs::node.write("made a new frame key for " + a.serverId + "/" + a.channelId);
        return wire::Unit{};
    });

    EventHub::instance().observe([](const wire::NetworkEventRef& event) {
        try {
            if (const auto* left = dynamic_cast<const wire::NetworkEvent_VoiceChannelLeft*>(event.get()))
                rotateAfterLeave(*left);
            else if (const auto* joined =
                         dynamic_cast<const wire::NetworkEvent_VoiceChannelJoined*>(event.get()))
                askNewHolder(*joined);
        } catch (const std::exception& e) {
            logs::node.write(std::string("cannot renew the frame key: ") + e.what());
        }
    });
    watchVoiceAccess();
    PeerRouter::instance().onInbound(voice::kKeyRequestKind, onRequest);
    PeerRouter::instance().onInbound(voice::kKeyKind, onKey);
}

}  // namespace tarvex::corelib
