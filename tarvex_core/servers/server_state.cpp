/*
 * Turns a server's operations into its state: applyOp copies the state, applyInto picks the rule
 * for the operation's kind, and the copy replaces the original only if nothing was refused. A rule
 * reads its fields from the JSON body, checks the author's membership, permission and rank against
 * the state so far, then changes the copy. The outcome therefore depends on the order in which
 * operations are applied, and op.author is taken as given. The view and post checks read the
 * resulting state with a time passed in by the caller. stateToJson and stateFromJson save and
 * restore that state and must agree on every key.
 */
#include "servers/server_state.h"

#include <sodium.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base64.h"
#include "core_failure.h"
#include "identity/peer_id.h"
#include "servers/channel_layout.h"

namespace tarvex::corelib {

using nlohmann::json;

namespace {

// First line of the text an inviter signs, so a signature over some other kind of text does not
// pass as an invitation.
constexpr std::string_view kInvitationDomain = "tarvex-server-invite/1";

// Why an operation is refused; caught by applyOp and never escapes it.
class Refusal : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The way a rule stops: the throw leaves the rule at once, and applyOp hands the text back as the
// reason. A rule may already have changed the state by then, because applyOp drops its copy.
void need(bool condition, const std::string& why) {
    if (!condition) throw Refusal(why);
}

// A missing key is not a Refusal: at() throws a json exception, which applyOp reports as
// "malformed operation body". The limit counts bytes, not characters, so "é" in UTF-8 uses two.
std::string textOf(const json& body, const char* key, std::size_t maxBytes) {
    const auto& value = body.at(key);
    need(value.is_string(), std::string("malformed operation: ") + key);
    auto text = value.get<std::string>();
    need(text.size() <= maxBytes,
         std::string(key) + " is too long (max " + std::to_string(maxBytes) + " bytes)");
    return text;
}

std::string nameOf(const json& body) {
    auto name = textOf(body, "name", server_limits::kNameBytes);
    need(!name.empty(), "the name must not be empty");
    return name;
}

bool boolOf(const json& body, const char* key) {
    const auto& value = body.at(key);
    need(value.is_boolean(), std::string("malformed operation: ") + key);
    return value.get<bool>();
}

// Zero means no end, as holdsGrant and canPost read it. An unsigned number above the signed 64-bit
// range turns negative in the conversion and is refused with the other negatives.
std::int64_t untilOf(const json& body) {
    const auto& value = body.at("until_ms");
    need(value.is_number_integer() && value.get<std::int64_t>() >= 0, "malformed operation: until_ms");
    return value.get<std::int64_t>();
}

// Only words the refusal text. Any bit without a case of its own reads as "Manage Emotes", so a
// further permission passed to requirePermission needs a case here.
std::string permissionLabel(std::uint32_t bit) {
    switch (bit) {
        case permission::kManageServer:
            return "Manage Server";
        case permission::kManageChannels:
            return "Manage Channels";
        case permission::kManageRoles:
            return "Manage Roles";
        case permission::kKickMembers:
            return "Kick Members";
        default:
            return "Manage Emotes";
    }
}

void requireMember(const ServerState& state, const std::string& peerId) {
    need(state.isMember(peerId), "not a member of this server");
}

// Membership is tested first so that an outsider is told they are not a member, rather than that a
// permission is missing.
void requirePermission(const ServerState& state, const std::string& actor, std::uint32_t bit) {
    requireMember(state, actor);
    need((state.permissionsOf(actor) & bit) != 0, "missing permission: " + permissionLabel(bit));
}

// The actor must rank above the target (a member, or a peer outside the server, who ranks 0).
void requireOutranks(const ServerState& state, const std::string& actor, const std::string& target) {
    // The comparison is strict, so equals cannot manage each other: an admin against an admin is 2
    // > 2 and is refused. Nobody outranks themselves either, which is why rules that allow acting
    // on oneself skip this call.
    need(roleRank(state.roleOf(actor)) > roleRank(state.roleOf(target)),
         "you can only manage members ranked below you");
}

// Rules that write through state.members[target] call this first; the subscript would otherwise
// create a member out of an unknown id.
void requireMemberTarget(const ServerState& state, const std::string& peerId) {
    need(state.isMember(peerId), "unknown member: " + peerId);
}

// The reference points into the state passed in, so a rule changes the channel in place. It must
// not be used after that channel is erased.
ServerChannel& channelOf(ServerState& state, const json& body) {
    const auto id = textOf(body, "channel", server_limits::kIdBytes);
    const auto it = state.channels.find(id);
    need(it != state.channels.end(), "unknown channel: " + id);
    return it->second;
}

// Declared ahead because imageOf, outside this namespace block, needs it before its definition
// further down.
std::vector<std::uint8_t> decodedImage(const json& body);

}  // namespace

// A setting that was never written and one written as empty text look the same to callers.
std::string settingOf(const ServerState& state, const std::string& key) {
    const auto it = state.settings.find(key);
    return it == state.settings.end() ? std::string() : it->second;
}

// The order decides which reason a joiner sees: a banned peer hears of the ban even when the
// server is also private or full. The private and full reasons put a code before the first colon
// and the server's name after it.
std::optional<std::string> joinRefusal(const ServerState& state, const std::string& joiner) {
    if (state.isMember(joiner)) return "already a member of this server";
    if (state.banned.contains(joiner)) return "you are banned from this server";
    // A private server refuses every join, even one that carries a valid invitation, since
    // applyJoin asks here before it looks at the signature.
    if (settingOf(state, "is_private") == "true") return "server_private:" + state.name;
    std::uint64_t max = 0;
    try {
        // A missing or non-numeric setting makes stoull throw, which leaves max at 0, meaning no
        // limit.
        max = std::stoull(settingOf(state, "max_members"));
    } catch (const std::exception&) {
    }
    // With a limit of 10, the tenth member gets in (9 >= 10 is false) and the eleventh does not.
    // Lowering the limit below the present count removes nobody; it only stops further joins.
    if (max != 0 && state.members.size() >= max)
        return "server_full:" + state.name + ":" + std::to_string(state.members.size());
    return std::nullopt;
}

// The state keeps only an image's hash, so the bytes have to be taken from the operation that set
// it. Any defect in the body gives nullopt instead of an exception.
std::optional<std::vector<std::uint8_t>> imageOf(const ServerOp& op) {
    if (op.kind != "avatar" && op.kind != "banner") return std::nullopt;
    // Parsing without exceptions yields a discarded value for bad text; the field lookup in
    // decodedImage then throws on it, inside the try.
    const auto body = json::parse(op.body, nullptr, false);
    try {
        return decodedImage(body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

bool isTier(const std::string& tier) {
    return tier == "everyone" || tier == "moderator" || tier == "admin";
}

// Tiers share the scale of roleRank, so passesGate can compare them directly. An unknown tier
// would count as "everyone", which is why applyChannelAccess tests isTier before it stores one.
int tierRank(const std::string& tier) {
    return tier == "admin" ? 2 : tier == "moderator" ? 1 : 0;
}

// Stores one spelling per colour: "#A1B2C3" becomes "#a1b2c3". The unsigned char parameters
// matter, because the character functions are undefined for negative values.
std::string normalisedColor(const std::string& color) {
    need(color.size() == 7 && color[0] == '#' &&
             std::all_of(color.begin() + 1, color.end(),
                         [](unsigned char c) { return std::isxdigit(c) != 0; }),
         "a label colour is \"#\" and six hexadecimal digits");
    std::string out = color;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Each id must name a label that exists now; applyLabel takes deleted ones out of the gates later.
// Repeats are dropped and the first position kept, so ["a","b","a"] gives ["a","b"], though the
// size limit counts the list before that.
std::vector<std::string> labelGateOf(const ServerState& state, const json& value) {
    need(value.is_array() && value.size() <= server_limits::kLabelsPerGate, "malformed operation: labels");
    std::vector<std::string> ids;
    for (const auto& item : value) {
        need(item.is_string(), "malformed operation: labels");
        const auto id = item.get<std::string>();
        need(state.labels.contains(id), "unknown label: " + id);
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return ids;
}

std::vector<std::uint8_t> decodedImage(const json& body) {
    // Base64 spends 4 characters on 3 bytes, so this bounds the text before any decoding; the
    // extra 8 leave room for rounding and padding. The exact limit is checked on the decoded bytes
    // below.
    const auto encoded = textOf(body, "image", server_limits::kImageBytes * 4 / 3 + 8);
    auto decoded = fromBase64(encoded);
    need(decoded.has_value(), "malformed image");
    auto bytes = std::move(*decoded);
    need(!bytes.empty(), "the image must not be empty");
    need(bytes.size() <= server_limits::kImageBytes, "image too large (max 2MB)");
    return bytes;
}

// The one rule that runs on a state without a server. It makes the author owner and first member
// without any invitation.
void applyCreate(ServerState& state, const ServerOp& op, const json& body) {
    // The id is a hash over its creator and a nonce, so recomputing it from op.author stops
    // another peer from creating a server under the same id.
    need(op.serverId == serverIdFor(op.author, textOf(body, "nonce", server_limits::kIdBytes)),
         "the server id does not belong to its creator");
    need(!state.exists(), "the server already exists");
    state.serverId = op.serverId;
    state.name = nameOf(body);
    state.owner = op.author;
    state.members[op.author].role = "owner";
    // The creator counts as having joined once. After handing the server on and leaving, they need
    // an invitation signed for count 1 to return.
    state.joins[op.author] = 1;
    // The owner gets no stored mask: permissionsOf answers for that role itself, and
    // applyRolePermissions finds no entry for it to change.
    for (const char* role : {"admin", "moderator", "member"})
        state.rolePermissions[role] = defaultRolePermissions(role);
}

// Checks the joiner against the state, the inviter's membership, and then the inviter's signature
// over this server, both peers and the joiner's join count. The inviter must still be a member
// when the operation is applied.
void applyJoin(ServerState& state, const ServerOp& op, const json& body) {
    if (auto refusal = joinRefusal(state, op.author)) throw Refusal(*refusal);
    const auto inviter = textOf(body, "inviter", server_limits::kIdBytes);
    need(state.isMember(inviter), "the invitation is not from a member");
    const auto known = state.joins.find(op.author);
    // The count makes an invitation good for one join. A first join needs a signature over 0 and
    // raises the count to 1; after a kick, the same invitation still says 0 while the message
    // built here says 1, so it fails.
    const auto joins = known == state.joins.end() ? 0 : known->second;
    const auto signature = fromHex(textOf(body, "invitation", 256));
    const auto key = publicKeyFromPeerId(inviter);
    const auto message = invitationBytes(state.serverId, inviter, op.author, joins);
    // The order matters: the key is tested before it is dereferenced, and the length before
    // verification, because libsodium reads crypto_sign_BYTES bytes from the pointer whatever the
    // vector holds.
    need(key && signature.size() == crypto_sign_BYTES &&
             crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key->data()) == 0,
         "the invitation is not valid");
    // A returning member starts afresh, with no role, nickname or label from the earlier stay.
    state.members[op.author] = ServerMember{};
    state.joins[op.author] = joins + 1;
}

// Shared by leave, kick and ban. Mutes and channel grants go too, so neither waits for the peer's
// return, but state.joins is left alone: clearing it would make used invitations valid again.
void removeMember(ServerState& state, const std::string& peerId) {
    state.members.erase(peerId);
    state.mutes.erase(peerId);
    for (auto& [id, channel] : state.channels) channel.grants.erase(peerId);
}

// Two rank checks apply: the author must outrank the target as they are now, and the new role must
// lie below the author's own. An admin (2) can make a member a moderator (1 < 2) but not an admin
// (2 < 2).
void applyRole(ServerState& state, const ServerOp& op, const json& body) {
    const auto target = textOf(body, "member", server_limits::kIdBytes);
    const auto role = textOf(body, "role", 32);
    requirePermission(state, op.author, permission::kManageRoles);
    requireMemberTarget(state, target);
    // "owner" is missing on purpose from this list: ownership moves only through
    // applyOwnerTransfer, which also keeps state.owner in step.
    need(role == "admin" || role == "moderator" || role == "member", "unknown role: " + role);
    requireOutranks(state, op.author, target);
    need(roleRank(role) < roleRank(state.roleOf(op.author)), "you cannot give a role at or above your own");
    state.members[target].role = role;
}

// Only the owner hands the server on; the new owner must be a member, and the old owner stays
// on as an admin.
void applyOwnerTransfer(ServerState& state, const ServerOp& op, const json& body) {
    const auto target = textOf(body, "member", server_limits::kIdBytes);
    need(op.author == state.owner, "only the owner can transfer the server");
    requireMemberTarget(state, target);
    need(target != op.author, "you already own the server");
    // The role and state.owner must change together: permissionsOf and roleRank go by the role,
    // while leave, delete and transfer go by state.owner.
    state.members[op.author].role = "admin";
    state.members[target].role = "owner";
    state.owner = target;
}

void applyRolePermissions(ServerState& state, const ServerOp& op, const json& body) {
    const auto role = textOf(body, "role", 32);
    const auto& mask = body.at("mask");
    // The JSON parser marks a number as unsigned only if it has no minus sign, so negatives fail
    // here, and the range test keeps the later narrowing to 32 bits exact.
    need(mask.is_number_unsigned() && mask.get<std::uint64_t>() <= 0xffffffffu, "malformed operation: mask");
    requirePermission(state, op.author, permission::kManageRoles);
    // Also keeps the subscript below from adding a mask for a role that does not exist.
    need(state.rolePermissions.contains(role), "unknown role: " + role);
    need(roleRank(role) < roleRank(state.roleOf(op.author)), "you can only change roles ranked below you");
    state.rolePermissions[role] = mask.get<std::uint32_t>();
}

// Members rename themselves freely; naming someone else takes Manage Roles and a higher rank. An
// empty nickname is accepted and clears the old one.
void applyNickname(ServerState& state, const ServerOp& op, const json& body) {
    const auto target = textOf(body, "member", server_limits::kIdBytes);
    const auto nickname = textOf(body, "nickname", server_limits::kNicknameBytes);
    requireMember(state, op.author);
    requireMemberTarget(state, target);
    if (target != op.author) {
        requirePermission(state, op.author, permission::kManageRoles);
        requireOutranks(state, op.author, target);
    }
    state.members[target].nickname = nickname;
}

// Each member publishes only their own Twitch name.
void applyTwitchUsername(ServerState& state, const ServerOp& op, const json& body) {
    const auto target = textOf(body, "member", server_limits::kIdBytes);
    const auto name = textOf(body, "twitchUsername", server_limits::kTwitchUsernameBytes);
    requireMember(state, op.author);
    need(target == op.author, "a member can only set their own Twitch name");
    state.members[target].twitchUsername = name;
}

void applyPin(ServerState& state, const ServerOp& op, const json& body, bool pin) {
    requireMember(state, op.author);
    // Either is enough: the rank of moderator or above, or the Manage Channels bit. A plain member
    // can thus pin once the member role's mask includes that bit.
    need(roleRank(state.roleOf(op.author)) >= 1 ||
             (state.permissionsOf(op.author) & permission::kManageChannels),
         "missing permission: Manage Channels");
    auto& pins = channelOf(state, body).pins;
    const auto message = textOf(body, "message", server_limits::kIdBytes);
    need(!message.empty(), "the message id must not be empty");
    const auto it = std::find(pins.begin(), pins.end(), message);
    if (pin) {
        // Pinning twice is refused, so each id stands in the list at most once and the single
        // erase below removes it fully. The list keeps the order of pinning.
        need(it == pins.end(), "the message is already pinned");
        pins.push_back(message);
    } else {
        need(it != pins.end(), "the message is not pinned");
        pins.erase(it);
    }
}

void applyChannelCreate(ServerState& state, const ServerOp& op, const json& body) {
    requirePermission(state, op.author, permission::kManageChannels);
    const auto id = textOf(body, "channel", server_limits::kIdBytes);
    need(!id.empty() && !state.channels.contains(id), "the channel id is taken");
    ServerChannel channel;
    channel.name = nameOf(body);
    // A category that is absent and one that is null both leave the channel without one; any other
    // value must be text.
    if (body.contains("category") && !body["category"].is_null())
        channel.category = textOf(body, "category", server_limits::kNameBytes);
    channel.type = textOf(body, "type", 16);
    need(channel_layout::knownChannelType(channel.type), "a channel type is \"text\" or \"voice\"");
    // The counter only grows and removal does not lower it, so orders are not reused: create three
    // channels, remove the third, and the next one gets 4. That keeps orderedChannels free of
    // ties.
    channel.order = ++state.channelsCreated;
    state.channels[id] = std::move(channel);
}

// Changes one property per operation. Setting a tier clears the matching label list, because
// passesGate ignores the tier while labels are present; setting labels leaves the tier stored, and
// an empty list brings it back into force.
void applyChannelAccess(ServerState& state, const ServerOp& op, const json& body) {
    requirePermission(state, op.author, permission::kManageChannels);
    auto& channel = channelOf(state, body);
    const auto field = textOf(body, "field", 32);
    const auto& value = body.at("value");
    if (field == "visibility" || field == "posting") {
        need(value.is_string() && isTier(value.get<std::string>()),
             "an access tier is everyone, moderator or admin");
        (field == "visibility" ? channel.visibility : channel.posting) = value.get<std::string>();
        (field == "visibility" ? channel.visibilityLabels : channel.postingLabels).clear();
    } else if (field == "visibilityLabels" || field == "postingLabels") {
        (field == "visibilityLabels" ? channel.visibilityLabels : channel.postingLabels) =
            labelGateOf(state, value);
    } else if (field == "mediaOnly" || field == "public") {
        need(value.is_boolean(), "malformed operation: value");
        (field == "mediaOnly" ? channel.mediaOnly : channel.isPublic) = value.get<bool>();
    } else if (field == "slowMode") {
        need(value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xffffffffu,
             "malformed operation: value");
        channel.slowModeSecs = value.get<std::uint32_t>();
    } else {
        throw Refusal("unknown channel property: " + field);
    }
}

void applyLabel(ServerState& state, const ServerOp& op, const json& body) {
    requirePermission(state, op.author, permission::kManageRoles);
    const auto id = textOf(body, "label", server_limits::kIdBytes);
    if (op.kind == "labelDelete") {
        // erase reports how many entries went, so the lookup and the removal are one step and an
        // unknown id is refused.
        need(state.labels.erase(id) == 1, "unknown label: " + id);
        // The id is also held by members and in both gates of every channel. Left there, it would
        // take effect again if a label were later created under the same id.
        for (auto& [peer, member] : state.members) member.labels.erase(id);
        for (auto& [channelId, channel] : state.channels) {
            std::erase(channel.visibilityLabels, id);
            std::erase(channel.postingLabels, id);
        }
        return;
    }
    need(!id.empty(), "the label id must not be empty");
    // One comparison covers both kinds. For labelCreate the id must be absent (true != false
    // passes), for labelUpdate it must be present (false != true passes); the other two
    // combinations are refused.
    need((op.kind == "labelCreate") != state.labels.contains(id),
         op.kind == "labelCreate" ? "the label id is taken" : "unknown label: " + id);
    state.labels[id] =
        ServerLabel{nameOf(body), normalisedColor(textOf(body, "color", 16)), boolOf(body, "access")};
}

void applyLabelAssignment(ServerState& state, const ServerOp& op, const json& body) {
    const auto id = textOf(body, "label", server_limits::kIdBytes);
    const auto target = textOf(body, "member", server_limits::kIdBytes);
    requireMember(state, op.author);
    const auto label = state.labels.find(id);
    need(label != state.labels.end(), "unknown label: " + id);
    requireMemberTarget(state, target);
    // Members wear cosmetic labels as they like; access labels and other members' labels need the
    // right to manage roles.
    if (target != op.author || label->second.access) {
        requirePermission(state, op.author, permission::kManageRoles);
        // Skipped for oneself, since the strict rank test would stop even the owner (3 > 3) from
        // taking an access label.
        if (target != op.author) requireOutranks(state, op.author, target);
    }
    auto& labels = state.members[target].labels;
    if (op.kind == "labelAssign") {
        // insert reports whether the label was new, so assigning it twice is refused instead of
        // passing without effect.
        need(labels.insert(id).second, "the member already holds this label");
    } else {
        need(labels.erase(id) == 1, "the member does not hold this label");
    }
}

// Handles five kinds under one permission and the rank test. As no role ranks above the owner, the
// owner cannot be a target.
void applyModeration(ServerState& state, const ServerOp& op, const json& body) {
    const auto target = textOf(body, "member", server_limits::kIdBytes);
    requirePermission(state, op.author, permission::kKickMembers);
    need(target != op.author, "you cannot moderate yourself");
    // Ban and unban also work on peers outside the server, so someone can be barred before
    // joining. Unmute needs no membership check, as removeMember drops the mute along with the
    // member.
    if (op.kind == "kick" || op.kind == "mute") requireMemberTarget(state, target);
    requireOutranks(state, op.author, target);
    if (op.kind == "kick") {
        removeMember(state, target);
    } else if (op.kind == "ban") {
        need(!state.banned.contains(target), "the peer is already banned");
        removeMember(state, target);
        state.banned.insert(target);
    } else if (op.kind == "unban") {
        need(state.banned.erase(target) == 1, "the peer is not banned");
    } else if (op.kind == "mute") {
        // A second mute replaces the end time of the first instead of being refused.
        state.mutes[target] = untilOf(body);
    } else {
        need(state.mutes.erase(target) == 1, "the member is not muted");
    }
}

void applyGrant(ServerState& state, const ServerOp& op, const json& body) {
    requirePermission(state, op.author, permission::kManageChannels);
    auto& channel = channelOf(state, body);
    const auto target = textOf(body, "member", server_limits::kIdBytes);
    if (op.kind == "grant") {
        need(!target.empty(), "the peer id must not be empty");
        // The target need not be a member, but canView asks for membership first, so the grant has
        // no effect until they join. Granting again replaces the end time.
        channel.grants[target] = untilOf(body);
    } else {
        need(channel.grants.erase(target) == 1, "the peer holds no grant for this channel");
    }
}

// Checks what holds for every kind, then hands over to that kind's rule. It may throw halfway
// through a change, so it must run only on a state that can be thrown away, as applyOp does.
void applyInto(ServerState& state, const ServerOp& op) {
    const auto body = json::parse(op.body, nullptr, false);
    need(body.is_object(), "malformed operation body");
    const auto& kind = op.kind;
    // Comes before the existence check because a create is the operation that is valid while no
    // server exists yet.
    if (kind == "create") return applyCreate(state, op, body);
    need(state.exists(), "unknown server: " + op.serverId);
    need(op.serverId == state.serverId, "the operation belongs to another server");
    need(!state.deleted, "the server was deleted");

    if (kind == "join") return applyJoin(state, op, body);
    if (kind == "leave") {
        requireMember(state, op.author);
        // Otherwise the server would be left with a state.owner who is not a member, and nobody
        // could delete it or hand it on.
        need(op.author != state.owner, "the owner cannot leave the server; delete it instead");
        return removeMember(state, op.author);
    }
    if (kind == "delete") {
        need(op.author == state.owner, "only the owner can delete the server");
        // Only the flag is set and the rest of the state stays readable; the check above then
        // refuses the operations that follow.
        state.deleted = true;
        return;
    }
    if (kind == "rename") {
        requirePermission(state, op.author, permission::kManageServer);
        state.name = nameOf(body);
        return;
    }
    if (kind == "setting") {
        requirePermission(state, op.author, permission::kManageServer);
        const auto key = textOf(body, "key", server_limits::kSettingKeyBytes);
        need(!key.empty(), "the setting key must not be empty");
        state.settings[key] = textOf(body, "value", server_limits::kSettingValueBytes);
        return;
    }
    if (kind == "avatar" || kind == "banner") {
        requirePermission(state, op.author, permission::kManageServer);
        // Decoding applies the size and format checks in full, then only the hash is kept, which
        // keeps image bytes out of a state that is copied for every operation.
        const auto hash = blake2bHex(decodedImage(body));
        if (kind == "avatar") {
            state.avatarHash = hash;
            state.avatarAnimated = boolOf(body, "animated");
        } else {
            state.bannerHash = hash;
        }
        return;
    }
    if (kind == "clearAvatar" || kind == "clearBanner") {
        requirePermission(state, op.author, permission::kManageServer);
        if (kind == "clearAvatar") {
            state.avatarHash.clear();
            state.avatarAnimated = false;
        } else {
            state.bannerHash.clear();
        }
        return;
    }
    if (kind == "role") return applyRole(state, op, body);
    if (kind == "ownerTransfer") return applyOwnerTransfer(state, op, body);
    if (kind == "rolePermissions") return applyRolePermissions(state, op, body);
    if (kind == "nickname") return applyNickname(state, op, body);
    if (kind == "twitchUsername") return applyTwitchUsername(state, op, body);
    if (kind == "pin" || kind == "unpin") return applyPin(state, op, body, kind == "pin");
    if (kind == "channelCreate") return applyChannelCreate(state, op, body);
    if (kind == "channelRename") {
        requirePermission(state, op.author, permission::kManageChannels);
        // The right side of an assignment is evaluated first, so a bad name is reported before an
        // unknown channel.
        channelOf(state, body).name = nameOf(body);
        return;
    }
    if (kind == "channelRemove") {
        requirePermission(state, op.author, permission::kManageChannels);
        // Called for its checks alone: it refuses an unknown id and proves the field is text,
        // which the get on the next line relies on. Pins and grants live in the channel and go
        // with it.
        channelOf(state, body);
        state.channels.erase(body["channel"].get<std::string>());
        return;
    }
    if (kind == "layout") {
        requirePermission(state, op.author, permission::kManageChannels);
        auto layout = textOf(body, "layout", server_limits::kLayoutBytes);
        try {
            // Parsed only to see that it is well formed; the state keeps the text itself. The
            // check must come before the move below, which empties the local string.
            readChannelLayout(layout);
        } catch (const CoreFailure& e) {
            throw Refusal(e.what());
        }
        state.layout = std::move(layout);
        return;
    }
    if (kind == "channelAccess") return applyChannelAccess(state, op, body);
    if (kind == "grant" || kind == "revoke") return applyGrant(state, op, body);
    if (kind == "labelCreate" || kind == "labelUpdate" || kind == "labelDelete")
        return applyLabel(state, op, body);
    if (kind == "labelAssign" || kind == "labelUnassign") return applyLabelAssignment(state, op, body);
    if (kind == "kick" || kind == "ban" || kind == "unban" || kind == "mute" || kind == "unmute")
        return applyModeration(state, op, body);
    if (server_assets::isAssetKind(kind)) return server_assets::apply(state, op, body);
    // A kind this copy does not know is refused and leaves the state as it was, rather than being
    // skipped as if it had been applied.
    throw Refusal("unknown operation: " + kind);
}

}  // namespace

// The scale behind every rank check. Unknown names rank 0, the same as "member".
int roleRank(const std::string& role) {
    if (role == "owner") return 3;
    if (role == "admin") return 2;
    if (role == "moderator") return 1;
    return 0;
}

std::uint32_t defaultRolePermissions(const std::string& role) {
    using namespace permission;
    if (role == "owner") return kAll;
    if (role == "admin") return kAll & ~8u;
    if (role == "moderator") return kKickMembers | kSendMessages | kReadMessages;
    if (role == "member") return kSendMessages | kReadMessages;
    return 0;
}

// Hashes a labelled text and keeps the first 32 hex digits, which is 16 bytes. The line break
// between the parts keeps pairs apart that would otherwise join to the same text, such as "ab" +
// "c" and "a" + "bc". Changing this text would make applyCreate refuse the servers that already
// exist.
std::string serverIdFor(const std::string& creator, const std::string& nonce) {
    const std::string seed = "tarvex-server-id/1\n" + creator + "\n" + nonce;
    return blake2bHex(std::span(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()))
        .substr(0, 32);
}

// Builds the exact bytes that are signed and verified: for server S, inviter A, invitee B and
// count 0 the text is the domain, S, A, B and 0, each on its own line. The signer and applyJoin
// must produce the same bytes, so any change here invalidates invitations already in a log.
std::vector<std::uint8_t> invitationBytes(const std::string& serverId, const std::string& inviter,
                                          const std::string& invitee, std::uint64_t joins) {
    std::string text(kInvitationDomain);
    for (const auto& part : {serverId, inviter, invitee, std::to_string(joins)}) {
        text += '\n';
        text += part;
    }
    return {text.begin(), text.end()};
}

// An outsider also reads as "member", so a rank of 0 does not prove membership; callers that care
// must ask isMember as well.
std::string ServerState::roleOf(const std::string& peerId) const {
    const auto it = members.find(peerId);
    return it == members.end() ? std::string("member") : it->second.role;
}

// An outsider has no permissions at all, unlike a plain member, whose role has a mask. The owner's
// answer does not depend on any stored mask.
std::uint32_t ServerState::permissionsOf(const std::string& peerId) const {
    const auto it = members.find(peerId);
    if (it == members.end()) return 0;
    if (it->second.role == "owner") return permission::kAll;
    const auto mask = rolePermissions.find(it->second.role);
    return mask == rolePermissions.end() ? 0 : mask->second;
}

// The pointers lead into this state's own channels, so the list must not outlive the state or the
// removal of a channel.
std::vector<std::pair<std::string, const ServerChannel*>> ServerState::orderedChannels() const {
    std::vector<std::pair<std::string, const ServerChannel*>> out;
    for (const auto& [id, channel] : channels) out.emplace_back(id, &channel);
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.second->order < b.second->order; });
    return out;
}

namespace {

// Without labels the tier decides: a moderator (1) passes "moderator" but not "admin" (2). With
// labels the tier is ignored: admins and the owner pass, and anyone else, moderators included,
// needs at least one of the labels.
bool passesGate(const ServerState& state, const std::string& peerId, const std::string& tier,
                const std::vector<std::string>& labels) {
    const int rank = roleRank(state.roleOf(peerId));
    if (labels.empty()) return rank >= tierRank(tier);
    if (rank >= 2) return true;
    const auto member = state.members.find(peerId);
    return member != state.members.end() &&
           std::any_of(labels.begin(), labels.end(),
                       [&](const std::string& id) { return member->second.labels.contains(id); });
}

// The end time itself is already outside: a grant until 1000 holds at 999 and not at 1000. Zero
// has no end.
bool holdsGrant(const ServerChannel& channel, const std::string& peerId, std::int64_t nowMs) {
    const auto grant = channel.grants.find(peerId);
    return grant != channel.grants.end() && (grant->second == 0 || grant->second > nowMs);
}

}  // namespace

// A grant stands in for the tier or label gate only. It replaces neither membership nor the role's
// permission to read.
bool ServerState::canView(const std::string& peerId, const ServerChannel& channel, std::int64_t nowMs) const {
    if (!isMember(peerId) || !(permissionsOf(peerId) & permission::kReadMessages)) return false;
    return passesGate(*this, peerId, channel.visibility, channel.visibilityLabels) ||
           holdsGrant(channel, peerId, nowMs);
}

// Posting presupposes viewing, so a channel that is hidden from a peer is closed to their posts
// whatever its posting gate says.
bool ServerState::canPost(const std::string& peerId, const ServerChannel& channel, std::int64_t nowMs) const {
    if (!canView(peerId, channel, nowMs) || !(permissionsOf(peerId) & permission::kSendMessages))
        return false;
    const auto mute = mutes.find(peerId);
    // Tested before the gate and the grant, so neither gets round a mute. A mute that has run out
    // stays in the map but stops counting once nowMs reaches it, so no operation is needed to lift
    // it.
    if (mute != mutes.end() && (mute->second == 0 || mute->second > nowMs)) return false;
    return passesGate(*this, peerId, channel.posting, channel.postingLabels) ||
           holdsGrant(channel, peerId, nowMs);
}

// Returns nullopt when the operation was applied, otherwise the reason for the refusal.
std::optional<std::string> applyOp(ServerState& state, const ServerOp& op) {
    // Rules may change something before a later check fails: applyCreate sets serverId and only
    // then reads the name. Working on a copy means that a refusal, or any other exception, leaves
    // the caller's state untouched.
    ServerState next = state;
    try {
        applyInto(next, op);
    } catch (const Refusal& refusal) {
        return std::string(refusal.what());
    } catch (const CoreFailure& failure) {
        return std::string(failure.what());
    } catch (const json::exception&) {
        return std::string("malformed operation body");
    }
    state = std::move(next);
    return std::nullopt;
}

// The key names are the saved format, and stateFromJson reads them back by the same names. A field
// added to the state has to be added in both, or it is lost when the state is restored.
nlohmann::json stateToJson(const ServerState& s) {
    json members = json::object();
    for (const auto& [id, m] : s.members)
        members[id] = {
            {"role", m.role}, {"nickname", m.nickname}, {"labels", m.labels}, {"twitch", m.twitchUsername}};
    json channels = json::object();
    for (const auto& [id, c] : s.channels) {
        channels[id] = {{"name", c.name},
                        {"category", c.category ? json(*c.category) : json(nullptr)},
                        {"type", c.type},
                        {"visibility", c.visibility},
                        {"posting", c.posting},
                        {"public", c.isPublic},
                        {"slowMode", c.slowModeSecs},
                        {"mediaOnly", c.mediaOnly},
                        {"visibilityLabels", c.visibilityLabels},
                        {"postingLabels", c.postingLabels},
                        {"grants", c.grants},
                        {"pins", c.pins},
                        {"order", c.order}};
    }
    json labels = json::object();
    for (const auto& [id, l] : s.labels)
        labels[id] = {{"name", l.name}, {"color", l.color}, {"access", l.access}};
    json out = {{"serverId", s.serverId},
                {"name", s.name},
                {"owner", s.owner},
                {"deleted", s.deleted},
                {"members", members},
                {"joins", s.joins},
                {"rolePermissions", s.rolePermissions},
                {"settings", s.settings},
                {"channels", channels},
                {"channelsCreated", s.channelsCreated},
                {"layout", s.layout},
                {"labels", labels},
                {"banned", s.banned},
                {"mutes", s.mutes},
                {"avatarHash", s.avatarHash},
                {"avatarAnimated", s.avatarAnimated},
                {"bannerHash", s.bannerHash}};
    // Runs last because it adds its own part to the finished object.
    server_assets::writeJson(s, out);
    return out;
}

// Expects the shape stateToJson writes: a missing key or wrong type throws a json exception, which
// goes to the caller. The exception is a member's "twitch", which falls back to empty text when
// absent.
ServerState stateFromJson(const nlohmann::json& j) {
    ServerState s;
    j.at("serverId").get_to(s.serverId);
    j.at("name").get_to(s.name);
    j.at("owner").get_to(s.owner);
    j.at("deleted").get_to(s.deleted);
    // Members are filled by position, so the values must keep the order in which ServerMember
    // declares its fields. The same goes for labels below.
    for (const auto& [id, m] : j.at("members").items())
        s.members[id] = {m.at("role").get<std::string>(), m.at("nickname").get<std::string>(),
                         m.at("labels").get<std::set<std::string>>(), m.value("twitch", std::string())};
    j.at("joins").get_to(s.joins);
    j.at("rolePermissions").get_to(s.rolePermissions);
    j.at("settings").get_to(s.settings);
    for (const auto& [id, c] : j.at("channels").items()) {
        ServerChannel channel;
        c.at("name").get_to(channel.name);
        // Null stands for no category, so the optional stays unset instead of holding empty text.
        if (!c.at("category").is_null()) channel.category = c.at("category").get<std::string>();
        c.at("type").get_to(channel.type);
        c.at("visibility").get_to(channel.visibility);
        c.at("posting").get_to(channel.posting);
        c.at("public").get_to(channel.isPublic);
        c.at("slowMode").get_to(channel.slowModeSecs);
        c.at("mediaOnly").get_to(channel.mediaOnly);
        c.at("visibilityLabels").get_to(channel.visibilityLabels);
        c.at("postingLabels").get_to(channel.postingLabels);
        c.at("grants").get_to(channel.grants);
        c.at("pins").get_to(channel.pins);
        c.at("order").get_to(channel.order);
        s.channels[id] = std::move(channel);
    }
    j.at("channelsCreated").get_to(s.channelsCreated);
    j.at("layout").get_to(s.layout);
    for (const auto& [id, l] : j.at("labels").items())
        s.labels[id] = {l.at("name").get<std::string>(), l.at("color").get<std::string>(),
                        l.at("access").get<bool>()};
    j.at("banned").get_to(s.banned);
    j.at("mutes").get_to(s.mutes);
    j.at("avatarHash").get_to(s.avatarHash);
    j.at("avatarAnimated").get_to(s.avatarAnimated);
    j.at("bannerHash").get_to(s.bannerHash);
    server_assets::readJson(j, s);
    return s;
}

}  // namespace tarvex::corelib
