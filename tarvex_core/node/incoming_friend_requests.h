#pragma once
// Friend requests that arrive, bounded whoever sends them: one pending request per peer (a repeat
// refreshes it and raises no second notice), at most 100 pending incoming requests (past that the
// oldest goes, with the name it left), and a count of those dropped so far in the setting
// `friend_requests_dropped`, raised with every drop as `friendRequestsDropped`.

#include <cstddef>
#include <optional>
#include <string>

#include "tarvex/wire/records.h"

namespace tarvex::corelib {

class MessageStore;
class SettingsStore;

inline constexpr std::size_t kMaxIncomingFriendRequests = 100;
inline constexpr const char* kDroppedFriendRequestsSetting = "friend_requests_dropped";

// Keeps `peerId`'s request as pending (`before`: its entry, if any, which is then a pending
// incoming one); true when it is new, so the caller raises the notice.
bool keepIncomingFriendRequest(MessageStore& messages, SettingsStore& settings, const std::string& peerId,
                               const std::optional<wire::FriendFfi>& before);

}  // namespace tarvex::corelib
