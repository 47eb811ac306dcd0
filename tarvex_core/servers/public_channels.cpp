/*
 * Shows a server's public channels to people who are not members, by asking members for them, and
 * answers such requests from this device's own copy. As a guest, requestChannels and requestSync
 * open a room, peerFound adds members to it and sends what was waiting, and takeList and takePage
 * turn the answers into events. As a member, the answer methods serve lists and pages, and
 * serverChanged pushes a new list to the guests who asked before. _mutex guards the rooms,
 * followers and last sent lists; sending, publishing and calling handlers happen after it is
 * released.
 */
#include "servers/public_channels.h"

#include <algorithm>
#include <utility>

#include "core_failure.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "identity/peer_id.h"
#include "media_library/image_codec.h"
#include "node/node_config.h"
#include "servers/server_service.h"
#include "store/store_registry.h"
#include "tarvex/wire/wire_codec.h"
#include "transport/peer_transport.h"

namespace tarvex::corelib {

namespace ops = wire::ops;
namespace ev = wire::network_event;
using namespace guest_limits;

namespace {

constexpr const char* kChannelsRequest = "guest.channels-request";
// Goes out both as the answer to a request and unasked when the public set changes. The receiver
// tells the two apart by the room's listWanted.
constexpr const char* kChannels = "guest.channels";
constexpr const char* kSyncRequest = "guest.sync-request";
constexpr const char* kSync = "guest.sync";
constexpr const char* kLeave = "guest.leave";

// Room for the header and the envelope's own fields within one payload.
constexpr std::size_t kPageBudget = node::kMaxPayloadBytes - 2048;

using Header = wire::List<std::string>;
using Images = std::pair<std::optional<wire::Bytes>, std::optional<wire::Bytes>>;  // avatar, banner thumbnail
using ListBody = std::pair<Header, std::pair<wire::List<wire::PublicChannelEntryFfi>, Images>>;
using SyncRequestBody = std::pair<Header, std::optional<std::int64_t>>;
using PageBody = std::pair<Header, std::pair<bool, std::pair<wire::List<wire::GuestSyncMessageFfi>,
                                                             wire::List<wire::SyncSenderProfileFfi>>>>;

void require(bool ok, const std::string& what) {
    if (!ok) throw CoreFailure(what);
}

void requireServerId(const std::string& serverId) {
    require(!serverId.empty() && serverId.size() <= server_limits::kIdBytes, "not a server id: " + serverId);
}

// The texts of a header, exactly `count` of them; CoreFailure otherwise.
std::vector<std::string> headerOf(const Header& header, std::size_t count) {
    require(header.size() == count, "the guest payload is malformed");
    return {header.begin(), header.end()};
}

// The size is checked before decoding, and a WireError becomes a CoreFailure, so the handlers
// below fail with one kind of error whatever is wrong with a payload.
template <typename T>
T decoded(const PeerPayload& payload) {
    require(payload.body.size() <= node::kMaxPayloadBytes, "the guest payload is too large");
    try {
        return wire::fromBytes<T>(payload.body);
    } catch (const wire::WireError&) {
        throw CoreFailure("the guest payload is malformed");
    }
}

void send(const std::string& peerId, const char* kind, std::vector<std::uint8_t> body) {
    PeerRouter::instance().sendEphemeral(peerId, kind, std::move(body));
}

// Keeps `peer` in a bounded list, the latest last.
void remember(std::deque<std::string>& list, const std::string& peer, std::size_t bound) {
    // Erasing first keeps a peer from being listed twice and moves it to the end. With a bound of
    // 3, a,b,c and then a gives b,c,a; a further d pushes out b.
    std::erase(list, peer);
    list.push_back(peer);
    while (list.size() > bound) list.pop_front();
}

// Builds the form of a stored message that leaves this device. `reactions` holds those of the
// whole scan and is filtered here by message id, so a message without an id gets none.
wire::GuestSyncMessageFfi guestMessageOf(const wire::StoredChannelMessage& m,
                                         const std::vector<wire::StoredReaction>& reactions,
                                         MessageStore& store) {
    wire::GuestSyncMessageFfi out{};
    out.senderId = m.senderId;
    out.text = m.text;
    out.timestamp = m.timestamp;
    out.messageId = m.messageId;
    // Signature and key travel with the text so that the reader can check the message without
    // relying on the member who passed it on.
    out.signature = m.signature;
    out.publicKey = m.publicKey;
    out.editedAt = m.editedAt;
    out.replyToMid = m.replyToMid;
    out.hiddenAt = m.hiddenAt;
    std::vector<wire::GuestReactionFfi> own;
    for (const auto& r : reactions)
        if (m.messageId && r.messageId == *m.messageId) own.push_back({r.emoji, r.peerId, r.createdAt});
    out.reactions = wire::List<wire::GuestReactionFfi>(std::move(own));
    if (m.fileId) {
        if (const auto file = store.fileMetadata(*m.fileId)) {
            // Where the file lies on the member's disk is the member's own business.
            out.fileMeta = wire::GuestFileMetaFfi{file->fileId,   file->fileName,  file->extension,
                                                  file->mimeType, file->sizeBytes, file->isImage,
                                                  file->width,    file->height,    std::nullopt};
        } else {
            // The message's signature covers the file id, which must travel even when this
            // member holds no record of the file (a message taken from history).
            out.fileMeta = wire::GuestFileMetaFfi{*m.fileId, "",           "",           "",          0,
                                                  false,     std::nullopt, std::nullopt, std::nullopt};
        }
    }
    out.linkPreview = m.linkPreview;
    return out;
}

// The server's avatar and a small still of its banner, each left out when over `bound` bytes.
Images imagesOf(const ServerState& state, std::size_t bound) {
    auto& log = *ServerService::instance().log();
    Images out;
    // The avatar goes out as stored or not at all; only the banner is scaled down.
    if (auto avatar = log.asset(state.avatarHash); avatar && avatar->size() <= bound)
        out.first = wire::Bytes(std::move(*avatar));
    if (const auto banner = log.asset(state.bannerHash)) {
        // A banner that fails to decode or encode costs the thumbnail alone, and the list still
        // goes out.
        try {
            ImageLimits limits;
            limits.maxInputBytes = server_limits::kImageBytes;
            limits.fitSide = kBannerThumbSide;
            auto image = decodeImage(*banner, limits);
            // Keeps the first frame, so an animated banner becomes a still.
            image.frames.resize(1);
            if (auto thumb = encodeImage(image); thumb.size() <= bound)
                out.second = wire::Bytes(std::move(thumb));
        } catch (const CoreFailure& e) {
            logs::guest.write(std::string("no banner thumbnail: ") + e.what());
        }
    }
    return out;
}

// A list payload that fits one envelope: without the images when they make it too large, and
// with the channels cut short when even they alone do not fit (logged).
std::vector<std::uint8_t> listBody(const ServerState& state,
                                   std::vector<wire::PublicChannelEntryFfi> channels, Images images) {
    // Captures by reference, so each call encodes the images and channels as they are at that
    // moment. The steps below shrink those and call it again.
    const auto encode = [&] {
        return wire::toBytes(ListBody{Header(std::vector<std::string>{state.serverId, state.name}),
                                      {wire::List<wire::PublicChannelEntryFfi>(channels), images}});
    };
    auto body = encode();
    if (body.size() <= kPageBudget) return body;
    images = {};
    body = encode();
    if (body.size() <= kPageBudget) return body;
    // Kept for the log line. The first cut scales with the excess: 400 channels that encode to
    // twice the budget drop to 200 at once. Entries differ in length, so the loop then measures
    // again and removes from the end, which keeps the first channels in display order.
    const auto all = channels.size();
    // Near the size that fits at once, then one at a time.
    channels.resize(channels.size() * kPageBudget / body.size());
    while ((body = encode()).size() > kPageBudget && !channels.empty()) channels.pop_back();
    logs::guest.write("the public channel list of " + state.serverId + " was cut from " +
                      std::to_string(all) + " to " + std::to_string(channels.size()) +
                      " channels to fit one payload");
    return body;
}

}  // namespace

PublicChannels& PublicChannels::instance() {
    static PublicChannels channels;
    return channels;
}

// Without a check set, takePage filters messages by the sender's id alone. Set it before pages can
// arrive.
void PublicChannels::setMessageCheck(MessageCheck check) {
    std::lock_guard lock(_mutex);
    _check = std::move(check);
}

// --- What a guest is shown. ---

std::vector<wire::PublicChannelEntryFfi> PublicChannels::publicChannelsOf(const ServerState& state) {
    // Keeps the display order, which counts beyond display: serverChanged compares whole lists, so
    // a changed name, category or position makes them differ.
    std::vector<wire::PublicChannelEntryFfi> out;
    for (const auto& [id, channel] : state.orderedChannels())
        if (channel->isPublic) out.push_back({id, channel->name, channel->category});
    return out;
}

std::optional<PublicChannels::Page> PublicChannels::pageOf(const ServerState& state,
                                                           const std::string& channelId,
                                                           std::optional<std::int64_t> before) {
    // An unknown channel and one that is not public give the same empty result, so the caller
    // cannot tell a guest which it was.
    const auto it = state.channels.find(channelId);
    if (it == state.channels.end() || !it->second.isPublic) return std::nullopt;
    auto store = StoreRegistry::instance().messages();
    // `before` is applied to what was loaded and is not passed to the store, so all pages of a
    // channel come out of this one window. The loop below takes the list to run from oldest to
    // newest.
    auto shown = store->loadChannelMessages(state.serverId, channelId, kScanMessages);
    // The bound is exclusive, so a reader can pass the timestamp of the oldest message it has
    // without getting that one again: with 500, messages at 400 stay and those at 500 and 600 go.
    if (before) std::erase_if(shown, [&](const auto& m) { return m.timestamp >= *before; });
    std::vector<std::string> ids;
    for (const auto& m : shown)
        if (m.messageId) ids.push_back(*m.messageId);
    // Loaded once for all ids, in place of a query for each message.
    const auto reactions = store->loadReactions(ids);

    // The newest messages that fit one payload, each sender's profile with its first message.
    Page page;
    std::set<std::string> senders;
    // Starts at the same 64 that the single-message test below adds. A message that passes that
    // test therefore fits an empty page, and the size check cannot end a page before its first
    // message.
    std::size_t size = 64;
    // Counts the messages dealt with, including those passed over, because `continue` still runs
    // the loop's increments. The message at which the size check breaks off is not counted.
    std::size_t taken = 0;
    for (auto m = shown.rbegin(); m != shown.rend() && taken < kPageMessages; ++m, ++taken) {
        auto message = guestMessageOf(*m, reactions, *store);
        std::optional<wire::SyncSenderProfileFfi> profile;
        // A sender is marked as covered further down, once its message is really on the page. If
        // that message is passed over, the sender's next one brings the profile.
        if (!senders.contains(m->senderId.str())) {
            const auto stored = store->profileLight(m->senderId);
            std::optional<std::string> name;
            if (stored && !stored->displayName.empty()) name = stored->displayName;
            // Avatars stay out: one would take most of a page. The reader asks for them apart.
            profile = wire::SyncSenderProfileFfi{m->senderId, name, std::nullopt};
        }
        const auto profileBytes = profile ? wire::toBytes(*profile).size() : 0;
        auto more = wire::toBytes(message).size() + profileBytes;
        if (64 + more > kPageBudget) {
            // Too large for any page with its reactions and preview: without them, else passed
            // over, so that one message never hides the rest of the channel.
            message.reactions = wire::List<wire::GuestReactionFfi>();
            message.linkPreview = std::nullopt;
            more = wire::toBytes(message).size() + profileBytes;
            if (64 + more > kPageBudget) continue;
        }
        // Stops here even if an older, smaller message would still fit. Going on would leave a gap
        // that the next request, which starts before the oldest message shown, could not fill.
        if (size + more > kPageBudget) break;
        size += more;
        if (profile) {
            senders.insert(m->senderId);
            page.profiles.push_back(std::move(*profile));
        }
        page.messages.push_back(std::move(message));
    }
    // With 10 messages of which the fourth no longer fits, taken is 3 and there is more. With 3
    // messages of which one was passed over, taken is 3 and there is not, so the reader does not
    // ask again for something no page can carry.
    page.hasMore = taken < shown.size();
    // Collected from the newest back, handed over oldest first.
    std::reverse(page.messages.begin(), page.messages.end());
    return page;
}

// Decides which side this device is on. Without a result, the request methods take the guest's
// path, the answer methods stay silent, and serverChanged treats the public set as empty.
std::optional<ServerState> PublicChannels::ownMemberState(const std::string& serverId) {
    auto& servers = ServerService::instance();
    auto state = servers.log()->state(serverId);
    if (!state || state->deleted || !state->isMember(servers.ownPeerId())) return std::nullopt;
    return state;
}

// --- The guest's side. ---

std::set<std::string> PublicChannels::guestRooms() {
    std::lock_guard lock(_mutex);
    std::set<std::string> out;
    for (const auto& [serverId, room] : _rooms) out.insert(serverId);
    return out;
}

std::vector<std::string> PublicChannels::roomMembers(const std::string& serverId) {
    std::lock_guard lock(_mutex);
    const auto it = _rooms.find(serverId);
    if (it == _rooms.end()) return {};
    // The deque keeps the latest found last, so reading it backwards puts the likeliest reachable
    // member first.
    return {it->second.members.rbegin(), it->second.members.rend()};
}

void PublicChannels::onRoomsChanged(std::function<void()> handler) {
    std::lock_guard lock(_mutex);
    _roomsChanged = std::move(handler);
}

void PublicChannels::roomsChanged() {
    std::function<void()> handler;
    {
        std::lock_guard lock(_mutex);
        // Copied and then called without the lock, so the handler may call guestRooms() or
        // roomMembers(), which take it.
        handler = _roomsChanged;
    }
    if (handler) handler();
}

void PublicChannels::askForList(const std::string& serverId, const std::vector<std::string>& members) {
    const auto body = wire::toBytes(Header(std::vector<std::string>{serverId}));
    for (const auto& member : members) send(member, kChannelsRequest, body);
}

void PublicChannels::askForPage(const std::string& serverId, const std::string& channelId,
                                const std::string& member, std::optional<std::int64_t> before) {
    send(member, kSyncRequest,
         wire::toBytes(SyncRequestBody{Header(std::vector<std::string>{serverId, channelId}), before}));
}

void PublicChannels::requestChannels(const std::string& serverId) {
    requireServerId(serverId);
    // A member reads its own copy.
    if (const auto state = ownMemberState(serverId)) {
        // Nothing is sent here, so the images may have their full stored size and not the smaller
        // bound used for guests.
        const auto images = imagesOf(*state, server_limits::kImageBytes);
        publishEvent(ev::publicChannelListReceived(
            serverId, state->name, wire::List<wire::PublicChannelEntryFfi>(publicChannelsOf(*state)),
            images.first, images.second));
        return;
    }
    bool joined = false;
    std::vector<std::string> ask;
    {
        std::lock_guard lock(_mutex);
        // Must come before the next line, whose operator[] creates the room.
        joined = !_rooms.contains(serverId);
        auto& room = _rooms[serverId];
        // Set even when no member is known yet: peerFound asks each new member for the list, and
        // the first one to arrive is published in full. Lists that follow are only compared with
        // the one held.
        room.listWanted = true;
        // The latest found are the likeliest still online.
        for (auto m = room.members.rbegin(); m != room.members.rend() && ask.size() < kAskedAtOnce; ++m)
            ask.push_back(*m);
    }
    // Announces a new room, also when there is nobody to ask yet. A repeated request for the same
    // room does not announce it again.
    if (joined) roomsChanged();
    askForList(serverId, ask);
}

void PublicChannels::requestSync(const std::string& serverId, const std::string& channelId,
                                 std::optional<std::int64_t> before) {
    requireServerId(serverId);
    require(!channelId.empty() && channelId.size() <= server_limits::kIdBytes,
            "not a channel id: " + channelId);
    if (const auto state = ownMemberState(serverId)) {
        const auto page = pageOf(*state, channelId, before);
        // The user's own request gets an error for a channel that is not public, whereas a guest's
        // request gets silence.
        require(page.has_value(), "not a public channel: " + channelId);
        publishEvent(ev::publicChannelSyncReceived(
            serverId, channelId, wire::List<wire::GuestSyncMessageFfi>(page->messages), page->hasMore,
            wire::List<wire::SyncSenderProfileFfi>(page->profiles)));
        return;
    }
    bool joined = false;
    std::optional<std::string> member;
    {
        std::lock_guard lock(_mutex);
        joined = !_rooms.contains(serverId);
        auto& room = _rooms[serverId];
        if (room.members.empty()) {
            // Waits for the first member that peerFound brings. Asking again for the same channel
            // meanwhile replaces the earlier position, so one page per channel is pending.
            room.syncWanted[channelId] = before;
        } else {
            // The latest found, unless that one was asked for this channel and never answered.
            const auto unanswered = room.syncAsked.find(channelId);
            // A syncAsked entry still present means no answer was accepted. With members a,b,c and
            // c silent, the next request goes to b; if b is silent too, the one after goes to c
            // again. A sole member is simply asked again.
            member = room.members.back();
            if (unanswered != room.syncAsked.end() && unanswered->second == *member &&
                room.members.size() > 1)
                member = room.members[room.members.size() - 2];
            // Written before the request goes out, because takePage accepts a page only from the
            // member named here. A late answer from the one asked earlier is refused from now on.
            room.syncAsked[channelId] = *member;
        }
    }
    if (joined) roomsChanged();
    if (member) askForPage(serverId, channelId, *member, before);
}

void PublicChannels::leaveRoom(const std::string& serverId) {
    std::deque<std::string> members;
    {
        std::lock_guard lock(_mutex);
        const auto it = _rooms.find(serverId);
        if (it == _rooms.end()) return;
        // Moved out before the erase destroys the room, since the farewells are sent after the
        // lock is released.
        members = std::move(it->second.members);
        _rooms.erase(it);
    }
    // The room is gone by now, so answers still on their way find nothing: takeList ignores them
    // and takePage refuses them.
    roomsChanged();
    const auto body = wire::toBytes(Header(std::vector<std::string>{serverId}));
    for (const auto& member : members) send(member, kLeave, body);
}

void PublicChannels::peerFound(const std::string& serverId, const std::string& peerId) {
    std::map<std::string, std::optional<std::int64_t>> pages;
    {
        std::lock_guard lock(_mutex);
        const auto it = _rooms.find(serverId);
        // A find for a server the user does not follow, or has left in the meantime, has no
        // effect.
        if (it == _rooms.end()) return;
        auto& room = it->second;
        remember(room.members, peerId, kMembersPerRoom);
        // Takes the waiting pages out so that one member gets them and the next one found does not
        // repeat them. The clear() is needed because a moved-from map has no guaranteed content.
        pages = std::move(room.syncWanted);
        room.syncWanted.clear();
        // Recorded under the same lock and before sending, or takePage would refuse even a quick
        // answer.
        for (const auto& [channelId, before] : pages) room.syncAsked[channelId] = peerId;
    }
    // Every member found hears of this guest, so each of them reports changes of the public set.
    askForList(serverId, {peerId});
    for (const auto& [channelId, before] : pages) askForPage(serverId, channelId, peerId, before);
}

// Handles two cases with one payload: a list the user asked for, published whole, and a later one,
// published as single changes against the list held before.
void PublicChannels::takeList(const PeerPayload& p) {
    const auto body = decoded<ListBody>(p);
    const auto header = headerOf(body.first, 2);
    const auto& serverId = header[0];
    std::vector<wire::PublicChannelEntryFfi> channels(body.second.first.begin(), body.second.first.end());
    bool wanted = false;
    std::optional<std::vector<wire::PublicChannelEntryFfi>> before;
    {
        std::lock_guard lock(_mutex);
        const auto it = _rooms.find(serverId);
        if (it == _rooms.end()) return;  // not followed (any more)
        auto& room = it->second;
        // Lists come in unasked as well, so there is no request to match them to. Having been
        // found as a member of this room is the condition instead.
        require(std::find(room.members.begin(), room.members.end(), p.peerId) != room.members.end(),
                "a public channel list from a peer not met in the guest room");
        // Reading and clearing under one lock makes a single answer count as the requested one
        // when several members reply.
        wanted = room.listWanted;
        room.listWanted = false;
        // Stores the new list in either case and hands back the previous one, which is empty if
        // this is the room's first.
        before = std::exchange(room.channels, channels);
    }
    if (wanted) {
        // A copy, since the decoded body is const. An image over the bound is dropped while the
        // rest of the list is still used.
        auto [avatar, thumb] = body.second.second;
        if (avatar && avatar->size() > kAvatarBytes) avatar.reset();
        if (thumb && thumb->size() > kAvatarBytes) thumb.reset();
        publishEvent(ev::publicChannelListReceived(
            serverId, header[1], wire::List<wire::PublicChannelEntryFfi>(std::move(channels)), avatar,
            thumb));
        return;
    }
    // Happens when requestSync opened the room: peerFound asked for the list, but the user did
    // not. It becomes the base for later comparisons.
    if (!before) return;
    // Channels are matched by id alone. From a,b to b,c this publishes c as public and a as no
    // longer public, and says nothing about b.
    const auto has = [](const std::vector<wire::PublicChannelEntryFfi>& list, const std::string& id) {
        return std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.channelId == id; }) !=
               list.end();
    };
    for (const auto& c : channels)
        if (!has(*before, c.channelId))
            publishEvent(
                ev::publicChannelConfigChanged(serverId, c.channelId, true, c.channelName, c.category));
    for (const auto& c : *before)
        if (!has(channels, c.channelId))
            publishEvent(
                ev::publicChannelConfigChanged(serverId, c.channelId, false, c.channelName, c.category));
}

