// The crdt family's operations on servers, members, channels, layout, access, labels and
// moderation. Every change is a signed operation of the server's log (ServerService); reads come
// from the materialised state.

#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <nlohmann/json.hpp>

#include "base64.h"
#include "core_failure.h"
#include "dispatcher.h"
#include "servers/channel_layout.h"
#include "servers/server_service.h"
#include "services/services.h"
#include "store/store_registry.h"
#include "core_clock.h"

namespace tarvex::corelib {

namespace ops = wire::ops;
using nlohmann::json;

namespace {

// Longer than anyone would mute or grant: keeps the end time far from overflow.
constexpr std::int64_t kMaxDurationSecs = 100LL * 365 * 86400;

ServerService& service() {
    return ServerService::instance();
}

// A server id is the 32 lowercase hexadecimal digits its creator derived it as.
bool isServerId(const std::string& id) {
    // Ids serve as exact text keys, so a second spelling is not allowed: 32 digits with one
    // upper-case `A` among them have the right length and are still refused.
    return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The end of a mute or grant of `seconds` from now; 0 stays 0, "without end".
std::int64_t endOf(std::int64_t seconds) {
    // Both bounds are checked before the multiplication below. The limit is 3,153,600,000 seconds,
    // so the product stays near 3.15e12 ms, far inside the range of an int64.
    if (seconds < 0) throw CoreFailure("the duration must not be negative");
    if (seconds > kMaxDurationSecs) throw CoreFailure("the duration is too long");
    // The result is an absolute time in milliseconds: 3600 becomes now + 3,600,000. Zero has to be
    // kept apart, because added to the clock it would give an end that is reached at once.
    return seconds == 0 ? 0 : nowMs() + seconds * 1000;
}

// Sixteen random bytes written as 32 hexadecimal digits. With 128 random bits, devices that are
// apart can create channels and labels without agreeing on ids first.
std::string newId() {
    std::array<std::uint8_t, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    return toHex(bytes);
}

// The way the handlers below change a server that exists. ServerService::write records the
// operation, announces it and sends it to the members before this returns. The resulting
// ServerChange is dropped, so a handler learns of a failure only through an exception. The kinds
// and body keys are stored in the log and read by other members, so a renamed one would no longer
// match operations already written.
void change(const std::string& serverId, const char* kind, const json& body) {
    service().write(serverId, kind, body.dump());
}

// The image travels inside the operation, as text in its JSON body, so its size is limited before
// base64 makes it a third larger. An empty image throws; removing one is the work of the clear
// operations.
std::string imageBase64(const wire::Bytes& bytes) {
    if (bytes.size() > server_limits::kImageBytes) throw CoreFailure("image too large (max 2MB)");
    if (bytes.size() == 0) throw CoreFailure("the image must not be empty");
    return base64Of(bytes.items());
}

// GIFs and WebP files with an animation chunk are kept as the animated icon as well.
bool isAnimated(const std::vector<std::uint8_t>& bytes) {
    // The size is tested before the comparison, so a file shorter than the marker gives false and
    // is not read past its end. `WEBP` at offset 8 needs at least 12 bytes.
    const auto startsWith = [&](std::size_t at, std::string_view text) {
        return bytes.size() >= at + text.size() && std::equal(text.begin(), text.end(), bytes.begin() + at);
    };
    if (startsWith(0, "GIF87a") || startsWith(0, "GIF89a")) return true;
    // A WebP file has `RIFF`, four bytes of size and then `WEBP`. Both markers are needed, because
    // other formats share the RIFF container.
    if (!startsWith(0, "RIFF") || !startsWith(8, "WEBP")) return false;
    const std::string_view anim = "ANIM";
    return std::search(bytes.begin(), bytes.end(), anim.begin(), anim.end()) != bytes.end();
}

// Nothing is returned in two cases: no hash is set, or the log does not hold the asset. The
// animated icon and the banner return the hash beside the optional bytes, so their callers can
// tell the two apart.
std::optional<wire::Bytes> assetBytes(const std::string& hash) {
    if (hash.empty()) return std::nullopt;
    auto bytes = service().log()->asset(hash);
    if (!bytes) return std::nullopt;
    return wire::Bytes(std::move(*bytes));
}

// The reference points into `state` and is valid only as long as that state lives. A caller that
// passes a temporary must be done with the channel within the same expression.
const ServerChannel& channelIn(const ServerState& state, const std::string& channelId) {
    const auto it = state.channels.find(channelId);
    if (it == state.channels.end()) throw CoreFailure("unknown channel: " + channelId);
    return it->second;
}

// The name comes from the message store, not from the server's state. A peer without a stored
// profile gives an empty name, so a missing name does not stop a member list.
std::string displayNameOf(const std::string& peerId) {
    try {
        if (auto profile = StoreRegistry::instance().messages()->profileLight(peerId))
            return profile->displayName;
    } catch (const CoreFailure&) {
        // No message store open yet: members show without a display name.
    }
    return {};
}

wire::LabelFfi labelRecord(const std::string& id, const ServerLabel& label) {
    return {id, label.name, label.color, label.access};
}

// Joins the channel's stored settings with two answers worked out for `me`: may this user view it,
// and post in it. The caller passes one `now` for a whole listing, so time-limited rights are
// judged at the same instant for each channel. The values are positional and must follow the field
// order of ChannelFfi.
wire::ChannelFfi channelRecord(const ServerState& state, const std::string& id, const ServerChannel& channel,
                               const std::string& me, std::int64_t now) {
    return {id,
            channel.name,
            channel.category,
            channel.type,
            channel.visibility,
            channel.posting,
            channel.isPublic,
            channel.slowModeSecs,
            channel.mediaOnly,
            wire::List<wire::Text>(channel.visibilityLabels),
            wire::List<wire::Text>(channel.postingLabels),
            state.canView(me, channel, now),
            state.canPost(me, channel, now)};
}

// One kind of operation carries the access settings of a channel, told apart by `field`. Because
// it holds a single field, changing the slow mode does not resend a posting tier that someone else
// may have changed meanwhile. The type of `value` depends on the field: a tier, a list of label
// ids, a flag or a number of seconds.
void channelAccess(const std::string& serverId, const std::string& channelId, const char* field, json value) {
    change(serverId, "channelAccess",
           {{"channel", channelId}, {"field", field}, {"value", std::move(value)}});
}

void registerWholeServerOperations(Dispatcher& d) {
    d.serve<ops::CreateServer>(
        [](const ops::CreateServer::Args& a) { return service().createServer(a.name); });
    d.serve<ops::JoinServer>([](const ops::JoinServer::Args& a) {
        if (a.serverId.empty()) throw CoreFailure("the server id must not be empty");
        // Anything else would wait for members of a server that cannot exist.
        if (!isServerId(a.serverId)) throw CoreFailure("that is not a server invite or id");
        // This records the wish to join and asks members already known. The reply to the caller
        // says nothing about admission, which shows later as membership in the log or as an event
        // from rejectJoin.
        service().requestJoin({a.serverId, a.twitchProof, a.nsfwConfirmed});
        return wire::Unit{};
    });
    d.serve<ops::LeaveServer>([](const ops::LeaveServer::Args& a) {
        // Called for its check alone: it throws when the server is unknown or deleted or this user
        // is not a member, before any operation is written.
        service().memberState(a.serverId);
        change(a.serverId, "leave", json::object());
        return wire::Unit{};
    });
    d.serve<ops::DeleteServer>([](const ops::DeleteServer::Args& a) {
        service().memberState(a.serverId);
        change(a.serverId, "delete", json::object());
        return wire::Unit{};
    });
    d.serve<ops::RenameServer>([](const ops::RenameServer::Args& a) {
        change(a.serverId, "rename", {{"name", a.newName}});
        return wire::Unit{};
    });
    d.serve<ops::GetJoinedServers>([](const ops::GetJoinedServers::Args&) {
        const auto me = service().ownPeerId();
        std::vector<wire::ServerFfi> out;
        for (const auto& state : service().log()->states()) {
            // The log also holds servers that were deleted, that the user has left, or whose
            // operations came ahead of the user's own join, so both tests are needed.
            if (state.deleted || !state.isMember(me)) continue;
            out.push_back({state.serverId, state.name, static_cast<std::uint32_t>(state.members.size()),
                           static_cast<std::uint32_t>(state.channels.size())});
        }
        return wire::List<wire::ServerFfi>(std::move(out));
    });

    // Icon, banner, settings.
    d.serve<ops::GetServerAvatar>([](const ops::GetServerAvatar::Args& a) {
        return assetBytes(service().memberState(a.serverId).avatarHash);
    });
    d.serve<ops::GetServerAvatarAnim>([](const ops::GetServerAvatarAnim::Args& a) {
        const auto state = service().memberState(a.serverId);
        // The empty result is spelled with its full type because both returns of the lambda must
        // deduce the same one; a bare nullopt would not compile.
        if (!state.avatarAnimated || state.avatarHash.empty())
            return std::optional<wire::ServerAvatarAnimData>();
        return std::optional(wire::ServerAvatarAnimData{state.avatarHash, assetBytes(state.avatarHash)});
    });
    d.serve<ops::GetServerBanner>([](const ops::GetServerBanner::Args& a) {
        const auto state = service().memberState(a.serverId);
        if (state.bannerHash.empty()) return std::optional<wire::ServerBannerData>();
        return std::optional(wire::ServerBannerData{state.bannerHash, true, assetBytes(state.bannerHash)});
    });
    d.serve<ops::SetServerAvatar>([](const ops::SetServerAvatar::Args& a) {
        change(a.serverId, "avatar",
               {{"image", imageBase64(a.image)}, {"animated", isAnimated(a.image.items())}});
        return wire::Unit{};
    });
    d.serve<ops::ClearServerAvatar>([](const ops::ClearServerAvatar::Args& a) {
        change(a.serverId, "clearAvatar", json::object());
        return wire::Unit{};
    });
    d.serve<ops::SetServerBanner>([](const ops::SetServerBanner::Args& a) {
        change(a.serverId, "banner", {{"image", imageBase64(a.image)}});
        return wire::Unit{};
    });
    d.serve<ops::ClearServerBanner>([](const ops::ClearServerBanner::Args& a) {
        change(a.serverId, "clearBanner", json::object());
        return wire::Unit{};
    });
    d.serve<ops::GetServerSetting>([](const ops::GetServerSetting::Args& a) {
        return settingOf(service().memberState(a.serverId), a.key);
    });
    d.serve<ops::UpdateServerSetting>([](const ops::UpdateServerSetting::Args& a) {
        change(a.serverId, "setting", {{"key", a.key}, {"value", a.value}});
        return wire::Unit{};
    });
}

void registerMemberOperations(Dispatcher& d) {
    d.serve<ops::GetServerMembers>([](const ops::GetServerMembers::Args& a) {
        const auto state = service().memberState(a.serverId);
        std::vector<wire::MemberFfi> out;
        for (const auto& [peerId, member] : state.members) {
            std::vector<wire::LabelFfi> labels;
            for (const auto& id : member.labels) {
                // Members hold label ids, while names and colors live in the server's own table.
                // An id without an entry there is passed over and does not fail the listing.
                if (const auto it = state.labels.find(id); it != state.labels.end())
                    labels.push_back(labelRecord(id, it->second));
            }
            out.push_back({peerId, displayNameOf(peerId), member.role, member.nickname, member.twitchUsername,
                           wire::List<wire::LabelFfi>(std::move(labels))});
        }
        return wire::List<wire::MemberFfi>(std::move(out));
    });
    d.serve<ops::GetMyRole>([](const ops::GetMyRole::Args& a) {
        return service().memberState(a.serverId).roleOf(service().ownPeerId());
    });
    d.serve<ops::GetMyPermissions>([](const ops::GetMyPermissions::Args& a) {
        return service().memberState(a.serverId).permissionsOf(service().ownPeerId());
    });
    // The owner role is not written as a role. For member P, `owner` gives an ownerTransfer naming
    // only P, while another role R gives a `role` operation with P and R.
    d.serve<ops::ChangeMemberRole>([](const ops::ChangeMemberRole::Args& a) {
        // Giving the owner role hands the server over.
        if (a.role == "owner")
            change(a.serverId, "ownerTransfer", {{"member", a.memberPeerId}});
        else
            change(a.serverId, "role", {{"member", a.memberPeerId}, {"role", a.role}});
        return wire::Unit{};
    });
    d.serve<ops::GetRolePermissions>([](const ops::GetRolePermissions::Args& a) {
        // The state is read even when the role is `owner`, so someone outside the server gets an
        // error and no answer.
        const auto state = service().memberState(a.serverId);
        if (a.role == "owner") return permission::kAll;
        const auto it = state.rolePermissions.find(a.role);
        if (it == state.rolePermissions.end()) throw CoreFailure("unknown role: " + a.role);
        return it->second;
    });
    d.serve<ops::ChangeRolePermissions>([](const ops::ChangeRolePermissions::Args& a) {
        change(a.serverId, "rolePermissions", {{"role", a.role}, {"mask", a.mask}});
        return wire::Unit{};
    });
    d.serve<ops::DefaultRolePermissions>(
        [](const ops::DefaultRolePermissions::Args& a) { return defaultRolePermissions(a.role); });
    d.serve<ops::SetNickname>([](const ops::SetNickname::Args& a) {
        if (a.peerId.empty()) throw CoreFailure("no identity is loaded");
        change(a.serverId, "nickname", {{"member", a.peerId}, {"nickname", a.nickname}});
        return wire::Unit{};
    });
    d.serve<ops::SetTwitchUsername>([](const ops::SetTwitchUsername::Args& a) {
        if (a.peerId != service().ownPeerId()) throw CoreFailure("only your own Twitch name can be set");
        change(a.serverId, "twitchUsername", {{"member", a.peerId}, {"twitchUsername", a.twitchUsername}});
        return wire::Unit{};
    });
    d.serve<ops::GetPinnedMessages>([](const ops::GetPinnedMessages::Args& a) {
        return wire::List<wire::Text>(channelIn(service().memberState(a.serverId), a.channelId).pins);
    });
    d.serve<ops::PinMessage>([](const ops::PinMessage::Args& a) {
        change(a.serverId, "pin", {{"channel", a.channelId}, {"message", a.messageId}});
        return wire::Unit{};
    });
    d.serve<ops::UnpinMessage>([](const ops::UnpinMessage::Args& a) {
        change(a.serverId, "unpin", {{"channel", a.channelId}, {"message", a.messageId}});
        return wire::Unit{};
    });
}

void registerChannelOperations(Dispatcher& d) {
    d.serve<ops::GetServerChannels>([](const ops::GetServerChannels::Args& a) {
        const auto state = service().memberState(a.serverId);
        const auto me = service().ownPeerId();
        const auto now = nowMs();
        std::vector<wire::ChannelFfi> out;
        for (const auto& [id, channel] : state.orderedChannels())
            out.push_back(channelRecord(state, id, *channel, me, now));
        return wire::List<wire::ChannelFfi>(std::move(out));
    });
    d.serve<ops::CreateChannel>([](const ops::CreateChannel::Args& a) {
        // The id is made here so that it can be both written and returned, and the caller can
        // address the new channel at once. A channel without a category is written with an
        // explicit null, not with the key left out.
        const auto id = newId();
        change(a.serverId, "channelCreate",
               {{"channel", id},
                {"name", a.name},
                {"category", a.category ? json(*a.category) : json(nullptr)},
                {"type", a.channelType}});
        return id;
    });
    d.serve<ops::RenameChannel>([](const ops::RenameChannel::Args& a) {
        change(a.serverId, "channelRename", {{"channel", a.channelId}, {"name", a.newName}});
        return wire::Unit{};
    });
    d.serve<ops::RemoveChannel>([](const ops::RemoveChannel::Args& a) {
        change(a.serverId, "channelRemove", {{"channel", a.channelId}});
        return wire::Unit{};
    });
    d.serve<ops::GetChannelLayout>(
        [](const ops::GetChannelLayout::Args& a) { return service().memberState(a.serverId).layout; });
    d.serve<ops::UpdateChannelLayout>([](const ops::UpdateChannelLayout::Args& a) {
        // The parsed result is dropped; the layout is then written in the caller's own text, not
        // in a normalised form.
        readChannelLayout(a.layout);  // what a template brings is refused here, with what is wrong
        change(a.serverId, "layout", {{"layout", a.layout}});
        return wire::Unit{};
    });
    d.serve<ops::SetChannelVisibility>([](const ops::SetChannelVisibility::Args& a) {
        channelAccess(a.serverId, a.channelId, "visibility", a.tier);
        return wire::Unit{};
    });
    d.serve<ops::SetChannelPosting>([](const ops::SetChannelPosting::Args& a) {
        channelAccess(a.serverId, a.channelId, "posting", a.tier);
        return wire::Unit{};
    });
    d.serve<ops::SetChannelVisibilityLabels>([](const ops::SetChannelVisibilityLabels::Args& a) {
        channelAccess(a.serverId, a.channelId, "visibilityLabels", a.labelIds.items());
        return wire::Unit{};
    });
    d.serve<ops::SetChannelPostingLabels>([](const ops::SetChannelPostingLabels::Args& a) {
        channelAccess(a.serverId, a.channelId, "postingLabels", a.labelIds.items());
        return wire::Unit{};
    });
    d.serve<ops::SetChannelMediaOnly>([](const ops::SetChannelMediaOnly::Args& a) {
        channelAccess(a.serverId, a.channelId, "mediaOnly", a.mediaOnly);
        return wire::Unit{};
    });
    d.serve<ops::SetChannelPublic>([](const ops::SetChannelPublic::Args& a) {
        channelAccess(a.serverId, a.channelId, "public", a.public_);
        return wire::Unit{};
    });
    d.serve<ops::SetChannelSlowMode>([](const ops::SetChannelSlowMode::Args& a) {
        channelAccess(a.serverId, a.channelId, "slowMode", a.seconds);
        return wire::Unit{};
    });
    d.serve<ops::GetChannelGrants>([](const ops::GetChannelGrants::Args& a) {
        const auto& state = service().memberState(a.serverId);
        const auto now = nowMs();
        std::vector<wire::ChannelGrantFfi> out;
        for (const auto& [peerId, end] : channelIn(state, a.channelId).grants) {
            // Lists only grants still in force. With now at 5000, ends of 0 and 5001 are kept and
            // 5000 has just run out. The last value marks a grant without end, so the caller need
            // not know the meaning of 0.
            if (end == 0 || end > now) out.push_back({peerId, end, end == 0});
        }
        return wire::List<wire::ChannelGrantFfi>(std::move(out));
    });
    d.serve<ops::GrantChannelAccess>([](const ops::GrantChannelAccess::Args& a) {
        // The operation carries the end time, not the duration, so a member who receives it an
        // hour late still arrives at the same end as the others.
        change(a.serverId, "grant",
               {{"channel", a.channelId}, {"member", a.memberPeerId}, {"until_ms", endOf(a.durationSecs)}});
        return wire::Unit{};
    });
    d.serve<ops::RevokeChannelAccess>([](const ops::RevokeChannelAccess::Args& a) {
        change(a.serverId, "revoke", {{"channel", a.channelId}, {"member", a.memberPeerId}});
        return wire::Unit{};
    });
}

void registerLabelAndModerationOperations(Dispatcher& d) {
    d.serve<ops::GetServerLabels>([](const ops::GetServerLabels::Args& a) {
        std::vector<wire::LabelFfi> out;
        for (const auto& [id, label] : service().memberState(a.serverId).labels)
            out.push_back(labelRecord(id, label));
        return wire::List<wire::LabelFfi>(std::move(out));
    });
    d.serve<ops::CreateLabel>([](const ops::CreateLabel::Args& a) {
        // The new id is not returned; a caller finds it by listing the labels again.
        change(a.serverId, "labelCreate",
               {{"label", newId()}, {"name", a.name}, {"color", a.color}, {"access", a.access}});
        return wire::Unit{};
    });
    d.serve<ops::UpdateLabel>([](const ops::UpdateLabel::Args& a) {
        // Name, color and access are sent together, so a caller who changes one passes the other
        // two as they stand.
        change(a.serverId, "labelUpdate",
               {{"label", a.labelId}, {"name", a.name}, {"color", a.color}, {"access", a.access}});
        return wire::Unit{};
    });
    d.serve<ops::DeleteLabel>([](const ops::DeleteLabel::Args& a) {
        change(a.serverId, "labelDelete", {{"label", a.labelId}});
        return wire::Unit{};
    });
    d.serve<ops::AssignLabel>([](const ops::AssignLabel::Args& a) {
        change(a.serverId, "labelAssign", {{"label", a.labelId}, {"member", a.memberPeerId}});
        return wire::Unit{};
    });
    d.serve<ops::UnassignLabel>([](const ops::UnassignLabel::Args& a) {
        change(a.serverId, "labelUnassign", {{"label", a.labelId}, {"member", a.memberPeerId}});
        return wire::Unit{};
    });
    d.serve<ops::KickMember>([](const ops::KickMember::Args& a) {
        change(a.serverId, "kick", {{"member", a.memberPeerId}});
        return wire::Unit{};
    });
    d.serve<ops::BanMember>([](const ops::BanMember::Args& a) {
        change(a.serverId, "ban", {{"member", a.memberPeerId}});
        return wire::Unit{};
    });
    d.serve<ops::UnbanMember>([](const ops::UnbanMember::Args& a) {
        change(a.serverId, "unban", {{"member", a.peerId}});
        return wire::Unit{};
    });
    d.serve<ops::GetBannedMembers>([](const ops::GetBannedMembers::Args& a) {
        const auto state = service().memberState(a.serverId);
        return wire::List<wire::Text>(std::vector<std::string>(state.banned.begin(), state.banned.end()));
    });
    d.serve<ops::MuteMember>([](const ops::MuteMember::Args& a) {
        // endOf runs while the body is being built, so a refused duration throws before anything
        // is written. A duration of 0 mutes until someone lifts it.
        change(a.serverId, "mute", {{"member", a.memberPeerId}, {"until_ms", endOf(a.durationSecs)}});
        return wire::Unit{};
    });
    d.serve<ops::UnmuteMember>([](const ops::UnmuteMember::Args& a) {
        change(a.serverId, "unmute", {{"member", a.peerId}});
        return wire::Unit{};
    });
    d.serve<ops::GetMutedMembers>([](const ops::GetMutedMembers::Args& a) {
        std::vector<wire::MutedMemberFfi> out;
        for (const auto& [peerId, end] : service().memberState(a.serverId).mutes)
            out.push_back({peerId, end, end == 0});
        return wire::List<wire::MutedMemberFfi>(std::move(out));
    });
}

}  // namespace

// Connects servers to both sides: attachToRouter takes payloads from peers and starts the
// background exchange, and the four groups below answer the application's calls. Both sides work
// on the same ServerService instance.
void registerServerOperations(Dispatcher& dispatcher) {
    ServerService::instance().attachToRouter();
    registerWholeServerOperations(dispatcher);
    registerMemberOperations(dispatcher);
    registerChannelOperations(dispatcher);
    registerLabelAndModerationOperations(dispatcher);
}

}  // namespace tarvex::corelib
