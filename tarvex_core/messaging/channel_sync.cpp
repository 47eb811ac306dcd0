// A channel's history from another member: the user opens a channel and the core asks one
// member who is online for the channel's messages from the start of the millisecond of the newest
// one stored here (the conversation order, tarvex/message_order.h, goes on within a millisecond by
// message id, so a missing message of that millisecond may have a smaller id than every held one).
//
// Payloads: "channel-sync-request" {server, channel, request, after, afterId} to the member,
// answered by "channel-sync-page" {server, channel, request, total, more, messages: [{id, sender,
// text, ts, replyTo?, fileId?, file?, preview?, editedAt?, sig, key}]}: the messages after that point in
// the conversation order, oldest first, as many as fit one payload, with how many there were after
// the point in all. `file` is the header of a file message's file as its post announced it
// (files/file_transfer.h), which a member who joined later never got.
// While `more` is set the asker asks again (a new request) from the last message of the page.
// The member answers only a member who may read the channel, and only with signed messages; the
// asker takes a page only from the member it asked and only as the answer to its last request,
// and each message only when its author is a member and its signature is the author's over its
// words. A member who does not answer is the application's to notice (its sync watchdog).
//
// A sync converges: while one for a channel waits for its page, asking again (the user opening
// the channel once more) joins it instead of starting another; a member answers each request
// once; and a page that answers a request no longer awaited (a repeat, or one from before the
// asker restarted: request numbers start at random) is dropped without a word.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>

#include "core_failure.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "files/file_transfer.h"
#include "messaging/message_proofs.h"
#include "messaging/messaging_service.h"
#include "messaging/payload_json.h"
#include "servers/public_channels.h"
#include "servers/server_service.h"
#include "store/store_registry.h"
#include "transport/peer_transport.h"
#include "core_clock.h"
#include "tarvex/message_order.h"