// Accepts a page only as the answer to a question this device asked that very member, then filters
// it message by message before publishing it.
void PublicChannels::takePage(const PeerPayload& p) {
    const auto body = decoded<PageBody>(p);
    const auto header = headerOf(body.first, 2);
    const auto& serverId = header[0];
    const auto& channelId = header[1];
    MessageCheck check;
    {
        std::lock_guard lock(_mutex);
        const auto room = _rooms.find(serverId);
        require(room != _rooms.end(), "a public channel page for a server not followed");
        const auto asked = room->second.syncAsked.find(channelId);
        require(asked != room->second.syncAsked.end() && asked->second == p.peerId,
                "a public channel page nobody asked this member for");
        // One question allows one answer: a second page from the same member is refused until the
        // channel is asked for again. It also marks the member as having answered, which
        // requestSync looks at when choosing whom to ask.
        room->second.syncAsked.erase(asked);
        // Copied so that the checks below run without holding the lock.
        check = _check;
    }
    const auto& [hasMore, lists] = body.second;
    // pageOf stops at the same count, so a longer page does not come from it. It is refused before
    // any message is checked.
    require(lists.first.size() <= kPageMessages, "the public channel page is too long");
    std::vector<wire::GuestSyncMessageFfi> messages;
    std::set<std::string> senders;
    // A message that fails is left out by itself and the rest of the page is still shown.
    for (const auto& m : lists.first) {
        // A sender that is no peer id could never have signed anything.
        if (!publicKeyFromPeerId(m.senderId) || (check && !check(serverId, channelId, m))) continue;
        senders.insert(m.senderId);
        messages.push_back(m);
    }
    std::vector<wire::SyncSenderProfileFfi> profiles;
    // erase() gives 1 the first time a sender is met and 0 after that. So each sender of an
    // accepted message gets at most one profile, the first in the page, and profiles of anyone
    // else are dropped.
    for (const auto& profile : lists.second)
        if (senders.erase(profile.peerId)) profiles.push_back(profile);
    publishEvent(ev::publicChannelSyncReceived(
        serverId, channelId, wire::List<wire::GuestSyncMessageFfi>(std::move(messages)), hasMore,
        wire::List<wire::SyncSenderProfileFfi>(std::move(profiles))));
}

