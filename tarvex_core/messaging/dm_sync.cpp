// A direct conversation's history from the other side: when the other party of a conversation
// comes online, the core asks them for the conversation's messages from the start of the
// millisecond of the newest one stored here (as a channel's sync does); when another device of
// the user comes online, it is asked the same for every conversation, since it holds the user's
// side of each.
//
// Payloads: "dm-sync-request" {peer?, request, after, afterId}, answered by "dm-sync-page"
// {peer?, request, total, more, messages: [{id, sender, text, ts, replyTo?, fileId?, preview?,
// editedAt?, sig, key}]}, oldest first, as many as fit one payload. `peer` names the
// conversation between the user's own devices only; asked by anyone else, the conversation is
// always the one with the asker. While `more` is set the asker asks again from the page's end.
//
// Who may ask: the other party of the conversation, or a linked device of the user; nobody else
// learns anything. A page is taken only from the one asked, only as the answer to the last
// request, once; each message only when its sender is one of the conversation's two parties and
// its signature is the sender's over its words. A sync converges as the channel one does.

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "core_failure.h"
#include "debug_log.h"
#include "events/event_hub.h"
#include "identity/identity_service.h"
#include "messaging/message_proofs.h"
#include "messaging/messaging_service.h"
#include "messaging/payload_json.h"
#include "messaging/stranger_messages.h"
#include "store/store_registry.h"
#include "transport/peer_transport.h"
#include "core_clock.h"
#include "tarvex/message_order.h"

namespace tarvex::corelib::messaging {

namespace dm_sync {

namespace ev = wire::network_event;
using Json = nlohmann::json;
using payload::bytesOf;
using payload::optionalTextField;
using payload::optionalTimeField;
using payload::textField;
using SyncPlace = message_order::Place<std::string_view>;

constexpr const char* kSyncRequest = "dm-sync-request";
constexpr const char* kSyncPage = "dm-sync-page";
constexpr std::uint32_t kPageSize = 200;
// The node refuses payloads over 48 KiB.
constexpr std::size_t kPageBytes = 40 * 1024;
constexpr std::size_t kMaxPayloadBytes = 48 * 1024;
constexpr std::int64_t kClockAllowanceMs = 10 * 60 * 1000;
constexpr std::int64_t kPageWaitMs = 10'000;
constexpr std::int64_t kAnsweredForgetMs = 5 * 60 * 1000;

struct Asked {
    std::string person;  // whom the request went to: the other party or the user's own identity
    std::uint64_t request = 0;
    std::uint32_t added = 0;
    std::int64_t afterTs = 0;
    std::string afterId;
    std::int64_t askedAtMs = 0;
};

std::mutex gMutex;
std::map<std::string, Asked> gAsked;  // conversation -> the sync under way
std::uint64_t gRequests = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32 | device()) >> 1;
}();
std::map<std::pair<std::string, std::uint64_t>, std::int64_t> gAnswered;

std::string self() {
    return IdentityService::instance().unlockedPeerId();
}

void require(bool ok, const std::string& what) {
    if (!ok) throw CoreFailure(what);
}

void askPage(const Asked& asked, const std::string& conversation) {
    Json body{{"request", asked.request}, {"after", asked.afterTs}, {"afterId", asked.afterId}};
    if (asked.person != conversation) body["peer"] = conversation;
    PeerRouter::instance().sendEphemeral(asked.person, kSyncRequest, bytesOf(body));
}

// The conversation a payload is about: with the sender, unless the sender is another device of
// the user, which names it.
std::string conversationOf(const PeerPayload& p, const Json& j, const std::string& own) {
    if (p.peerId != own) return p.peerId;
    auto peer = textField(j, "peer");
    require(!peer.empty() && peer != own, "a history request between own devices must name the conversation");
    return peer;
}

