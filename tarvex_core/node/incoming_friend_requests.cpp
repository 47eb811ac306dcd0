/*
 * Makes space for a new friend request by deleting the least recently updated incoming ones, then
 * stores it; a repeat only rewrites its own entry with the creation time it had. Drops are added
 * to a total kept in the settings, which is saved and published when a call dropped something.
 */
#include "incoming_friend_requests.h"

#include <algorithm>
#include <charconv>

#include "core_clock.h"
#include "debug_log.h"
#include "events/event_hub.h"
#include "store/message_store.h"
#include "store/settings_store.h"

namespace tarvex::corelib {

namespace {

std::uint32_t droppedSoFar(SettingsStore& settings) {
    const auto text = settings.load(kDroppedFriendRequestsSetting).value_or("0");
    std::uint32_t n = 0;
    // Text that is not a number leaves `n` at 0, so the count starts over instead of failing.
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
}

}  // namespace

bool keepIncomingFriendRequest(MessageStore& messages, SettingsStore& settings, const std::string& peerId,
                               const std::optional<wire::FriendFfi>& before) {
    const auto now = nowMs();
    if (before) {
        messages.saveFriend({peerId, "pending", "incoming", before->createdAt, now});
        return false;  // asked again: the one request stays, refreshed
    }
    std::vector<wire::FriendFfi> waiting;
    for (auto& f : messages.loadFriends(std::string("pending")))
        if (f.direction == "incoming") waiting.push_back(std::move(f));
    // Ordered by last refresh, so an early request that was repeated lately outlasts a later one
    // that was not.
    std::sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
        return std::tie(a.updatedAt, a.createdAt, a.peerId) < std::tie(b.updatedAt, b.createdAt, b.peerId);
    });
    std::uint32_t dropped = 0;
    // Leaves at most 99, so the new one fits: with 100 waiting one goes, with 103 four go.
    for (std::size_t i = 0; waiting.size() - i >= kMaxIncomingFriendRequests; ++i, ++dropped) {
        messages.removeFriend(waiting[i].peerId);
        messages.removePlaceholderProfile(waiting[i].peerId);
    }
    messages.saveFriend({peerId, "pending", "incoming", now, now});
    if (dropped > 0) {
        const auto total = droppedSoFar(settings) + dropped;
        settings.save(kDroppedFriendRequestsSetting, std::to_string(total));
        logs::node.write("dropped the oldest " + std::to_string(dropped) + " of " +
                         std::to_string(waiting.size()) + " pending friend requests (" +
                         std::to_string(total) + " so far)");
        publishEvent(wire::network_event::friendRequestsDropped(total));
    }
    return true;
}

}  // namespace tarvex::corelib
