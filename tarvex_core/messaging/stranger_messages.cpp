#include "stranger_messages.h"

#include <atomic>
#include <mutex>

#include "core_clock.h"
#include "debug_log.h"
#include "store/message_store.h"

namespace tarvex::corelib {

namespace {

// What all strangers hold together, read from the store at most once a minute and counted on
// between reads (deletions the user makes meanwhile only make it count high for that minute).
constexpr std::int64_t kTallyMs = 60'000;
std::mutex gTallyMutex;
MessageStore* gTallyStore = nullptr;
MessageStore::StrangerHoldings gTally;
std::int64_t gTallyAtMs = 0;

std::atomic<std::uint64_t> gDropped{0};

std::int64_t storedBytes(const wire::StoredMessage& m) {
    const auto preview = linkPreviewToJson(m.linkPreview);
    return static_cast<std::int64_t>(m.text.size() + (preview ? preview->size() : 0));
}

void logDropped(const std::string& peerId, const char* why) {
    // A flood logs its first few drops and then every 500th.
    const auto n = ++gDropped;
    if (n <= 5 || n % 500 == 0)
        logs::storage.write("dropped a direct message from the stranger " + peerId + ": " + why + " (" +
                            std::to_string(n) + " dropped so far)");
}

}  // namespace

StrangerAllowance::StrangerAllowance(MessageStore& store, const std::string& peerId,
                                     StrangerMessageLimits limits)
    : _store(store), _peerId(peerId), _limits(limits) {
    const auto held = store.strangerHoldings(peerId);
    _messages = held.messages;
    _bytes = held.bytes;
    _stranger = held.stranger;
}

bool StrangerAllowance::admits(const wire::StoredMessage& m) {
    if (!_stranger) return true;
    const auto bytes = storedBytes(m);
    if (_messages + 1 > _limits.messagesEach || _bytes + bytes > _limits.bytesEach) {
        logDropped(_peerId, "it holds as much as a stranger may until the user answers");
        return false;
    }
    std::lock_guard lock(gTallyMutex);
    const auto now = nowMs();
    if (gTallyStore != &_store || now - gTallyAtMs >= kTallyMs) {
        gTally = _store.allStrangerHoldings();
        gTallyStore = &_store;
        gTallyAtMs = now;
    }
    if (gTally.messages + 1 > _limits.messagesInAll || gTally.bytes + bytes > _limits.bytesInAll) {
        logDropped(_peerId, "strangers hold as much as they may together");
        return false;
    }
    ++_messages, _bytes += bytes;
    ++gTally.messages, gTally.bytes += bytes;
    return true;
}

}  // namespace tarvex::corelib
