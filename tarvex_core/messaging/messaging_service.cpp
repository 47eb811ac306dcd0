// The messaging operations of the network family and the handlers of what peers send back.

#include "messaging/messaging_service.h"

#include <algorithm>
#include <future>
#include <set>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "identity/identity_service.h"
#include "messaging/durable_reports.h"
#include "messaging/message_proofs.h"
#include "messaging/payload_json.h"
#include "messaging/stranger_messages.h"
#include "servers/channel_access.h"
#include "servers/server_service.h"
#include "services/services.h"
#include "store/store_registry.h"
#include "transport/peer_transport.h"
#include "web/link_preview_fetch.h"
#include "core_clock.h"

namespace tarvex::corelib {

namespace ops = wire::ops;
namespace ev = wire::network_event;
using Json = nlohmann::json;

namespace messaging {

namespace {

using payload::bytesOf;
using payload::optionalTextField;
using payload::previewField;
using payload::putPreview;
using payload::textField;
using payload::timeField;

// Large enough for any text the composer sends, small enough that a peer cannot fill the disk
// with one payload.
constexpr std::size_t kMaxInboundPayloadBytes = 1 << 20;
// Server ids that start with this are refused by requireChannel, so neither the user's channel
// operations nor channel payloads reach the message store with them.
constexpr const char* kConferencePrefix = "conf:";

std::shared_ptr<MessageStore> store() {
    return StoreRegistry::instance().messages();
}

std::string ownPeerId() {
    return IdentityService::instance().unlockedPeerId();
}

// Refusals here are exceptions. The checks that must hold for a change come before its first store
// write or send where they can, so a refused change leaves nothing behind.
void require(bool ok, const char* what) {
    if (!ok) throw CoreFailure(what);
}

void requireConversation(const std::string& peerId) {
    require(!peerId.empty(), "the peer id must not be empty");
}

// The second argument of rfind restricts the search to position 0, so "conf:42" is refused while
// "my-conf:42" passes.
void requireChannel(const std::string& serverId, const std::string& channelId) {
    require(!serverId.empty() && !channelId.empty(), "a channel needs a server id and a channel id");
    require(serverId.rfind(kConferencePrefix, 0) != 0, "a conference chat is not a stored channel");
}

void requireMessageId(const std::string& messageId) {
    require(!messageId.empty(), "the message id must not be empty");
}

Json parseInbound(const PeerPayload& p) {
    return payload::parse(p, kMaxInboundPayloadBytes);
}

// The user's own copy of a server it is a member of, as held in memory; CoreFailure otherwise.
std::shared_ptr<const ServerState> serverState(const std::string& serverId) {
    return ServerService::instance().sharedMemberState(serverId);
}

// The user's other devices get every own change as the payload the peers got, wrapped with the
// direct conversation it belongs to. Sent to the own identity, which the node hands to the
// other listed devices only (none while the identity has no other device).
void mirrorToOwnDevices(const char* kind, const std::string& conversation, const Json& body) {
    // `body` is passed on unchanged, so the other device runs the same applier on it that a peer
    // would. Only direct changes carry "peer": a channel body names its server and channel itself.
    Json mirrored{{"kind", kind}, {"body", body}};
    if (!conversation.empty()) mirrored["peer"] = conversation;
    PeerRouter::instance().sendToPeer(ownPeerId(), kMirror, bytesOf(mirrored));
}

// Only to the members who may read the channel: the others never see its messages.
void sendToChannel(const std::string& serverId, const std::string& channelId, const char* kind,
                   const Json& body, bool ephemeral = false) {
    // Serialized once, so each reader gets the same bytes.
    const auto bytes = bytesOf(body);
    auto& router = PeerRouter::instance();
    const auto members = channel_access::readers(*serverState(serverId), channelId, ownPeerId(), nowMs());
    if (!ephemeral) {
        router.sendToMany(members, kind, bytes);
        return;
    }
    for (const auto& member : members) router.sendEphemeral(member, kind, bytes);
}

// A kept channel change: to the members, and to the user's other devices.
void sendChannelChange(const std::string& serverId, const std::string& channelId, const char* kind,
                       const Json& body) {
    sendToChannel(serverId, channelId, kind, body);
    mirrorToOwnDevices(kind, {}, body);
}

// channelRefOf reads these three names back on the receiving side; a name changed here must change
// there too.
Json channelBody(const std::string& serverId, const std::string& channelId, const std::string& messageId) {
    return Json{{"server", serverId}, {"channel", channelId}, {"id", messageId}};
}

// The peer comes first: when that send throws, the other devices are not told of the change
// either.
void sendDirect(const std::string& peerId, const char* kind, const Json& body) {
    PeerRouter::instance().sendToPeer(peerId, kind, bytesOf(body));
    mirrorToOwnDevices(kind, peerId, body);
}

// What a member must be allowed in a channel for a change of each kind.
enum class Right {
    member,  // delete an own message
    read,    // react
    post,    // edit, attach a preview, type
};

void requireRight(const std::string& peerId, const std::string& serverId, const std::string& channelId,
                  Right right) {
    // `held` keeps the state alive while `state` and the iterator below refer into it, even if the
    // service replaces its own copy in the meantime.
    const auto held = serverState(serverId);
    const auto& state = *held;
    const auto channel = state.channels.find(channelId);
    require(channel != state.channels.end(), "no such channel in this server");
    const auto now = nowMs();
    // What is neither `member` nor `read` falls through to canPost, so a value added to Right
    // would be treated as `post` until it gets a branch here.
    const bool allowed = right == Right::member ? state.isMember(peerId)
                         : right == Right::read ? state.canView(peerId, channel->second, now)
                                                : state.canPost(peerId, channel->second, now);
    require(allowed, "the sender may not do this in this channel");
}

// A new message in a channel, by the user (`own`) or by a member: tier, labels, mute and the
// channel's modes. A refusal throws with the reason.
void requirePost(const std::string& peerId, const std::string& serverId, const std::string& channelId,
                 std::int64_t atMs) {
    // Two times go in: the one the message claims and the local clock. For an own message they are
    // practically the same, for a received one the first is the sender's.
    const auto refusal = channel_access::postRefusal(*serverState(serverId), channelId, peerId,
                                                     channel_access::Post::text, atMs, nowMs());
    if (refusal) throw CoreFailure(*refusal);
}

// --- Signatures. ---

using proofs::channelFields;
using proofs::directFields;
using proofs::editedFields;

// signatureIn reads these two names back, and refuses a payload that has only one of them.
void putSignature(Json& j, const proofs::Signature& signature) {
    j["sig"] = signature.signatureBase64;
    j["key"] = signature.publicKeyBase64;
}

struct Signed {
    std::optional<std::string> signature;
    std::optional<std::string> publicKey;
};

// The signature a payload carries, checked against the fields it signs. A payload without one
// is kept unsigned (its proof shows as not signed); one that does not verify is refused.
Signed signatureIn(const Json& j, const proofs::Fields& fields) {
    // Three cases: neither field gives an empty result, one alone is refused, and both must verify
    // over `fields`. The caller has to fill the fields from the payload first, exactly as the
    // sender filled them.
    const auto signature = optionalTextField(j, "sig");
    const auto key = optionalTextField(j, "key");
    if (!signature && !key) return {};
    require(
        signature && key && proofs::verify(fields.sender, *signature, *key, proofs::canonicalPayload(fields)),
        "the message signature does not verify");
    return {signature, key};
}

// --- The user's own actions. ---

void sendMessage(const ops::SendMessage::Args& a) {
    requireConversation(a.peerId);
    requireMessageId(a.messageId);
    const auto timestamp = nowMs();
    wire::StoredMessage m{};
    m.peerId = a.peerId;
    m.text = a.text;
    m.isOwn = true;
    m.timestamp = timestamp;
    m.messageId = a.messageId;
    m.replyToMid = a.replyTo;
    m.linkPreview = a.linkPreview;
    // directFields reads the peer, text, time, id and reply from `m`, so those must be set before
    // this call. The signature itself is not among the signed fields and is added afterwards.
    const auto signature = proofs::signAsIdentity(directFields(m, ownPeerId()));
    m.signature = signature.signatureBase64;
    m.publicKey = signature.publicKeyBase64;
    const auto messages = store();
    // An id of 0 marks a message that was not inserted because it is there already. Testing it
    // before the send keeps a repeated request from putting a second envelope out.
    const auto ids = messages->insertDirectMessages({&m, 1}, MessageStore::Sync::deferred);
    require(ids.front() != 0, "a message with this id was already sent in this conversation");
    Json body{{"id", a.messageId}, {"text", a.text}, {"ts", timestamp}};
    if (a.replyTo) body["replyTo"] = *a.replyTo;
    putPreview(body, a.linkPreview);
    putSignature(body, signature);
    // The own copy is synced while the node keeps the envelope (syncing its own file) and puts it
    // out: both are on the disk for good before the message is reported sent.
    auto ownCopy = std::async(std::launch::async, [messages] { messages->syncDeferred(); });
    try {
        sendDirect(a.peerId, kDm, body);
    } catch (...) {
        // This is wait() and not get(), so that a failed sync cannot replace the send's exception,
        // which is the one the caller should see.
        ownCopy.wait();
        throw;
    }
    // get() rethrows a failure of the sync, and then the message is not reported as sent.
    ownCopy.get();
    publishEvent(ev::messageSent(a.peerId, a.messageId, timestamp, m.signature, m.publicKey));
}

void sendChannelMessage(const ops::SendChannelMessage::Args& a) {
    requireChannel(a.serverId, a.channelId);
    requireMessageId(a.messageId);
    const auto timestamp = nowMs();
    // Asked before anything is stored or signed. The same time goes into the stored message, the
    // signature and "ts", and each receiver repeats this check with that "ts" in
    // applyChannelMessage.
    requirePost(ownPeerId(), a.serverId, a.channelId, timestamp);
    wire::StoredChannelMessage m{};
    m.serverId = a.serverId;
    m.channelId = a.channelId;
    m.senderId = ownPeerId();
    m.text = a.text;
    m.isOwn = true;
    m.timestamp = timestamp;
    m.messageId = a.messageId;
    m.replyToMid = a.replyTo;
    m.linkPreview = a.linkPreview;
    const auto signature = proofs::signAsIdentity(channelFields(m));
    m.signature = signature.signatureBase64;
    m.publicKey = signature.publicKeyBase64;
    const auto ids = store()->insertChannelMessages({&m, 1});
    require(ids.front() != 0, "a message with this id was already sent in this channel");
    // Noted only once the insert has succeeded, so an attempt refused for a repeated id does not
    // count as a post.
    channel_access::notePost(a.serverId, a.channelId, m.senderId, timestamp);
    auto body = channelBody(a.serverId, a.channelId, a.messageId);
    body["text"] = a.text;
    body["ts"] = timestamp;
    if (a.replyTo) body["replyTo"] = *a.replyTo;
    putPreview(body, a.linkPreview);
    putSignature(body, signature);
    // Unlike sendMessage, this path has no parallel sync of the own copy; the insert above has
    // returned before the first member is sent anything.
    sendChannelChange(a.serverId, a.channelId, kChannelMessage, body);
    publishEvent(
        ev::channelMessageSent(a.serverId, a.channelId, a.messageId, timestamp, m.signature, m.publicKey));
}

void editDmMessage(const ops::EditDmMessage::Args& a) {
    requireConversation(a.peerId);
    auto message = store()->findDirectMessage(a.peerId, a.messageId);
    require(message && message->isOwn && !message->hiddenAt, "only your own messages can be edited");
    // Strictly after the last edit, so a quick second edit is never taken for a repeat.
    const auto editedAt = std::max(nowMs(), message->editedAt.value_or(0) + 1);
    // Built from the stored message with only text and time replaced. The receiver does the same
    // with its own copy, so an edit verifies there only if both hold the same id, reply and file.
    const auto signature =
        proofs::signAsIdentity(editedFields(directFields(*message, ownPeerId()), a.newText, editedAt));
    require(store()->editDirectMessage(a.peerId, {a.messageId, a.newText, editedAt, signature.signatureBase64,
                                                  signature.publicKeyBase64}),
            "the message could not be edited");
    Json body{{"id", a.messageId}, {"text", a.newText}, {"editedAt", editedAt}};
    putSignature(body, signature);
    sendDirect(a.peerId, kDmEdit, body);
    publishEvent(ev::dmMessageEdited(a.peerId, a.messageId, a.newText, editedAt, signature.signatureBase64,
                                     signature.publicKeyBase64));
}

void editChannelMessage(const ops::EditChannelMessage::Args& a) {
    requireChannel(a.serverId, a.channelId);
    // Receivers ask for the same right in applyChannelEdit. Without this check an edit could be
    // kept here that the members refuse.
    requireRight(ownPeerId(), a.serverId, a.channelId, Right::post);
    auto message = store()->findChannelMessage(a.serverId, a.channelId, a.messageId);
    require(message && message->isOwn && !message->hiddenAt, "only your own messages can be edited");
    // With a last edit at 1000 and the clock still at 1000, this gives 1001. With the clock set
    // back to 900 it gives 1001 as well, so the times of successive edits keep rising.
    const auto editedAt = std::max(nowMs(), message->editedAt.value_or(0) + 1);
    const auto signature = proofs::signAsIdentity(editedFields(channelFields(*message), a.newText, editedAt));
    require(store()->editChannelMessage(
                a.serverId, a.channelId,
                {a.messageId, a.newText, editedAt, signature.signatureBase64, signature.publicKeyBase64}),
            "the message could not be edited");
    auto body = channelBody(a.serverId, a.channelId, a.messageId);
    body["text"] = a.newText;
    body["editedAt"] = editedAt;
    putSignature(body, signature);
    sendChannelChange(a.serverId, a.channelId, kChannelEdit, body);
    publishEvent(ev::channelMessageEdited(a.serverId, a.channelId, a.messageId, a.newText, editedAt,
                                          signature.signatureBase64, signature.publicKeyBase64));
}

void deleteDmMessage(const ops::DeleteDmMessage::Args& a) {
    requireConversation(a.peerId);
    auto message = store()->findDirectMessage(a.peerId, a.messageId);
    // A message already hidden passes this test, unlike for an edit. The repeat is caught by the
    // store call below, which ends it quietly instead of with an error.
    require(message && message->isOwn, "only your own messages can be deleted");
    const auto deletedAt = nowMs();
    if (!store()->hideDirectMessage(a.peerId, a.messageId, deletedAt)) return;  // deleted already
    sendDirect(a.peerId, kDmDelete, Json{{"id", a.messageId}, {"deletedAt", deletedAt}});
    publishEvent(ev::dmMessageDeleted(a.peerId, a.messageId, deletedAt));
}

void deleteChannelMessage(const ops::DeleteChannelMessage::Args& a) {
    requireChannel(a.serverId, a.channelId);
    // No right to post is asked, so the user can still withdraw a message from a channel that has
    // since been closed to them for posting. Receivers ask only that the sender is a member.
    auto message = store()->findChannelMessage(a.serverId, a.channelId, a.messageId);
    require(message && message->isOwn, "only your own messages can be deleted");
    const auto deletedAt = nowMs();
    // False means that nothing changed, so neither the members nor the application hear of the
    // deletion again.
    if (!store()->hideChannelMessage(a.serverId, a.channelId, a.messageId, deletedAt)) return;
    auto body = channelBody(a.serverId, a.channelId, a.messageId);
    body["deletedAt"] = deletedAt;
    sendChannelChange(a.serverId, a.channelId, kChannelDelete, body);
    publishEvent(ev::channelMessageDeleted(a.serverId, a.channelId, a.messageId, deletedAt));
}

// Both sides may react to either side's messages, so only the existence of the message is tested
// and not who wrote it.
void reactDm(const std::string& peerId, const std::string& messageId, const std::string& emoji, bool add) {
    requireConversation(peerId);
    require(!emoji.empty(), "the reaction must not be empty");
    require(store()->findDirectMessage(peerId, messageId).has_value(),
            "no such message in this conversation");
    const auto self = ownPeerId();
    const auto at = nowMs();
    if (add) {
        store()->addReaction({messageId, emoji, self, at});
    } else {
        store()->removeReaction(messageId, emoji, self);
    }
    // The payload names no reactor. A peer takes the sender as the reactor, and the user's other
    // devices take the user, through `Source::author`; so nobody can react in another's name.
    sendDirect(peerId, kDmReaction,
               Json{{"id", messageId}, {"emoji", emoji}, {"op", add ? "add" : "remove"}, {"at", at}});
    publishEvent(add ? ev::dmReactionAdded(peerId, messageId, emoji, self, at)
                     : ev::dmReactionRemoved(peerId, messageId, emoji, self, at));
}

void reactChannel(const std::string& serverId, const std::string& channelId, const std::string& messageId,
                  const std::string& emoji, bool add) {
    requireChannel(serverId, channelId);
    require(!emoji.empty(), "the reaction must not be empty");
    require(store()->findChannelMessage(serverId, channelId, messageId).has_value(),
            "no such message in this channel");
    const auto self = ownPeerId();
    // Reading is enough for a reaction, so it also works in a channel where the user may not post.
    // Receivers ask for the same right in applyChannelReaction.
    requireRight(self, serverId, channelId, Right::read);
    const auto at = nowMs();
    if (add) {
        store()->addReaction({messageId, emoji, self, at});
    } else {
        store()->removeReaction(messageId, emoji, self);
    }
    auto body = channelBody(serverId, channelId, messageId);
    body["emoji"] = emoji;
    body["op"] = add ? "add" : "remove";
    body["at"] = at;
    sendChannelChange(serverId, channelId, kChannelReaction, body);
    publishEvent(add ? ev::channelReactionAdded(serverId, channelId, messageId, emoji, self, at)
                     : ev::channelReactionRemoved(serverId, channelId, messageId, emoji, self, at));
}

void attachDmLinkPreview(const ops::AttachDmLinkPreview::Args& a) {
    requireConversation(a.peerId);
    const auto message = store()->findDirectMessage(a.peerId, a.messageId);
    require(message && message->isOwn && !message->hiddenAt, "only your own messages can be given a preview");
    // The text, time and signature stay untouched; a preview is no part of the signed text, so
    // none of them has to be made anew.
    store()->setDirectLinkPreview(a.peerId, a.messageId, a.linkPreview);
    Json body{{"id", a.messageId}};
    putPreview(body, a.linkPreview);
    sendDirect(a.peerId, kDmPreview, body);
    publishEvent(ev::dmLinkPreviewUpdated(a.peerId, a.messageId, a.linkPreview));
}

void attachChannelLinkPreview(const ops::AttachChannelLinkPreview::Args& a) {
    requireChannel(a.serverId, a.channelId);
    // Attaching a preview needs the same right as an edit, since applyChannelPreview on the
    // receiving side asks the author for it.
    requireRight(ownPeerId(), a.serverId, a.channelId, Right::post);
    const auto message = store()->findChannelMessage(a.serverId, a.channelId, a.messageId);
    require(message && message->isOwn && !message->hiddenAt, "only your own messages can be given a preview");
    store()->setChannelLinkPreview(a.serverId, a.channelId, a.messageId, a.linkPreview);
    auto body = channelBody(a.serverId, a.channelId, a.messageId);
    putPreview(body, a.linkPreview);
    sendChannelChange(a.serverId, a.channelId, kChannelPreview, body);
    publishEvent(ev::channelLinkPreviewUpdated(a.serverId, a.channelId, a.messageId, a.linkPreview));
}

// The proof of a stored message: a direct one is looked up in the conversation with the other
// side (the recipient of an own message, the signer of a received one).
wire::MessageProofV2 verifyMessageProofV2(const ops::VerifyMessageProofV2::Args& a) {
    require(a.contextType == "dm" || a.contextType == "ch", "the proof context must be \"dm\" or \"ch\"");
    requireMessageId(a.messageId);
    proofs::Fields fields;
    std::optional<std::string> signature, key;
    std::optional<std::int64_t> editedAt;
    if (a.contextType == "ch") {
        // The first colon splits the context: "s1:c2" gives server "s1" and channel "c2". A server
        // id therefore cannot contain a colon here, while later colons stay in the channel id.
        const auto colon = a.contextId.find(':');
        require(colon != std::string::npos, "a channel context is the server id, \":\" and the channel id");
        const auto serverId = a.contextId.substr(0, colon), channelId = a.contextId.substr(colon + 1);
        // A channel read as a guest is not stored: its messages whose signature held are kept.
        auto message = store()->findChannelMessage(serverId, channelId, a.messageId);
        if (!message) message = proofs::guestMessage(serverId, channelId, a.messageId);
        require(message && message->senderId == a.signerPeerId,
                "no such message by that sender in this channel");
        fields = channelFields(*message);
        signature = message->signature;
        key = message->publicKey;
        editedAt = message->editedAt;
    } else {
        const auto self = ownPeerId();
        // Take A as the user. An own message to B comes with signer A and context B, a received
        // one with signer B and context A; both are looked up in the conversation with B. Signer B
        // with context C is refused, because neither side is the user.
        const bool own = a.signerPeerId == self;
        require(own || a.contextId == self, "no such message in this conversation");
        const auto message = store()->findDirectMessage(own ? a.contextId : a.signerPeerId, a.messageId);
        // Both sides' messages lie in the same conversation, so the id alone does not show who
        // wrote the message. Without the comparison, a proof could be given for the wrong signer.
        require(message && message->isOwn == own, "no such message in this conversation");
        fields = directFields(*message, self);
        signature = message->signature;
        key = message->publicKey;
        editedAt = message->editedAt;
    }
    // The stored signature of an edited message is the one made for the edit, over the edit's
    // time, while the message keeps its first timestamp. Without this step each edited message
    // would fail to verify.
    if (editedAt) fields = editedFields(fields, fields.text, *editedAt);
    return proofs::proofOf(fields, signature, key, editedAt);
}

void sendTypingIndicator(const ops::SendTypingIndicator::Args& a) {
    require(!a.target.empty(), "the typing target must not be empty");
    // An empty server id means that `target` is a peer and not a channel. The empty body tells the
    // receiver the same: applyTyping takes a payload without "server" as a direct one.
    if (a.serverId.empty()) {
        PeerRouter::instance().sendEphemeral(a.target, kTyping, bytesOf(Json::object()));
        return;
    }
    requireChannel(a.serverId, a.target);
    requireRight(ownPeerId(), a.serverId, a.target, Right::post);
    // sendToChannel is called directly, and not through sendChannelChange, so that the user's
    // other devices get no mirror of it; the table below marks typing as not mirrored.
    sendToChannel(a.serverId, a.target, kTyping, Json{{"server", a.serverId}, {"channel", a.target}}, true);
}

// --- What peers send, and what the user's other devices mirror. ---

// Who a change comes from: a peer (the conversation is the one with the sender), or the user on
// another device (the conversation is named in the mirror, the author is the user).
struct Source {
    std::string conversation;  // the direct conversation's peer
    std::string author;        // the sender of a message, the reactor of a reaction
    bool own = false;
};

// With a peer, the conversation and the author are the same id. They differ only for a mirrored
// change, where applyMirror names the conversation's peer and the user separately.
Source fromPeer(const std::string& sender) {
    return {sender, sender, false};
}

// Only the author may change a message: it must exist in that conversation and be the author's
// (for the user's other devices: the user's own).
wire::StoredMessage authorsDirectMessage(const Source& from, const std::string& messageId) {
    auto message = store()->findDirectMessage(from.conversation, messageId);
    require(message.has_value(), "no such message in this conversation");
    // A direct conversation has two authors, so `isOwn` alone settles whose message it is. A peer
    // that names one of the user's messages has `from.own` false against a stored true and is
    // refused.
    require(message->isOwn == from.own, "a peer cannot change a message it did not write");
    return *message;
}

wire::StoredChannelMessage authorsChannelMessage(const Source& from, const std::string& serverId,
                                                 const std::string& channelId, const std::string& messageId) {
    auto message = store()->findChannelMessage(serverId, channelId, messageId);
    require(message.has_value(), "no such message in this channel");
    // A channel has many authors, so `isOwn` is not enough here: two members' messages are both
    // not the user's own, and only the sender id tells them apart.
    require(message->isOwn == from.own && message->senderId == from.author,
            "a peer cannot change a message it did not write");
    return *message;
}

void applyDm(const Source& from, const Json& j) {
    wire::StoredMessage m{};
    m.peerId = from.conversation;
    m.text = textField(j, "text");
    m.isOwn = from.own;
    m.timestamp = timeField(j, "ts");
    m.messageId = textField(j, "id");
    // A payload without a usable id is refused, because the id is signed, tells a repeated
    // delivery from a new message, and is what later edits and deletions refer to.
    requireMessageId(*m.messageId);
    m.replyToMid = optionalTextField(j, "replyTo");
    m.linkPreview = previewField(j);
    // The fields come from `m`, so the peer, text, `isOwn`, time, id and reply must be filled in
    // above. The expected signer follows from `from` and not from anything the payload claims.
    const auto signature = signatureIn(j, directFields(m, ownPeerId()));
    m.signature = signature.signature;
    m.publicKey = signature.publicKey;
    // The allowance applies to peers only, not to what the user wrote on another device. A message
    // it does not admit ends here without an exception, so it is neither stored nor reported.
    if (!from.own && !StrangerAllowance(*store(), from.conversation).admits(m)) return;
    storeAndAnnounceDirectMessages({&m, 1}, true);  // nothing when delivered before
}

void applyDmEdit(const Source& from, const Json& j) {
    const auto id = textField(j, "id");
    const auto text = textField(j, "text");
    const auto editedAt = timeField(j, "editedAt");
    const auto message = authorsDirectMessage(from, id);
    // The signature is checked against the stored message with the new text and time. One made for
    // another message has another id in its signed text and does not verify.
    const auto signature = signatureIn(j, editedFields(directFields(message, ownPeerId()), text, editedAt));
    // False means the store took no change from this edit, so there is nothing to report.
    if (!store()->editDirectMessage(from.conversation,
                                    {id, text, editedAt, signature.signature, signature.publicKey}))
        return;
    reportWhenDurable(
        ev::dmMessageEdited(from.conversation, id, text, editedAt, signature.signature, signature.publicKey));
}

void applyDmDelete(const Source& from, const Json& j) {
    const auto id = textField(j, "id");
    const auto deletedAt = timeField(j, "deletedAt");
    // Called for its exceptions only: it throws unless the message exists and is the author's. The
    // returned copy is not needed.
    authorsDirectMessage(from, id);
    if (!store()->hideDirectMessage(from.conversation, id, deletedAt)) return;
    reportWhenDurable(ev::dmMessageDeleted(from.conversation, id, deletedAt));
}

void applyDmReaction(const Source& from, const Json& j) {
    const auto id = textField(j, "id");
    const auto emoji = textField(j, "emoji");
    const auto op = textField(j, "op");
    const auto at = timeField(j, "at");
    // After this test `op` has one of two values, so the else branch below can only mean "remove".
    require(!emoji.empty() && (op == "add" || op == "remove"), "the reaction payload is malformed");
    // The message may be either side's, so authorsDirectMessage, which would demand the reactor's
    // own, is not used here.
    require(store()->findDirectMessage(from.conversation, id).has_value(),
            "no such message in this conversation");
    if (op == "add") {
        store()->addReaction({id, emoji, from.author, at});
        reportWhenDurable(ev::dmReactionAdded(from.conversation, id, emoji, from.author, at));
    } else {
        store()->removeReaction(id, emoji, from.author);
        reportWhenDurable(ev::dmReactionRemoved(from.conversation, id, emoji, from.author, at));
    }
}

struct ChannelRef {
    std::string serverId;
    std::string channelId;
    std::string messageId;
};

// The channel a change names; a peer's change also needs the right for it (the user's own
// devices were checked where the change was made).
ChannelRef channelRefOf(const Source& from, const Json& j, std::optional<Right> right) {
    ChannelRef ref{textField(j, "server"), textField(j, "channel"), textField(j, "id")};
    requireChannel(ref.serverId, ref.channelId);
    requireMessageId(ref.messageId);
    // `right` is empty for a new message, whose check needs the time in the payload and is made by
    // applyChannelMessage itself.
    if (!from.own && right) requireRight(from.author, ref.serverId, ref.channelId, *right);
    return ref;
}

void applyChannelMessage(const Source& from, const Json& j) {
    const auto ref = channelRefOf(from, j, std::nullopt);
    wire::StoredChannelMessage m{};
    m.serverId = ref.serverId;
    m.channelId = ref.channelId;
    m.senderId = from.author;
    m.text = textField(j, "text");
    m.isOwn = from.own;
    m.timestamp = timeField(j, "ts");
    // The sender's time has to be read first, since requirePost judges the post by it. The user's
    // own devices are exempt: the check was made where the message was written.
    if (!from.own) requirePost(from.author, ref.serverId, ref.channelId, m.timestamp);
    m.messageId = ref.messageId;
    m.replyToMid = optionalTextField(j, "replyTo");
    m.linkPreview = previewField(j);
    const auto signature = signatureIn(j, channelFields(m));
    m.signature = signature.signature;
    m.publicKey = signature.publicKey;
    // A message delivered before yields 0 and ends here, ahead of notePost and the report, so a
    // repeated delivery neither counts as another post nor is announced twice.
    if (store()->insertChannelMessages({&m, 1}, MessageStore::Sync::deferred).front() == 0) return;
    channel_access::notePost(m.serverId, m.channelId, m.senderId, nowMs());
    bool replyToOwn = false;
    // Tells the application whether a member answered one of the user's own messages. A reply to a
    // message that is not stored here leaves it false, and the user's own mirrored replies are not
    // looked up at all.
    if (m.replyToMid && !from.own) {
        const auto answered = store()->findChannelMessage(m.serverId, m.channelId, *m.replyToMid);
        replyToOwn = answered && answered->isOwn;
    }
    reportWhenDurable(ev::channelMessageReceived(m.serverId, m.channelId, from.author, m.text, m.timestamp,
                                                 ref.messageId, m.replyToMid.value_or(""), m.linkPreview,
                                                 m.signature, m.publicKey, replyToOwn, false));
}

void applyChannelEdit(const Source& from, const Json& j) {
    // Two separate conditions hold for a peer's edit: the right to post now, tested here, and
    // having written the message, tested by authorsChannelMessage.
    const auto ref = channelRefOf(from, j, Right::post);
    const auto text = textField(j, "text");
    const auto editedAt = timeField(j, "editedAt");
    const auto message = authorsChannelMessage(from, ref.serverId, ref.channelId, ref.messageId);
    const auto signature = signatureIn(j, editedFields(channelFields(message), text, editedAt));
    if (!store()->editChannelMessage(
            ref.serverId, ref.channelId,
            {ref.messageId, text, editedAt, signature.signature, signature.publicKey}))
        return;
    reportWhenDurable(ev::channelMessageEdited(ref.serverId, ref.channelId, ref.messageId, text, editedAt,
                                               signature.signature, signature.publicKey));
}

void applyChannelDelete(const Source& from, const Json& j) {
    // Membership is enough, matching deleteChannelMessage: an author who may no longer post can
    // still have the message removed here.
    const auto ref = channelRefOf(from, j, Right::member);
    const auto deletedAt = timeField(j, "deletedAt");
    authorsChannelMessage(from, ref.serverId, ref.channelId, ref.messageId);
    if (!store()->hideChannelMessage(ref.serverId, ref.channelId, ref.messageId, deletedAt)) return;
    reportWhenDurable(ev::channelMessageDeleted(ref.serverId, ref.channelId, ref.messageId, deletedAt));
}

void applyChannelReaction(const Source& from, const Json& j) {
    const auto ref = channelRefOf(from, j, Right::read);
    const auto emoji = textField(j, "emoji");
    const auto op = textField(j, "op");
    const auto at = timeField(j, "at");
    require(!emoji.empty() && (op == "add" || op == "remove"), "the reaction payload is malformed");
    require(store()->findChannelMessage(ref.serverId, ref.channelId, ref.messageId).has_value(),
            "no such message in this channel");
    if (op == "add") {
        // The reactor is `from.author`, not a name from the payload, so a member can add or remove
        // only its own reactions.
        store()->addReaction({ref.messageId, emoji, from.author, at});
        reportWhenDurable(
            ev::channelReactionAdded(ref.serverId, ref.channelId, ref.messageId, emoji, from.author, at));
    } else {
        store()->removeReaction(ref.messageId, emoji, from.author);
        reportWhenDurable(
            ev::channelReactionRemoved(ref.serverId, ref.channelId, ref.messageId, emoji, from.author, at));
    }
}

void applyDmPreview(const Source& from, const Json& j) {
    const auto id = textField(j, "id");
    authorsDirectMessage(from, id);
    const auto preview = previewField(j);
    // The report follows only when the store took the preview.
    if (!store()->setDirectLinkPreview(from.conversation, id, preview)) return;
    reportWhenDurable(ev::dmLinkPreviewUpdated(from.conversation, id, preview));
}

void applyChannelPreview(const Source& from, const Json& j) {
    const auto ref = channelRefOf(from, j, Right::post);
    authorsChannelMessage(from, ref.serverId, ref.channelId, ref.messageId);
    const auto preview = previewField(j);
    if (!store()->setChannelLinkPreview(ref.serverId, ref.channelId, ref.messageId, preview)) return;
    reportWhenDurable(ev::channelLinkPreviewUpdated(ref.serverId, ref.channelId, ref.messageId, preview));
}

void applyTyping(const Source& from, const Json& j) {
    if (!j.contains("server")) {
        // Published at once and not through reportWhenDurable: typing stores nothing, so there is
        // no write to wait for.
        publishEvent(ev::typingStarted(from.author, std::string(), std::string()));
        return;
    }
    const auto serverId = textField(j, "server");
    const auto channelId = textField(j, "channel");
    requireChannel(serverId, channelId);
    requireRight(from.author, serverId, channelId, Right::post);
    publishEvent(ev::typingStarted(from.author, serverId, channelId));
}

using Apply = void (*)(const Source&, const Json&);

struct Applier {
    const char* kind;
    Apply apply;
    bool mirrored;  // a change the user's other devices are told of
};

// One table serves three uses: registerInboundHandlers registers a handler for each kind,
// applyInbound picks the function for a peer's payload, and applyMirror the one for the user's
// other devices. A new kind needs only a row here to be received, and `mirrored` set if its sender
// also calls mirrorToOwnDevices.
const std::vector<Applier>& appliers() {
    static const std::vector<Applier> table{
        {kDm, applyDm, true},
        {kDmEdit, applyDmEdit, true},
        {kDmDelete, applyDmDelete, true},
        {kDmReaction, applyDmReaction, true},
        {kChannelMessage, applyChannelMessage, true},
        {kChannelEdit, applyChannelEdit, true},
        {kChannelDelete, applyChannelDelete, true},
        {kChannelReaction, applyChannelReaction, true},
        {kDmPreview, applyDmPreview, true},
        {kChannelPreview, applyChannelPreview, true},
        {kTyping, applyTyping, false},
    };
    return table;
}

// An own change made on another device of the user: `{"kind","peer"?,"body"}`. Only the own
// identity sends these (the node delivers the user's other devices as that identity).
void applyMirror(const PeerPayload& payload) {
    const auto self = ownPeerId();
    // This comparison is what allows the appliers to skip their checks for mirrored changes.
    // Without it, a peer could send a mirror and have its content stored as the user's own.
    require(payload.peerId == self, "only the user's own devices mirror their changes");
    const auto j = parseInbound(payload);
    const auto kind = textField(j, "kind");
    const auto body = j.find("body");
    require(body != j.end() && body->is_object(), "the mirrored change has no body");
    for (const auto& a : appliers()) {
        if (!a.mirrored || kind != a.kind) continue;
        // The prefix decides whether the mirror must name a conversation, so a direct kind has to
        // start with "dm". Channel kinds get an empty conversation, which their appliers do not
        // read.
        const bool direct = kind.rfind("dm", 0) == 0;
        const auto peer = direct ? textField(j, "peer") : std::string();
        if (direct) requireConversation(peer);
        // With `own` true, messages are stored as the user's, and the appliers skip the channel
        // rights and the stranger allowance.
        a.apply(Source{peer, self, true}, *body);
        return;
    }
    // Typing ends up here too, since its row is not marked as mirrored, and so does a mirror
    // inside a mirror.
    throw CoreFailure("not a mirrored change: " + kind);
}

}  // namespace

std::size_t storeAndAnnounceDirectMessages(std::span<const wire::StoredMessage> messages, bool deferred) {
    // Held from the insert until the reports are queued or published, so that concurrent callers'
    // reports follow the order in which their messages were stored. On the synced path the reports
    // run while it is locked, so a report must not call this function on the same thread.
    static std::mutex storing;
    std::lock_guard lock(storing);
    const auto insert = [&](MessageStore::Sync sync) {
        const auto ids = store()->insertDirectMessages(messages, sync);
        std::vector<wire::NetworkEventRef> reports;
        for (std::size_t i = 0; i < ids.size() && i < messages.size(); ++i) {
            // Only newly stored messages are reported. If three messages get the ids 7, 0 and 8,
            // the second was there already, two reports are made and the function returns 2.
            if (ids[i] == 0) continue;
            const auto& m = messages[i];
            reports.push_back(ev::messageReceived(m.peerId, m.text, m.timestamp, m.messageId.value_or(""),
                                                  m.replyToMid.value_or(""), m.linkPreview, m.signature,
                                                  m.publicKey, m.isOwn, false));
        }
        return reports;
    };
    if (deferred) {
        auto reports = insert(MessageStore::Sync::deferred);
        // The loop moves the elements out, not the vector, so its size below is still the number
        // of messages added.
        for (auto& r : reports) reportWhenDurable(std::move(r));
        return reports.size();
    }
    // Synced before it returns, and with it every deferred write before it: their reports first.
    std::size_t added = 0;
    publishReportsAfter([&] {
        auto reports = insert(MessageStore::Sync::now);
        // The publisher takes the returned vector, so the count is kept here first. When the
        // insert throws, the exception passes through to the caller and no count is returned.
        added = reports.size();
        return reports;
    });
    return added;
}

void applyInbound(const PeerPayload& payload) {
    require(!payload.peerId.empty(), "the payload has no sender");
    // A mirror is told apart before its body is read, because its change is wrapped one level
    // deeper and its author and conversation are found differently.
    if (payload.kind == kMirror) {
        applyMirror(payload);
        return;
    }
    for (const auto& a : appliers()) {
        if (payload.kind == a.kind) {
            // The sender the payload arrived from becomes both the conversation and the author;
            // the body has no say in it. The appliers rely on this for their checks of authorship.
            a.apply(fromPeer(payload.peerId), parseInbound(payload));
            return;
        }
    }
    throw CoreFailure("not a messaging payload: " + payload.kind);
}

namespace {

// A member may pass a channel message or edit on, for its author, only when the author may post in
// the channel and everyone it goes to may read it; each receiver still checks it as its own.
bool mayPassOnInChannel(const std::string& kind, const std::string& author,
                        const std::vector<std::uint8_t>& body, const std::vector<std::string>& to) {
    // Wrapped as a payload from the author so that the size limit and parsing are those of a
    // delivered one. Malformed input and an unknown server throw here, while a missing right gives
    // false.
    const auto j = parseInbound(PeerPayload{author, kind, body});
    const auto serverId = textField(j, "server");
    const auto channelId = textField(j, "channel");
    requireChannel(serverId, channelId);
    const auto held = serverState(serverId);
    const auto& state = *held;
    const auto channel = state.channels.find(channelId);
    const auto now = nowMs();
    // The right tested is the author's, not that of the member who passes the message on. The
    // missing channel must be ruled out first, as canPost dereferences the iterator.
    if (channel == state.channels.end() || !state.canPost(author, channel->second, now)) return false;
    const auto readers = channel_access::readers(state, channelId, author, now);
    const std::set<std::string> may(readers.begin(), readers.end());
    // One recipient outside the readers is enough to refuse the whole request; for readers A and
    // B, a request for A and C gives false. An empty list gives true.
    return std::all_of(to.begin(), to.end(), [&](const std::string& p) { return may.contains(p); });
}

}  // namespace

void registerInboundHandlers() {
    for (const char* kind : {kChannelMessage, kChannelEdit})
        PeerRouter::instance().onPassOnCheck(
            kind, [kind = std::string(kind)](const std::string& author, const std::vector<std::uint8_t>& body,
                                             const std::vector<std::string>& to) {
                return mayPassOnInChannel(kind, author, body, to);
            });
    // Each kind gets the same handler, which finds the applier by the kind in the payload.
    for (const auto& a : appliers()) PeerRouter::instance().onInbound(a.kind, applyInbound);
    PeerRouter::instance().onInbound(kMirror, applyInbound);
    // Messages from peers are stored with a deferred sync, synced before the node acknowledges
    // them. A store that is closed synced what it held as it closed.
    // What they changed is reported once that sync is done.
    PeerRouter::instance().onMakeDurable("message store", [] {
        publishReportsAfter([] {
            // Only the lookup of the store stands inside the try. A failed syncDeferred must leave
            // the lambda as an exception, so that publishReportsAfter drops the waiting reports
            // instead of announcing writes that may be lost. With a closed store the empty result
            // lets them be published.
            std::shared_ptr<MessageStore> messages;
            try {
                messages = store();
            } catch (const CoreFailure&) {
                return std::vector<wire::NetworkEventRef>{};  // closed: it synced what it held
            }
            messages->syncDeferred();
            return std::vector<wire::NetworkEventRef>{};
        });
    });
}

}  // namespace messaging

void registerMessagingOperations(Dispatcher& dispatcher) {
    using namespace messaging;
    // The actions return nothing while the dispatcher is given a result to answer with, so this
    // wraps them to return an empty Unit. An exception passes through the wrapper unchanged.
    auto unit = [](auto action) {
        return [action](const auto& a) {
            action(a);
            return wire::Unit{};
        };
    };
    dispatcher.serve<ops::SendMessage>(unit(sendMessage));
    dispatcher.serve<ops::SendChannelMessage>(unit(sendChannelMessage));
    dispatcher.serve<ops::EditDmMessage>(unit(editDmMessage));
    dispatcher.serve<ops::EditChannelMessage>(unit(editChannelMessage));
    dispatcher.serve<ops::DeleteDmMessage>(unit(deleteDmMessage));
    dispatcher.serve<ops::DeleteChannelMessage>(unit(deleteChannelMessage));
    dispatcher.serve<ops::AddDmReaction>([](const ops::AddDmReaction::Args& a) {
        // The comma runs the reaction first and then yields the Unit; an exception from reactDm
        // skips it. One function serves adding and removing, told apart by the last argument.
        return reactDm(a.peerId, a.messageId, a.reaction, true), wire::Unit{};
    });
    dispatcher.serve<ops::RemoveDmReaction>([](const ops::RemoveDmReaction::Args& a) {
        return reactDm(a.peerId, a.messageId, a.reaction, false), wire::Unit{};
    });
    dispatcher.serve<ops::AddChannelReaction>([](const ops::AddChannelReaction::Args& a) {
        return reactChannel(a.serverId, a.channelId, a.messageId, a.reaction, true), wire::Unit{};
    });
    dispatcher.serve<ops::RemoveChannelReaction>([](const ops::RemoveChannelReaction::Args& a) {
        return reactChannel(a.serverId, a.channelId, a.messageId, a.reaction, false), wire::Unit{};
    });
    dispatcher.serve<ops::SendTypingIndicator>(unit(sendTypingIndicator));
    dispatcher.serve<ops::AttachDmLinkPreview>(unit(attachDmLinkPreview));
    dispatcher.serve<ops::AttachChannelLinkPreview>(unit(attachChannelLinkPreview));
    // Checks the text the caller supplies and touches no store. The V2 operation instead rebuilds
    // the text from the stored message, so it also shows that the message itself matches its
    // signature.
    dispatcher.serve<ops::VerifyMessageProof>([](const ops::VerifyMessageProof::Args& a) {
        return proofs::verify(a.signerPeerId, a.signatureBase64, a.publicKeyBase64, a.canonicalPayload);
    });
    dispatcher.serve<ops::VerifyMessageProofV2>(verifyMessageProofV2);
    registerPushLookups(dispatcher);
    registerChannelSync(dispatcher);
    registerDmSync();
    registerInboundHandlers();
    registerLinkPreviewOperations(dispatcher);
}

}  // namespace tarvex::corelib