void answerRequest(const PeerPayload& p) {
    const auto j = payload::parse(p, kMaxPayloadBytes);
    const auto own = self();
    const auto conversation = conversationOf(p, j, own);
    const auto after = optionalTimeField(j, "after").value_or(0);
    const auto afterId = optionalTextField(j, "afterId").value_or("");
    const auto request = j.value("request", std::uint64_t{0});
    {
        std::lock_guard lock(gMutex);
        const auto now = nowMs();
        std::erase_if(gAnswered, [now](const auto& kv) { return now - kv.second > kAnsweredForgetMs; });
        if (!gAnswered.emplace(std::pair{p.peerId + "\n" + conversation, request}, now).second) return;
    }
    auto& store = *StoreRegistry::instance().messages();
    const auto stored = store.loadDmMessagesAfter(conversation, after, afterId, kPageSize);
    Json messages = Json::array();
    std::size_t bytes = 0;
    bool more = stored.size() == kPageSize;
    for (const auto& m : stored) {
        Json item{{"id", m.messageId.value_or("")}, {"ts", m.timestamp}};
        if (m.signature && m.publicKey && m.messageId) {
            item.update({{"sender", m.isOwn ? own : conversation},
                         {"text", m.text},
                         {"sig", *m.signature},
                         {"key", *m.publicKey}});
            if (m.replyToMid) item["replyTo"] = *m.replyToMid;
            if (m.fileId) item["fileId"] = *m.fileId;
            if (m.editedAt) item["editedAt"] = *m.editedAt;
            if (const auto preview = linkPreviewToJson(m.linkPreview))
                item["preview"] = Json::parse(*preview);
        }
        const auto size = item.dump(-1, ' ', false, Json::error_handler_t::replace).size() + 1;
        if (bytes + size > kPageBytes && !messages.empty()) {
            more = true;
            break;
        }
        if (size > kPageBytes) item = Json{{"id", item["id"]}, {"ts", item["ts"]}};
        bytes += size;
        messages.push_back(std::move(item));
    }
    Json page{{"request", request},
              {"total", store.countDmMessagesAfter(conversation, after, afterId)},
              {"more", more},
              {"messages", messages}};
    if (p.peerId == own) page["peer"] = conversation;
    PeerRouter::instance().sendEphemeral(p.peerId, kSyncPage, bytesOf(page));
    logs::core.write("sent a conversation history page of " + std::to_string(messages.size()) +
                     " messages to " + (p.device.empty() ? p.peerId : p.device));
}

std::optional<wire::StoredMessage> verifiedMessage(const std::string& conversation, const std::string& own,
                                                   const Json& item) {
    if (!item.is_object() || !item.contains("sig")) return std::nullopt;
    try {
        wire::StoredMessage m{};
        m.peerId = conversation;
        const auto sender = textField(item, "sender");
        if (sender != own && sender != conversation) return std::nullopt;  // not a party to it
        m.isOwn = sender == own;
        m.text = textField(item, "text");
        m.timestamp = optionalTimeField(item, "ts").value_or(0);
        if (m.timestamp > nowMs() + kClockAllowanceMs) return std::nullopt;
        m.messageId = textField(item, "id");
        if (m.messageId->empty()) return std::nullopt;  // every id lies after a resume point's ""
        m.replyToMid = optionalTextField(item, "replyTo");
        m.fileId = optionalTextField(item, "fileId");
        m.editedAt = optionalTimeField(item, "editedAt");
        if (const auto preview = item.find("preview"); preview != item.end() && preview->is_object())
            m.linkPreview = linkPreviewFromJson(preview->dump());
        m.signature = textField(item, "sig");
        m.publicKey = textField(item, "key");
        auto fields = proofs::directFields(m, own);
        if (m.editedAt) fields = proofs::editedFields(fields, m.text, *m.editedAt);
        if (!proofs::verify(sender, *m.signature, *m.publicKey, proofs::canonicalPayload(fields)))
            return std::nullopt;
        return m;
    } catch (const CoreFailure&) {
        return std::nullopt;  // one malformed message does not spoil the others
    }
}