namespace tarvex::corelib::messaging {

namespace {

namespace ops = wire::ops;
namespace ev = wire::network_event;
using Json = nlohmann::json;
using payload::bytesOf;
using payload::optionalTextField;
using payload::optionalTimeField;
using payload::textField;
using SyncPlace = message_order::Place<std::string_view>;

constexpr const char* kSyncRequest = "channel-sync-request";
constexpr const char* kSyncPage = "channel-sync-page";
constexpr std::uint32_t kPageSize = 200;
// What the messages of one page may take: the node refuses payloads over 48 KiB.
constexpr std::size_t kPageBytes = 40 * 1024;
constexpr std::size_t kMaxPayloadBytes = 48 * 1024;
// How far ahead of this clock a message may be dated and still be taken.
constexpr std::int64_t kClockAllowanceMs = 10 * 60 * 1000;
// How long a sync waits for its page before a new request may replace it.
constexpr std::int64_t kPageWaitMs = 10'000;
// Requests already answered, remembered this long so a repeat is not answered twice.
constexpr std::int64_t kAnsweredForgetMs = 5 * 60 * 1000;
// Syncs that found no member online, kept to be tried again when one comes (the oldest dropped).
constexpr std::size_t kMaxFailedSyncs = 256;

// A sync under way: the member asked and what its pages have brought so far.
struct Asked {
    std::string peer;
    // The page asked for last; an answer to any other is a repeat and is dropped.
    std::uint64_t request = 0;
    std::uint32_t received = 0;
    std::uint32_t added = 0;
    // Where the last page ended; a page that does not move past it ends the sync.
    std::int64_t afterTs = 0;
    std::string afterId;
    std::int64_t askedAtMs = 0;  // when the last request went out
};

std::uint64_t randomStart() {
    std::random_device device;
    return (std::uint64_t{device()} << 32 | device()) >> 1;
}

std::mutex gMutex;
OnlinePeople gOnline;
std::map<std::string, Asked> gAsked;  // server and channel -> the sync under way
std::uint64_t gRequests = randomStart();
// (asker, request) -> when it was answered
std::map<std::pair<std::string, std::uint64_t>, std::int64_t> gAnswered;
// server and channel -> the sync that found nobody online, with when it failed
std::map<std::string, std::pair<ops::RequestChannelSync::Args, std::int64_t>> gFailed;

std::string keyOf(const std::string& serverId, const std::string& channelId) {
    return serverId + "\n" + channelId;
}

void require(bool ok, const std::string& what) {
    if (!ok) throw CoreFailure(what);
}

Json parse(const PeerPayload& p) {
    return payload::parse(p, kMaxPayloadBytes);
}

const ServerChannel& readableChannel(const ServerState& state, const std::string& peerId,
                                     const std::string& channelId) {
    const auto it = state.channels.find(channelId);
    require(it != state.channels.end(), "unknown channel: " + channelId);
    require(state.canView(peerId, it->second, nowMs()), "the member may not read this channel");
    return it->second;
}

void askPage(const std::string& peer, std::uint64_t request, const std::string& serverId,
             const std::string& channelId, std::int64_t after, const std::string& afterId) {
    PeerRouter::instance().sendEphemeral(peer, kSyncRequest,
                                         bytesOf({{"server", serverId},
                                                  {"channel", channelId},
                                                  {"request", request},
                                                  {"after", after},
                                                  {"afterId", afterId}}));
}

void requestSync(const ops::RequestChannelSync::Args& a) {
    auto& servers = ServerService::instance();
    const auto state = servers.memberState(a.serverId);
    const auto self = servers.ownPeerId();
    readableChannel(state, self, a.channelId);
    // Only a member who may read the channel holds its messages.
    const auto& channel = state.channels.at(a.channelId);
    std::vector<std::string> others;
    for (const auto& [peerId, member] : state.members)
        if (peerId != self && state.canView(peerId, channel, nowMs())) others.push_back(peerId);
    if (others.empty()) {
        publishEvent(ev::messageSyncCompleted(a.serverId, std::uint32_t{0}));
        return;
    }
    OnlinePeople online;
    {
        std::lock_guard lock(gMutex);
        online = gOnline;
    }
    std::optional<std::string> underWay;
    {
        std::lock_guard lock(gMutex);
        const auto it = gAsked.find(keyOf(a.serverId, a.channelId));
        if (it != gAsked.end() && it->second.request != 0 && nowMs() - it->second.askedAtMs < kPageWaitMs)
            underWay = it->second.peer;
    }
    if (underWay) {
        // One under way still waits for its page: this request joins it.
        publishEvent(ev::messageSyncStarted(a.serverId, *underWay));
        return;
    }
    const auto present = online ? online() : std::nullopt;
    std::erase_if(others, [&](const std::string& peer) { return !present || !present->contains(peer); });
    if (others.empty()) {
        {
            std::lock_guard lock(gMutex);
            if (gFailed.size() >= kMaxFailedSyncs && !gFailed.contains(keyOf(a.serverId, a.channelId)))
                gFailed.erase(std::min_element(
                    gFailed.begin(), gFailed.end(),
                    [](const auto& x, const auto& y) { return x.second.second < y.second.second; }));
            gFailed.insert_or_assign(keyOf(a.serverId, a.channelId), std::pair{a, nowMs()});
        }
        publishEvent(ev::messageSyncFailed(a.serverId, "no member of this server is online"));
        return;
    }
    // From the start of the millisecond of the newest stored message, so a message of that
    // millisecond with a smaller id still comes (the held ones come again and are dropped), and
    // from one not dated ahead of now: one a sender dated in the future would otherwise stop
    // every later sync before it starts.
    const auto [after, afterId] = StoreRegistry::instance().messages()->channelResumePoint(
        a.serverId, a.channelId, nowMs() + kClockAllowanceMs);
    std::string peer;
    std::uint64_t request = 0;
    {
        std::lock_guard lock(gMutex);
        static std::mt19937 random{std::random_device{}()};
        peer = others[std::uniform_int_distribution<std::size_t>(0, others.size() - 1)(random)];
        request = ++gRequests;
        gAsked[keyOf(a.serverId, a.channelId)] = Asked{peer, request, 0, 0, after, afterId, nowMs()};
        gFailed.erase(keyOf(a.serverId, a.channelId));
    }
    publishEvent(ev::messageSyncStarted(a.serverId, peer));
    askPage(peer, request, a.serverId, a.channelId, after, afterId);
}

void answerRequest(const PeerPayload& p) {
    const auto j = parse(p);
    const auto serverId = textField(j, "server"), channelId = textField(j, "channel");
    const auto after = optionalTimeField(j, "after").value_or(0);
    const auto afterId = optionalTextField(j, "afterId").value_or("");
    const auto request = j.value("request", std::uint64_t{0});
    const auto state = ServerService::instance().memberState(serverId);
    require(state.isMember(p.peerId), "the asker is not a member of this server");
    readableChannel(state, p.peerId, channelId);
    {
        std::lock_guard lock(gMutex);
        const auto now = nowMs();
        std::erase_if(gAnswered, [now](const auto& kv) { return now - kv.second > kAnsweredForgetMs; });
        if (!gAnswered.emplace(std::pair{p.peerId, request}, now).second) return;  // answered once already
    }
    auto& store = *StoreRegistry::instance().messages();
    const auto stored = store.loadChannelMessagesAfter(serverId, channelId, after, afterId, kPageSize);
    Json messages = Json::array();
    std::size_t bytes = 0;
    bool more = stored.size() == kPageSize;
    for (const auto& m : stored) {
        // Unsigned messages (kept from before messages were signed) are not handed on: nobody
        // could tell them from forgeries. They still move the point the next page starts from.
        Json item{{"id", m.messageId.value_or("")}, {"ts", m.timestamp}};
        if (m.signature && m.publicKey && m.messageId) {
            item.update(
                {{"sender", m.senderId}, {"text", m.text}, {"sig", *m.signature}, {"key", *m.publicKey}});
            if (m.replyToMid) item["replyTo"] = *m.replyToMid;
            if (m.fileId) {
                item["fileId"] = *m.fileId;
                // A member who joined after the post never had its header.
                if (auto header = FileTransfer::historyHeaderOf(*m.fileId)) item["file"] = std::move(*header);
            }
            if (m.editedAt) item["editedAt"] = *m.editedAt;
            if (const auto preview = linkPreviewToJson(m.linkPreview))
                item["preview"] = Json::parse(*preview);
        }
        const auto size = item.dump(-1, ' ', false, Json::error_handler_t::replace).size() + 1;
        if (bytes + size > kPageBytes && !messages.empty()) {
            more = true;
            break;
        }
        // A single message too large for any page is passed over.
        if (size > kPageBytes) item = Json{{"id", item["id"]}, {"ts", item["ts"]}};
        bytes += size;
        messages.push_back(std::move(item));
    }
    const auto total = store.countChannelMessagesAfter(serverId, channelId, after, afterId);
    PeerRouter::instance().sendEphemeral(p.peerId, kSyncPage,
                                         bytesOf({{"server", serverId},
                                                  {"channel", channelId},
                                                  {"request", request},
                                                  {"total", total},
                                                  {"more", more},
                                                  {"messages", messages}}));
    logs::core.write("sent a history page of " + std::to_string(messages.size()) + " messages to " +
                     p.peerId);
}

// Whether the message's signature is its sender's over its words (an edited message over its
// edited words, at the edit's time).
bool signedByItsAuthor(const wire::StoredChannelMessage& m) {
    if (!m.signature || !m.publicKey) return false;
    auto fields = proofs::channelFields(m);
    if (m.editedAt) fields = proofs::editedFields(fields, m.text, *m.editedAt);
    return proofs::verify(m.senderId, *m.signature, *m.publicKey, proofs::canonicalPayload(fields));
}

std::optional<wire::StoredChannelMessage> verifiedMessage(const ServerState& state,
                                                          const std::string& serverId,
                                                          const std::string& channelId, const Json& item) {
    if (!item.is_object() || !item.contains("sig")) return std::nullopt;
    try {
        wire::StoredChannelMessage m{};
        m.serverId = serverId;
        m.channelId = channelId;
        m.senderId = textField(item, "sender");
        m.text = textField(item, "text");
        m.timestamp = optionalTimeField(item, "ts").value_or(0);
        if (m.timestamp > nowMs() + kClockAllowanceMs) return std::nullopt;  // dated ahead of any clock
        m.messageId = textField(item, "id");
        if (m.messageId->empty()) return std::nullopt;  // every id lies after a resume point's ""
        m.replyToMid = optionalTextField(item, "replyTo");
        m.fileId = optionalTextField(item, "fileId");
        m.editedAt = optionalTimeField(item, "editedAt");
        m.isOwn = m.senderId == ServerService::instance().ownPeerId();
        if (const auto preview = item.find("preview"); preview != item.end() && preview->is_object())
            m.linkPreview = linkPreviewFromJson(preview->dump());
        m.signature = textField(item, "sig");
        m.publicKey = textField(item, "key");
        if (!state.isMember(m.senderId) || !signedByItsAuthor(m)) return std::nullopt;
        return m;
    } catch (const CoreFailure&) {
        // One malformed message does not spoil the others.
        return std::nullopt;
    }
}

void takePage(const PeerPayload& p) {
    const auto j = parse(p);
    const auto serverId = textField(j, "server"), channelId = textField(j, "channel");
    const auto key = keyOf(serverId, channelId);
    const auto request = j.value("request", std::uint64_t{0});
    {
        std::lock_guard lock(gMutex);
        const auto it = gAsked.find(key);
        require(it != gAsked.end() && it->second.peer == p.peerId,
                "a history page nobody asked this member for");
        // A repeat of a page taken already, or the answer to a request since replaced.
        if (request == 0 || it->second.request != request) return;
        it->second.request = 0;  // taken: a repeat of this page is dropped
    }
    const auto state = ServerService::instance().memberState(serverId);
    readableChannel(state, ServerService::instance().ownPeerId(), channelId);
    const auto items = j.find("messages");
    require(items != j.end() && items->is_array() && items->size() <= kPageSize,
            "the history page is malformed");
    auto more = j.value("more", false) && !items->empty();
    std::vector<wire::StoredChannelMessage> taken;
    std::vector<const Json*> headers;  // the file header each taken message came with, or none
    std::int64_t lastTs = 0;
    std::string lastId;
    for (const auto& item : *items) {
        if (item.is_object()) {
            lastTs = item.value("ts", lastTs);
            lastId = item.value("id", lastId);
        }
        if (auto m = verifiedMessage(state, serverId, channelId, item)) {
            const auto file = item.find("file");
            headers.push_back(m->fileId && file != item.end() ? &*file : nullptr);
            taken.push_back(std::move(*m));
        }
    }
    // The files first, so the messages show with them as soon as they are stored.
    for (std::size_t i = 0; i < taken.size(); ++i)
        if (headers[i]) FileTransfer::recordFromHistory(*headers[i], taken[i]);
    std::uint32_t added = 0;
    for (const auto id : StoreRegistry::instance().messages()->insertChannelMessages(taken))
        if (id != 0) ++added;
    Asked progress;
    std::uint64_t next = 0;
    {
        std::lock_guard lock(gMutex);
        const auto it = gAsked.find(key);
        // A sync started again meanwhile has taken over: this one ends here.
        if (it == gAsked.end() || it->second.peer != p.peerId || it->second.request != 0) return;
        auto& asked = it->second;
        asked.received += static_cast<std::uint32_t>(items->size());
        asked.added += added;
        if (!message_order::before(SyncPlace{asked.afterTs, asked.afterId}, SyncPlace{lastTs, lastId}))
            more = false;
        asked.afterTs = lastTs;
        asked.afterId = lastId;
        if (more) {
            asked.request = next = ++gRequests;
            asked.askedAtMs = nowMs();
        }
        progress = asked;
        if (!more) gAsked.erase(it);
    }
    const auto total =
        j.contains("total") && j["total"].is_number_unsigned() ? j["total"].get<std::uint32_t>() : 0u;
    const auto expected =
        std::max(progress.received, progress.received - static_cast<std::uint32_t>(items->size()) + total);
    publishEvent(ev::messageSyncProgress(serverId, channelId, progress.received, expected));
    if (more)
        askPage(p.peerId, next, serverId, channelId, lastTs, lastId);
    else
        publishEvent(ev::messageSyncCompleted(serverId, progress.added));
}

}  // namespace

void setOnlinePeople(OnlinePeople online) {
    std::lock_guard lock(gMutex);
    gOnline = std::move(online);
}

void retryFailedChannelSyncs(const std::string& person) {
    std::vector<ops::RequestChannelSync::Args> due;
    {
        std::lock_guard lock(gMutex);
        for (const auto& [key, failed] : gFailed) due.push_back(failed.first);
    }
    for (const auto& a : due) {
        try {
            // Only one who may read the channel holds its messages; the others change nothing.
            const auto state = ServerService::instance().sharedMemberState(a.serverId);
            const auto channel = state->channels.find(a.channelId);
            if (channel == state->channels.end() || !state->canView(person, channel->second, nowMs()))
                continue;
            logs::core.write("asking again for the history of a channel of " + a.serverId + ", " + person +
                             " came online");
            requestSync(a);
        } catch (const std::exception& e) {
            // The server or channel is gone, or the user may no longer read it: nothing to retry.
            std::lock_guard lock(gMutex);
            gFailed.erase(keyOf(a.serverId, a.channelId));
            logs::core.write(std::string("no longer asking for a channel's history: ") + e.what());
        }
    }
}

namespace {

// Whether a public channel's message that a guest was handed is its sender's own words; unsigned
// messages are refused as the members' own history pages leave them out.
bool guestMessageHolds(const std::string& serverId, const std::string& channelId,
                       const wire::GuestSyncMessageFfi& message) {
    if (!message.signature || !message.publicKey || !message.messageId) return false;
    wire::StoredChannelMessage m{};
    m.serverId = serverId;
    m.channelId = channelId;
    m.senderId = message.senderId;
    m.text = message.text;
    m.timestamp = message.timestamp;
    m.messageId = message.messageId;
    m.replyToMid = message.replyToMid;
    m.editedAt = message.editedAt;
    m.signature = message.signature;
    m.publicKey = message.publicKey;
    if (message.fileMeta) m.fileId = message.fileMeta->fileId;
    if (!signedByItsAuthor(m)) return false;
    proofs::rememberGuestMessage(m);
    return true;
}

}  // namespace

void registerChannelSync(Dispatcher& dispatcher) {
    PublicChannels::instance().setMessageCheck(guestMessageHolds);
    dispatcher.serve<ops::RequestChannelSync>([](const ops::RequestChannelSync::Args& a) {
        requestSync(a);
        return wire::Unit{};
    });
    PeerRouter::instance().onInbound(kSyncRequest, answerRequest);
    PeerRouter::instance().onInbound(kSyncPage, takePage);
}

}  // namespace tarvex::corelib::messaging