// --- The member's side. ---

void PublicChannels::answerListRequest(const PeerPayload& p) {
    const auto serverId = headerOf(decoded<Header>(p), 1)[0];
    const auto state = ownMemberState(serverId);
    // A device that is not a member, or holds the server as deleted, does not answer and does not
    // record the guest.
    if (!state) return;
    const auto channels = publicChannelsOf(*state);
    {
        std::lock_guard lock(_mutex);
        // Whoever asks for the list is told of later changes too. The list is bounded, and the
        // guest whose last request lies furthest back falls out first; asking again moves it to
        // the end.
        remember(_followers[serverId], p.peerId, kFollowersPerServer);
        _lastSent[serverId] = channels;
    }
    // Uses the bound that takeList applies on arrival, so the reader does not discard an image
    // that was sent.
    send(p.peerId, kChannels, listBody(*state, channels, imagesOf(*state, kAvatarBytes)));
}

void PublicChannels::answerSyncRequest(const PeerPayload& p) {
    const auto body = decoded<SyncRequestBody>(p);
    const auto header = headerOf(body.first, 2);
    const auto state = ownMemberState(header[0]);
    if (!state) return;
    // A channel that is not public here gets no answer at all.
    const auto page = pageOf(*state, header[1], body.second);
    if (!page) return;
    // The header is sent back as it came, because takePage finds the room and the open question by
    // its server and channel ids.
    send(p.peerId, kSync,
         wire::toBytes(PageBody{body.first,
                                {page->hasMore,
                                 {wire::List<wire::GuestSyncMessageFfi>(page->messages),
                                  wire::List<wire::SyncSenderProfileFfi>(page->profiles)}}}));
}

