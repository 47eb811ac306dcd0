// The messaging operations of the network family and the handlers of what peers send back.

#include "messaging/messaging_service.h"

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "identity/identity_service.h"
#include "services/services.h"
#include "store/store_registry.h"
#include "transport/peer_transport.h"

namespace tarvex::corelib {

namespace ops = wire::ops;
namespace ev = wire::network_event;
using Json = nlohmann::json;

namespace messaging {

namespace {

// Large enough for any text the composer sends, small enough that a peer cannot fill the disk
// with one payload.
constexpr std::size_t kMaxPayloadBytes = 1 << 20;
constexpr const char* kConferencePrefix = "conf:";

std::mutex gResolverMutex;
ChannelMembersResolver gResolver;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::shared_ptr<MessageStore> store() { return StoreRegistry::instance().messages(); }

std::string ownPeerId() { return IdentityService::instance().unlockedPeerId(); }

void require(bool ok, const char* what) {
    if (!ok) throw CoreFailure(what);
}

void requireConversation(const std::string& peerId) { require(!peerId.empty(), "the peer id must not be empty"); }

void requireChannel(const std::string& serverId, const std::string& channelId) {
    require(!serverId.empty() && !channelId.empty(), "a channel needs a server id and a channel id");
    require(serverId.rfind(kConferencePrefix, 0) != 0, "a conference chat is not a stored channel");
}

void requireMessageId(const std::string& messageId) { require(!messageId.empty(), "the message id must not be empty"); }

std::vector<std::uint8_t> bytesOf(const Json& j) {
    const auto text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    return {text.begin(), text.end()};
}

Json parse(const PeerPayload& payload) {
    require(payload.body.size() <= kMaxPayloadBytes, "the payload is too large");
    auto j = Json::parse(payload.body.begin(), payload.body.end(), nullptr, false);
    require(j.is_object(), "the payload is not a JSON object");
    return j;
}

std::string textField(const Json& j, const char* name) {
    const auto it = j.find(name);
    require(it != j.end() && it->is_string(), "the payload lacks a text field");
    return it->get<std::string>();
}

std::optional<std::string> optionalTextField(const Json& j, const char* name) {
    const auto it = j.find(name);
    if (it == j.end() || it->is_null()) return std::nullopt;
    require(it->is_string(), "the payload has a malformed field");
    return it->get<std::string>();
}

std::int64_t timeField(const Json& j, const char* name) {
    const auto it = j.find(name);
    require(it != j.end() && it->is_number_integer(), "the payload lacks a time field");
    return it->get<std::int64_t>();
}

void putPreview(Json& j, const std::optional<wire::LinkPreviewRef>& preview) {
    if (auto text = linkPreviewToJson(preview)) j["preview"] = Json::parse(*text);
}

std::optional<wire::LinkPreviewRef> previewField(const Json& j) {
    const auto it = j.find("preview");
    if (it == j.end() || it->is_null()) return std::nullopt;
    return linkPreviewFromJson(it->dump());
}

std::vector<std::string> channelMembers(const std::string& serverId) {
    ChannelMembersResolver resolver;
    {
        std::lock_guard lock(gResolverMutex);
        resolver = gResolver;
    }
    if (!resolver) return {};
    return resolver(serverId);
}

bool hasResolver() {
    std::lock_guard lock(gResolverMutex);
    return static_cast<bool>(gResolver);
}

void sendToChannel(const std::string& serverId, const char* kind, const Json& body, bool ephemeral = false) {
    const auto self = ownPeerId();
    const auto bytes = bytesOf(body);
    auto& router = PeerRouter::instance();
    for (const auto& member : channelMembers(serverId)) {
        if (member == self || member.empty()) continue;
        if (ephemeral) {
            router.sendEphemeral(member, kind, bytes);
        } else {
            router.sendToPeer(member, kind, bytes);
        }
    }
}

Json channelBody(const std::string& serverId, const std::string& channelId, const std::string& messageId) {
    return Json{{"server", serverId}, {"channel", channelId}, {"id", messageId}};
}

// A peer may change only what it wrote: the message must exist in that conversation and be the
// sender's own.
wire::StoredMessage peersDirectMessage(const std::string& sender, const std::string& messageId) {
    auto message = store()->findDirectMessage(sender, messageId);
    require(message.has_value(), "no such message in this conversation");
    require(!message->isOwn, "a peer cannot change a message it did not write");
    return *message;
}

wire::StoredChannelMessage sendersChannelMessage(const std::string& sender, const std::string& serverId,
                                                 const std::string& channelId, const std::string& messageId) {
    auto message = store()->findChannelMessage(serverId, channelId, messageId);
    require(message.has_value(), "no such message in this channel");
    require(!message->isOwn && message->senderId == sender, "a peer cannot change a message it did not write");
    return *message;
}

void requireMember(const std::string& sender, const std::string& serverId) {
    require(hasResolver(), "channel payloads are not accepted before the server members are known");
    const auto members = channelMembers(serverId);
    require(std::find(members.begin(), members.end(), sender) != members.end(),
            "the sender is not a member of this server");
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
    const auto ids = store()->insertDirectMessages({&m, 1});
    require(ids.front() != 0, "a message with this id was already sent in this conversation");
    Json body{{"id", a.messageId}, {"text", a.text}, {"ts", timestamp}};
    if (a.replyTo) body["replyTo"] = *a.replyTo;
    putPreview(body, a.linkPreview);
    PeerRouter::instance().sendToPeer(a.peerId, kDm, bytesOf(body));
    publishEvent(ev::messageSent(a.peerId, a.messageId, timestamp, std::nullopt, std::nullopt));
}

void sendChannelMessage(const ops::SendChannelMessage::Args& a) {
    requireChannel(a.serverId, a.channelId);
    requireMessageId(a.messageId);
    const auto timestamp = nowMs();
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
    const auto ids = store()->insertChannelMessages({&m, 1});
    require(ids.front() != 0, "a message with this id was already sent in this channel");
    auto body = channelBody(a.serverId, a.channelId, a.messageId);
    body["text"] = a.text;
    body["ts"] = timestamp;
    if (a.replyTo) body["replyTo"] = *a.replyTo;
    putPreview(body, a.linkPreview);
    sendToChannel(a.serverId, kChannelMessage, body);
    publishEvent(ev::channelMessageSent(a.serverId, a.channelId, a.messageId, timestamp, std::nullopt, std::nullopt));
}

void editDmMessage(const ops::EditDmMessage::Args& a) {
    requireConversation(a.peerId);
    auto message = store()->findDirectMessage(a.peerId, a.messageId);
    require(message && message->isOwn && !message->hiddenAt, "only your own messages can be edited");
    // Strictly after the last edit, so a quick second edit is never taken for a repeat.
    const auto editedAt = std::max(nowMs(), message->editedAt.value_or(0) + 1);
    require(store()->editDirectMessage(a.peerId, {a.messageId, a.newText, editedAt, std::nullopt, std::nullopt}),
            "the message could not be edited");
    PeerRouter::instance().sendToPeer(
        a.peerId, kDmEdit, bytesOf(Json{{"id", a.messageId}, {"text", a.newText}, {"editedAt", editedAt}}));
    publishEvent(ev::dmMessageEdited(a.peerId, a.messageId, a.newText, editedAt, std::nullopt, std::nullopt));
}

void editChannelMessage(const ops::EditChannelMessage::Args& a) {
    requireChannel(a.serverId, a.channelId);
    auto message = store()->findChannelMessage(a.serverId, a.channelId, a.messageId);
    require(message && message->isOwn && !message->hiddenAt, "only your own messages can be edited");
    const auto editedAt = std::max(nowMs(), message->editedAt.value_or(0) + 1);
    require(store()->editChannelMessage(a.serverId, a.channelId,
                                        {a.messageId, a.newText, editedAt, std::nullopt, std::nullopt}),
            "the message could not be edited");
    auto body = channelBody(a.serverId, a.channelId, a.messageId);
    body["text"] = a.newText;
    body["editedAt"] = editedAt;
    sendToChannel(a.serverId, kChannelEdit, body);
    publishEvent(ev::channelMessageEdited(a.serverId, a.channelId, a.messageId, a.newText, editedAt, std::nullopt,
                                          std::nullopt));
}

void deleteDmMessage(const ops::DeleteDmMessage::Args& a) {
    requireConversation(a.peerId);
    auto message = store()->findDirectMessage(a.peerId, a.messageId);
    require(message && message->isOwn, "only your own messages can be deleted");
    const auto deletedAt = nowMs();
    if (!store()->hideDirectMessage(a.peerId, a.messageId, deletedAt)) return;  // deleted already
    PeerRouter::instance().sendToPeer(a.peerId, kDmDelete,
                                      bytesOf(Json{{"id", a.messageId}, {"deletedAt", deletedAt}}));
    publishEvent(ev::dmMessageDeleted(a.peerId, a.messageId, deletedAt));
}

void deleteChannelMessage(const ops::DeleteChannelMessage::Args& a) {
    requireChannel(a.serverId, a.channelId);
    auto message = store()->findChannelMessage(a.serverId, a.channelId, a.messageId);
    require(message && message->isOwn, "only your own messages can be deleted");
    const auto deletedAt = nowMs();
    if (!store()->hideChannelMessage(a.serverId, a.channelId, a.messageId, deletedAt)) return;
    auto body = channelBody(a.serverId, a.channelId, a.messageId);
    body["deletedAt"] = deletedAt;
    sendToChannel(a.serverId, kChannelDelete, body);
    publishEvent(ev::channelMessageDeleted(a.serverId, a.channelId, a.messageId, deletedAt));
}

void reactDm(const std::string& peerId, const std::string& messageId, const std::string& emoji, bool add) {
    requireConversation(peerId);
    require(!emoji.empty(), "the reaction must not be empty");
    require(store()->findDirectMessage(peerId, messageId).has_value(), "no such message in this conversation");
    const auto self = ownPeerId();
    const auto at = nowMs();
    if (add) {
        store()->addReaction({messageId, emoji, self, at});
    } else {
        store()->removeReaction(messageId, emoji, self);
    }
    PeerRouter::instance().sendToPeer(
        peerId, kDmReaction,
        bytesOf(Json{{"id", messageId}, {"emoji", emoji}, {"op", add ? "add" : "remove"}, {"at", at}}));
    publishEvent(add ? ev::dmReactionAdded(peerId, messageId, emoji, self, at)
                     : ev::dmReactionRemoved(peerId, messageId, emoji, self, at));
}

void reactChannel(const std::string& serverId, const std::string& channelId, const std::string& messageId,
                  const std::string& emoji, bool add) {
    requireChannel(serverId, channelId);
    require(!emoji.empty(), "the reaction must not be empty");
    require(store()->findChannelMessage(serverId, channelId, messageId).has_value(), "no such message in this channel");
    const auto self = ownPeerId();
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
    sendToChannel(serverId, kChannelReaction, body);
    publishEvent(add ? ev::channelReactionAdded(serverId, channelId, messageId, emoji, self, at)
                     : ev::channelReactionRemoved(serverId, channelId, messageId, emoji, self, at));
}

void sendTypingIndicator(const ops::SendTypingIndicator::Args& a) {
    require(!a.target.empty(), "the typing target must not be empty");
    if (a.serverId.empty()) {
        PeerRouter::instance().sendEphemeral(a.target, kTyping, bytesOf(Json::object()));
        return;
    }
    requireChannel(a.serverId, a.target);
    sendToChannel(a.serverId, kTyping, Json{{"server", a.serverId}, {"channel", a.target}}, true);
}

// --- What peers send. ---

void applyDm(const std::string& sender, const Json& j) {
    wire::StoredMessage m{};
    m.peerId = sender;
    m.text = textField(j, "text");
    m.timestamp = timeField(j, "ts");
    m.messageId = textField(j, "id");
    requireMessageId(*m.messageId);
    m.replyToMid = optionalTextField(j, "replyTo");
    m.linkPreview = previewField(j);
    if (store()->insertDirectMessages({&m, 1}).front() == 0) return;  // delivered before
    publishEvent(ev::messageReceived(sender, m.text, m.timestamp, *m.messageId, m.replyToMid.value_or(""),
                                     m.linkPreview, std::nullopt, std::nullopt, false, false));
}

void applyDmEdit(const std::string& sender, const Json& j) {
    const auto id = textField(j, "id");
    const auto text = textField(j, "text");
    const auto editedAt = timeField(j, "editedAt");
    peersDirectMessage(sender, id);
    if (!store()->editDirectMessage(sender, {id, text, editedAt, std::nullopt, std::nullopt})) return;
    publishEvent(ev::dmMessageEdited(sender, id, text, editedAt, std::nullopt, std::nullopt));
}

void applyDmDelete(const std::string& sender, const Json& j) {
    const auto id = textField(j, "id");
    const auto deletedAt = timeField(j, "deletedAt");
    peersDirectMessage(sender, id);
    if (!store()->hideDirectMessage(sender, id, deletedAt)) return;
    publishEvent(ev::dmMessageDeleted(sender, id, deletedAt));
}

void applyDmReaction(const std::string& sender, const Json& j) {
    const auto id = textField(j, "id");
    const auto emoji = textField(j, "emoji");
    const auto op = textField(j, "op");
    const auto at = timeField(j, "at");
    require(!emoji.empty() && (op == "add" || op == "remove"), "the reaction payload is malformed");
    require(store()->findDirectMessage(sender, id).has_value(), "no such message in this conversation");
    if (op == "add") {
        store()->addReaction({id, emoji, sender, at});
        publishEvent(ev::dmReactionAdded(sender, id, emoji, sender, at));
    } else {
        store()->removeReaction(id, emoji, sender);
        publishEvent(ev::dmReactionRemoved(sender, id, emoji, sender, at));
    }
}

struct ChannelRef {
    std::string serverId;
    std::string channelId;
    std::string messageId;
};

ChannelRef channelRefOf(const std::string& sender, const Json& j) {
    ChannelRef ref{textField(j, "server"), textField(j, "channel"), textField(j, "id")};
    requireChannel(ref.serverId, ref.channelId);
    requireMessageId(ref.messageId);
    requireMember(sender, ref.serverId);
    return ref;
}

void applyChannelMessage(const std::string& sender, const Json& j) {
    const auto ref = channelRefOf(sender, j);
    wire::StoredChannelMessage m{};
    m.serverId = ref.serverId;
    m.channelId = ref.channelId;
    m.senderId = sender;
    m.text = textField(j, "text");
    m.timestamp = timeField(j, "ts");
    m.messageId = ref.messageId;
    m.replyToMid = optionalTextField(j, "replyTo");
    m.linkPreview = previewField(j);
    if (store()->insertChannelMessages({&m, 1}).front() == 0) return;
    bool replyToOwn = false;
    if (m.replyToMid) {
        const auto answered = store()->findChannelMessage(m.serverId, m.channelId, *m.replyToMid);
        replyToOwn = answered && answered->isOwn;
    }
    publishEvent(ev::channelMessageReceived(m.serverId, m.channelId, sender, m.text, m.timestamp, ref.messageId,
                                            m.replyToMid.value_or(""), m.linkPreview, std::nullopt, std::nullopt,
                                            replyToOwn, false));
}

void applyChannelEdit(const std::string& sender, const Json& j) {
    const auto ref = channelRefOf(sender, j);
    const auto text = textField(j, "text");
    const auto editedAt = timeField(j, "editedAt");
    sendersChannelMessage(sender, ref.serverId, ref.channelId, ref.messageId);
    if (!store()->editChannelMessage(ref.serverId, ref.channelId,
                                     {ref.messageId, text, editedAt, std::nullopt, std::nullopt}))
        return;
    publishEvent(ev::channelMessageEdited(ref.serverId, ref.channelId, ref.messageId, text, editedAt, std::nullopt,
                                          std::nullopt));
}

void applyChannelDelete(const std::string& sender, const Json& j) {
    const auto ref = channelRefOf(sender, j);
    const auto deletedAt = timeField(j, "deletedAt");
    sendersChannelMessage(sender, ref.serverId, ref.channelId, ref.messageId);
    if (!store()->hideChannelMessage(ref.serverId, ref.channelId, ref.messageId, deletedAt)) return;
    publishEvent(ev::channelMessageDeleted(ref.serverId, ref.channelId, ref.messageId, deletedAt));
}

void applyChannelReaction(const std::string& sender, const Json& j) {
    const auto ref = channelRefOf(sender, j);
    const auto emoji = textField(j, "emoji");
    const auto op = textField(j, "op");
    const auto at = timeField(j, "at");
    require(!emoji.empty() && (op == "add" || op == "remove"), "the reaction payload is malformed");
    require(store()->findChannelMessage(ref.serverId, ref.channelId, ref.messageId).has_value(),
            "no such message in this channel");
    if (op == "add") {
        store()->addReaction({ref.messageId, emoji, sender, at});
        publishEvent(ev::channelReactionAdded(ref.serverId, ref.channelId, ref.messageId, emoji, sender, at));
    } else {
        store()->removeReaction(ref.messageId, emoji, sender);
        publishEvent(ev::channelReactionRemoved(ref.serverId, ref.channelId, ref.messageId, emoji, sender, at));
    }
}

void applyTyping(const std::string& sender, const Json& j) {
    if (!j.contains("server")) {
        publishEvent(ev::typingStarted(sender, std::string(), std::string()));
        return;
    }
    const auto serverId = textField(j, "server");
    const auto channelId = textField(j, "channel");
    requireChannel(serverId, channelId);
    requireMember(sender, serverId);
    publishEvent(ev::typingStarted(sender, serverId, channelId));
}

using Apply = void (*)(const std::string&, const Json&);

const std::vector<std::pair<const char*, Apply>>& appliers() {
    static const std::vector<std::pair<const char*, Apply>> table{
        {kDm, applyDm},
        {kDmEdit, applyDmEdit},
        {kDmDelete, applyDmDelete},
        {kDmReaction, applyDmReaction},
        {kChannelMessage, applyChannelMessage},
        {kChannelEdit, applyChannelEdit},
        {kChannelDelete, applyChannelDelete},
        {kChannelReaction, applyChannelReaction},
        {kTyping, applyTyping},
    };
    return table;
}

}  // namespace

void setChannelMembersResolver(ChannelMembersResolver resolver) {
    std::lock_guard lock(gResolverMutex);
    gResolver = std::move(resolver);
}

void applyInbound(const PeerPayload& payload) {
    require(!payload.peerId.empty(), "the payload has no sender");
    for (const auto& [kind, apply] : appliers()) {
        if (payload.kind == kind) {
            apply(payload.peerId, parse(payload));
            return;
        }
    }
    throw CoreFailure("not a messaging payload: " + payload.kind);
}

void registerInboundHandlers() {
    for (const auto& [kind, apply] : appliers()) PeerRouter::instance().onInbound(kind, applyInbound);
}

}  // namespace messaging

void registerMessagingOperations(Dispatcher& dispatcher) {
    using namespace messaging;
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
    dispatcher.serve<ops::AddDmReaction>(
        [](const ops::AddDmReaction::Args& a) { return reactDm(a.peerId, a.messageId, a.reaction, true), wire::Unit{}; });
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
    registerInboundHandlers();
}

}  // namespace tarvex::corelib