void takePage(const PeerPayload& p) {
    const auto j = payload::parse(p, kMaxPayloadBytes);
    const auto own = self();
    const auto conversation = conversationOf(p, j, own);
    const auto request = j.value("request", std::uint64_t{0});
    {
        std::lock_guard lock(gMutex);
        const auto it = gAsked.find(conversation);
        // Another device of the user answering a sibling's request, a repeat, or a page nobody
        // here asked for: dropped without a word.
        if (it == gAsked.end() || it->second.person != p.peerId || request == 0 ||
            it->second.request != request)
            return;
        it->second.request = 0;
    }
    const auto items = j.find("messages");
    require(items != j.end() && items->is_array() && items->size() <= kPageSize,
            "the conversation history page is malformed");
    auto more = j.value("more", false) && !items->empty();
    std::vector<wire::StoredMessage> taken;
    std::int64_t lastTs = 0;
    std::string lastId;
    for (const auto& item : *items) {
        if (item.is_object()) {
            lastTs = item.value("ts", lastTs);
            lastId = item.value("id", lastId);
        }
        if (auto m = verifiedMessage(conversation, own, item)) taken.push_back(std::move(*m));
    }
    // What the peer wrote counts against what a stranger may leave here; the user's own lines not.
    auto store = StoreRegistry::instance().messages();
    StrangerAllowance allowance(*store, conversation);
    std::erase_if(taken, [&](const wire::StoredMessage& m) { return !m.isOwn && !allowance.admits(m); });
    // Each message the page stored first is announced as its own payload would have been: its
    // payload, still on its way, then finds it stored and says nothing.
    const auto added = static_cast<std::uint32_t>(storeAndAnnounceDirectMessages(taken, false));
    Asked next;
    {
        std::lock_guard lock(gMutex);
        const auto it = gAsked.find(conversation);
        if (it == gAsked.end() || it->second.person != p.peerId || it->second.request != 0) return;
        auto& asked = it->second;
        asked.added += added;
        if (!message_order::before(SyncPlace{asked.afterTs, asked.afterId}, SyncPlace{lastTs, lastId}))
            more = false;
        asked.afterTs = lastTs;
        asked.afterId = lastId;
        if (more) {
            asked.request = ++gRequests;
            asked.askedAtMs = nowMs();
        }
        next = asked;
        if (!more) gAsked.erase(it);
    }
    if (more)
        askPage(next, conversation);
    else
        publishEvent(ev::dmSyncCompleted(conversation, next.added));
}

// Asks `person` for the conversation's messages after the newest one stored here, unless a sync
// of it still waits for its page.
void requestSync(const std::string& conversation, const std::string& person) {
    // As a channel's: from the start of the newest held millisecond not dated ahead of now.
    auto [after, afterId] =
        StoreRegistry::instance().messages()->dmResumePoint(conversation, nowMs() + kClockAllowanceMs);
    Asked asked;
    {
        std::lock_guard lock(gMutex);
        const auto it = gAsked.find(conversation);
        if (it != gAsked.end() && it->second.request != 0 && nowMs() - it->second.askedAtMs < kPageWaitMs)
            return;
        asked = Asked{person, ++gRequests, 0, after, std::move(afterId), nowMs()};
        gAsked[conversation] = asked;
    }
    askPage(asked, conversation);
}

}  // namespace dm_sync

void syncConversationsWith(const std::string& person) {
    try {
        const auto own = dm_sync::self();
        if (person.empty()) return;
        auto store = StoreRegistry::instance().messages();
        const auto conversations = store->dmPeerIds();
        if (person == own) {
            for (const auto& conversation : conversations)
                if (conversation != own) dm_sync::requestSync(conversation, own);
        } else if (std::find(conversations.begin(), conversations.end(), person) != conversations.end()) {
            dm_sync::requestSync(person, person);
        }
    } catch (const std::exception& e) {
        logs::core.write(std::string("cannot ask for conversation history: ") + e.what());
    }
}

void retryPendingDmSyncs(const std::string& person) {
    if (person.empty()) return;
    std::vector<std::pair<std::string, dm_sync::Asked>> again;
    {
        std::lock_guard lock(dm_sync::gMutex);
        for (auto& [conversation, asked] : dm_sync::gAsked) {
            if (asked.person != person || asked.request == 0) continue;
            // A new request: a page still on its way for the old one is dropped, the new one taken.
            asked.request = ++dm_sync::gRequests;
            asked.askedAtMs = nowMs();
            again.emplace_back(conversation, asked);
        }
    }
    for (const auto& [conversation, asked] : again) {
        logs::core.write("asking again for the history of a conversation, " + person + " came online");
        dm_sync::askPage(asked, conversation);
    }
}

void registerDmSync() {
    PeerRouter::instance().onInbound(dm_sync::kSyncRequest, dm_sync::answerRequest);
    PeerRouter::instance().onInbound(dm_sync::kSyncPage, dm_sync::takePage);
}

}  // namespace tarvex::corelib::messaging