void PublicChannels::forgetFollower(const PeerPayload& p) {
    const auto serverId = headerOf(decoded<Header>(p), 1)[0];
    std::lock_guard lock(_mutex);
    // Removes the sender itself and nobody else; leaving without having followed changes nothing.
    if (const auto it = _followers.find(serverId); it != _followers.end()) std::erase(it->second, p.peerId);
}

// Runs after any event that may change the public set and sends the full list to every follower if
// it differs from the last one sent.
void PublicChannels::serverChanged(const std::string& serverId) {
    std::deque<std::string> followers;
    {
        std::lock_guard lock(_mutex);
        const auto it = _followers.find(serverId);
        // Without followers it ends here, before the server's state is read.
        if (it == _followers.end() || it->second.empty()) return;
        // Copied, because the state is read and the payload built without the lock. It also
        // outlives the erase below, so the last message still finds its receivers.
        followers = it->second;
    }
    const auto state = ownMemberState(serverId);
    const auto channels = state ? publicChannelsOf(*state) : std::vector<wire::PublicChannelEntryFfi>{};
    {
        std::lock_guard lock(_mutex);
        auto& last = _lastSent[serverId];
        // Many events leave the public set as it was, such as a new channel that is not public;
        // those end here without sending.
        if (last == channels) return;
        last = channels;
        // A server this user left or that was deleted: its guests hear of it one last time.
        if (!state) _followers.erase(serverId);
    }
    // Stands in for a server without a usable state: listBody needs just the id and name from it,
    // and the name stays empty. A guest holding a list takes the empty one as every channel in it
    // no longer being public.
    ServerState gone;
    gone.serverId = serverId;
    // Built once for all followers and without images, which the guests' comparison does not use.
    const auto body = listBody(state ? *state : gone, channels, {});
    for (const auto& guest : followers) send(guest, kChannels, body);
}

