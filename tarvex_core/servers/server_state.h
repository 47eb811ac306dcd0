#pragma once
// The materialised state of one server: what folding its log in order gives. `applyOp` is the
// one place that decides whether an operation is allowed (by its author's role and permission
// bits at that point of the log) and well formed; an operation it refuses changes nothing.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "servers/server_assets.h"
#include "servers/server_op.h"

namespace tarvex::corelib {

namespace permission {
inline constexpr std::uint32_t kManageServer = 1;
inline constexpr std::uint32_t kManageChannels = 2;
inline constexpr std::uint32_t kManageRoles = 4;
inline constexpr std::uint32_t kKickMembers = 16;
inline constexpr std::uint32_t kSendMessages = 32;
inline constexpr std::uint32_t kReadMessages = 64;
inline constexpr std::uint32_t kManageEmotes = 128;
inline constexpr std::uint32_t kAll = 255;
}  // namespace permission

// Limits on what one operation may carry.
namespace server_limits {
inline constexpr std::size_t kNameBytes = 100;
inline constexpr std::size_t kNicknameBytes = 64;
inline constexpr std::size_t kTwitchUsernameBytes = 64;
inline constexpr std::size_t kSettingKeyBytes = 128;
inline constexpr std::size_t kSettingValueBytes = 64 * 1024;
inline constexpr std::size_t kLayoutBytes = 256 * 1024;
inline constexpr std::size_t kImageBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kIdBytes = 128;
inline constexpr std::size_t kLabelsPerGate = 64;
}  // namespace server_limits

// owner 3, admin 2, moderator 1, member (and any other text) 0.
int roleRank(const std::string& role);
// The mask a role starts with; unknown roles have none.
std::uint32_t defaultRolePermissions(const std::string& role);
// The server id a creator may claim: derived from its peer id and a nonce, so nobody else can
// author a server's creation.
std::string serverIdFor(const std::string& creator, const std::string& nonce);

// What the inviter signs for one joiner; the joiner's "join" operation carries it.
std::vector<std::uint8_t> invitationBytes(const std::string& serverId, const std::string& inviter,
                                          const std::string& invitee, std::uint64_t joins);

struct ServerMember {
    std::string role = "member";
    std::string nickname;
    std::set<std::string> labels;
    std::string twitchUsername;  // as the member published it; empty: none
    bool operator==(const ServerMember&) const = default;
};

struct ServerLabel {
    std::string name;
    std::string color;
    bool access = false;
    bool operator==(const ServerLabel&) const = default;
};

struct ServerChannel {
    std::string name;
    std::optional<std::string> category;
    std::string type = "text";
    std::string visibility = "everyone";
    std::string posting = "everyone";
    bool isPublic = false;
    std::uint32_t slowModeSecs = 0;
    bool mediaOnly = false;
    std::vector<std::string> visibilityLabels;
    std::vector<std::string> postingLabels;
    std::map<std::string, std::int64_t> grants;  // peer id -> end in ms, 0 = until revoked
    std::vector<std::string> pins;
    std::uint64_t order = 0;  // creation order, for listing
    bool operator==(const ServerChannel&) const = default;
};

struct ServerState {
    std::string serverId;
    std::string name;
    std::string owner;
    bool deleted = false;
    std::map<std::string, ServerMember> members;
    std::map<std::string, std::uint64_t> joins;  // how often each peer has joined
    std::map<std::string, std::uint32_t> rolePermissions;
    std::map<std::string, std::string> settings;
    std::map<std::string, ServerChannel> channels;
    std::uint64_t channelsCreated = 0;
    std::string layout;
    std::map<std::string, ServerLabel> labels;
    std::set<std::string> banned;
    std::map<std::string, std::int64_t> mutes;  // peer id -> end in ms, 0 = permanent
    std::string avatarHash;
    bool avatarAnimated = false;
    std::string bannerHash;
    std::vector<ServerEmoteEntry> emotes;
    std::vector<ServerStickerEntry> stickers;

    bool exists() const { return !owner.empty(); }
    bool isMember(const std::string& peerId) const { return members.contains(peerId); }
    std::string roleOf(const std::string& peerId) const;
    std::uint32_t permissionsOf(const std::string& peerId) const;
    // Channels in creation order.
    std::vector<std::pair<std::string, const ServerChannel*>> orderedChannels() const;
    // What the peer may do in a channel at `nowMs` (grants and mutes end by time).
    bool canView(const std::string& peerId, const ServerChannel& channel, std::int64_t nowMs) const;
    bool canPost(const std::string& peerId, const ServerChannel& channel, std::int64_t nowMs) const;

    bool operator==(const ServerState&) const = default;
};

// A per-server setting; a key never written reads as the empty text.
std::string settingOf(const ServerState& state, const std::string& key);
// Why the peer may not join now (banned, private or full server), when it may not.
std::optional<std::string> joinRefusal(const ServerState& state, const std::string& joiner);
// The image an icon or banner operation carries, when it is well formed.
std::optional<std::vector<std::uint8_t>> imageOf(const ServerOp& op);

// Applies `op` to `state` when allowed; otherwise leaves the state as it was and returns why.
std::optional<std::string> applyOp(ServerState& state, const ServerOp& op);

nlohmann::json stateToJson(const ServerState& state);
ServerState stateFromJson(const nlohmann::json& json);

}  // namespace tarvex::corelib
