// A run woken for a notification asks only for what waits for the user: the node starts (when
// no node runs yet), and the messages that arrive within the window from the target, or in the
// server room, are returned; a node started for this stops again. The window is the caller's
// number of seconds (the application always asks for 12), ended early once nothing more has
// arrived for a while after the first message.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core_failure.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "node/node_service.h"
#include "store/store_registry.h"

namespace tarvex::corelib {

namespace {

namespace ops = wire::ops;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMaxWindowSeconds = 60;
constexpr auto kQuiet = std::chrono::milliseconds(2000);

struct Fetch {
    std::string target;
    std::optional<std::string> room;
    std::vector<wire::FetchedMessage> got;
    Clock::time_point lastArrival;
};

std::mutex gFetchMutex;
std::condition_variable gArrived;
Fetch* gActive = nullptr;
// One fetch at a time: a second waits for the first to end.
std::mutex gOneAtATime;

void take(const wire::NetworkEventRef& event) {
    std::lock_guard lock(gFetchMutex);
    if (!gActive) return;
    auto& fetch = *gActive;
    if (const auto* dm = dynamic_cast<const wire::NetworkEvent_MessageReceived*>(event.get())) {
        if (fetch.room || dm->isOwn || dm->duplicate || dm->fromPeer != fetch.target) return;
        fetch.got.push_back(
            {dm->fromPeer, dm->text, dm->timestamp, dm->messageId, std::nullopt, std::nullopt, std::nullopt});
    } else if (const auto* ch = dynamic_cast<const wire::NetworkEvent_ChannelMessageReceived*>(event.get())) {
        if (!fetch.room || ch->duplicate || ch->serverId != *fetch.room) return;
        if (fetch.target != *fetch.room && ch->fromPeer != fetch.target) return;
        fetch.got.push_back({ch->fromPeer, ch->text, ch->timestamp, ch->messageId, std::nullopt, ch->serverId,
                             ch->channelId});
    } else {
        return;
    }
    fetch.lastArrival = Clock::now();
    gArrived.notify_all();
}

// The file a fetched message carries, from the store the message has just been written to.
void addAttachments(std::vector<wire::FetchedMessage>& messages) {
    auto store = StoreRegistry::instance().messages();
    for (auto& m : messages) {
        if (m.serverId && m.channelId) {
            if (const auto stored = store->findChannelMessage(*m.serverId, *m.channelId, m.messageId))
                m.attachment = stored->fileId;
        } else if (const auto stored = store->findDirectMessage(m.senderId, m.messageId)) {
            m.attachment = stored->fileId;
        }
    }
}

wire::List<wire::FetchedMessage> fetchWaiting(const ops::StartFetchNode::Args& a,
                                              const std::function<void()>& start) {
    if (a.target.empty()) throw CoreFailure("the fetch needs a peer id or a server id");
    if (a.serverRoom && a.serverRoom->empty()) throw CoreFailure("the server room must not be empty");
    const auto window = std::chrono::seconds(std::clamp<std::uint32_t>(a.fixedNumber, 1, kMaxWindowSeconds));
    std::lock_guard one(gOneAtATime);
    Fetch fetch{a.target, a.serverRoom, {}, {}};
    {
        std::lock_guard lock(gFetchMutex);
        gActive = &fetch;
    }
    const bool startedHere = !runningPeerNode();
    try {
        if (startedHere) start();
    } catch (...) {
        std::lock_guard lock(gFetchMutex);
        gActive = nullptr;
        throw;
    }
    std::vector<wire::FetchedMessage> got;
    {
        std::unique_lock lock(gFetchMutex);
        const auto until = Clock::now() + window;
        while (Clock::now() < until) {
            const auto wake = fetch.got.empty() ? until : std::min(until, fetch.lastArrival + kQuiet);
            if (!fetch.got.empty() && Clock::now() >= fetch.lastArrival + kQuiet) break;
            gArrived.wait_until(lock, wake);
        }
        gActive = nullptr;
        got = std::move(fetch.got);
    }
    if (startedHere) stopPeerNode();
    addAttachments(got);
    return wire::List<wire::FetchedMessage>(std::move(got));
}

}  // namespace

void registerFetchNode(Dispatcher& dispatcher, std::function<void()> startNode) {
    EventHub::instance().observe(take);
    dispatcher.serve<ops::StartFetchNode>([start = std::move(startNode)](const ops::StartFetchNode::Args& a) {
        return fetchWaiting(a, start);
    });
}

}  // namespace tarvex::corelib