void PublicChannels::attachToRouter() {
    auto& router = PeerRouter::instance();
    // The handlers capture this, so the object must outlive the router's use of them; instance()
    // returns a static that lasts until the process ends.
    router.onInbound(kChannelsRequest, [this](const PeerPayload& p) { answerListRequest(p); });
    router.onInbound(kSyncRequest, [this](const PeerPayload& p) { answerSyncRequest(p); });
    router.onInbound(kChannels, [this](const PeerPayload& p) { takeList(p); });
    router.onInbound(kSync, [this](const PeerPayload& p) { takePage(p); });
    router.onInbound(kLeave, [this](const PeerPayload& p) { forgetFollower(p); });
    // Whatever may move a channel in or out of the public set.
    EventHub::instance().observe([this](const wire::NetworkEventRef& event) {
        // Other events leave this empty and are passed over. An event kind that can change the
        // public set has to be added here, or followers hear of the change only with the next
        // listed event.
        std::optional<std::string> serverId;
        if (const auto* e = dynamic_cast<const wire::NetworkEvent_ServerUpdated*>(event.get()))
            serverId = e->serverId;
        if (const auto* e = dynamic_cast<const wire::NetworkEvent_ChannelAdded*>(event.get()))
            serverId = e->serverId;
        if (const auto* e = dynamic_cast<const wire::NetworkEvent_ChannelRemoved*>(event.get()))
            serverId = e->serverId;
        if (const auto* e = dynamic_cast<const wire::NetworkEvent_ChannelRenamed*>(event.get()))
            serverId = e->serverId;
        if (const auto* e = dynamic_cast<const wire::NetworkEvent_ServerDeleted*>(event.get()))
            serverId = e->serverId;
        if (!serverId) return;
        // Keeps a failure to tell guests from reaching whoever published the event, which has
        // nothing to do with guests.
        try {
            serverChanged(*serverId);
        } catch (const std::exception& e) {
            logs::guest.write(std::string("telling guests of a change failed: ") + e.what());
        }
    });
}

void registerPublicChannelOperations(Dispatcher& dispatcher) {
    auto& channels = PublicChannels::instance();
    // Connects the payload handlers and the event observer before the operations are served, so a
    // request made through them finds its answers already routed.
    channels.attachToRouter();
    dispatcher.serve<ops::RequestPublicChannels>([&channels](const ops::RequestPublicChannels::Args& a) {
        channels.requestChannels(a.serverId);
        // The reply only says that the request was taken. The channels themselves arrive as an
        // event, for a member before this returns and for a guest once some member answers.
        return wire::Unit{};
    });
    dispatcher.serve<ops::RequestPublicChannelSync>(
        [&channels](const ops::RequestPublicChannelSync::Args& a) {
            // Pages likewise come back as events. A bad id throws out of this call before anything
            // is sent.
            channels.requestSync(a.serverId, a.channelId, a.before);
            return wire::Unit{};
        });
    dispatcher.serve<ops::LeaveGuestRoom>([&channels](const ops::LeaveGuestRoom::Args& a) {
        channels.leaveRoom(a.serverId);
        return wire::Unit{};
    });
}

}  // namespace tarvex::corelib
