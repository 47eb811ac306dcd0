#pragma once
// Reading a server's public channels without being a member ("guest").
//
// A guest follows a server's guest room: the node watches the server's topic without announcing
// itself (as a joiner does) and hands over every member it finds there. The guest asks those
// members for the public channel list and for pages of a public channel's messages; a member
// answers from its own state and store, and only for channels that are public there. A member
// also remembers the guests that asked it and sends them the list again whenever the server's
// set of public channels changes, from which the guest reports each channel that became public
// or stopped being public.
//
// Payload kinds (ephemeral, wire-encoded):
// - "guest.channels-request": List<Text>{server}.
// - "guest.channels": pair<List<Text>{server, name}, pair<List<PublicChannelEntryFfi>,
//   pair<Optional<Bytes> avatar, Optional<Bytes> banner thumbnail>>>.
// - "guest.sync-request": pair<List<Text>{server, channel}, Optional<i64> before>.
// - "guest.sync": pair<List<Text>{server, channel}, pair<bool hasMore,
//   pair<List<GuestSyncMessageFfi>, List<SyncSenderProfileFfi>>>>.
// - "guest.leave": List<Text>{server}.
// A guest takes a list only from a member it met in the room, and a page only from the member it
// asked for that channel.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tarvex/wire/records.h"

namespace tarvex::corelib {

class Dispatcher;
struct PeerPayload;
struct ServerState;

namespace guest_limits {
// Messages in one page, at most.
inline constexpr std::size_t kPageMessages = 50;
// How far back "before" pages reach: the newest this many shown messages of a channel.
inline constexpr std::uint32_t kScanMessages = 5000;
// A server avatar or banner thumbnail larger than this is left out of the list (both must fit
// one payload with the channels).
inline constexpr std::size_t kAvatarBytes = 16 * 1024;
// The banner thumbnail fits this square.
inline constexpr std::uint32_t kBannerThumbSide = 160;
// Members of one guest room asked at once for the list.
inline constexpr std::size_t kAskedAtOnce = 3;
// Members remembered per guest room, and guests remembered per server by a member.
inline constexpr std::size_t kMembersPerRoom = 32;
inline constexpr std::size_t kFollowersPerServer = 64;
}  // namespace guest_limits

class PublicChannels {
  public:
    // Whether a message of a public channel is its sender's own words, as the messaging side
    // checks a message's signature. The guest drops a message the check refuses; until one is
    // installed messages pass as received, signature fields included, for the reader to check.
    using MessageCheck = std::function<bool(const std::string& serverId, const std::string& channelId,
                                            const wire::GuestSyncMessageFfi& message)>;

    static PublicChannels& instance();
    void attachToRouter();
    void setMessageCheck(MessageCheck check);

    // The guest's side.
    void requestChannels(const std::string& serverId);
    void requestSync(const std::string& serverId, const std::string& channelId,
                     std::optional<std::int64_t> before);
    void leaveRoom(const std::string& serverId);
    // The servers whose guest room this user follows; the node watches their topics listen-only.
    std::set<std::string> guestRooms();
    void onRoomsChanged(std::function<void()> handler);
    // The members met in a followed guest room, the latest found first.
    std::vector<std::string> roomMembers(const std::string& serverId);
    // A member the node found in a server's topic.
    void peerFound(const std::string& serverId, const std::string& peerId);

    // The member's side: what a guest is shown of a server state, and a page of a public channel
    // (absent when the channel is not public there).
    static std::vector<wire::PublicChannelEntryFfi> publicChannelsOf(const ServerState& state);
    struct Page {
        std::vector<wire::GuestSyncMessageFfi> messages;  // oldest first
        std::vector<wire::SyncSenderProfileFfi> profiles;
        bool hasMore = false;
    };
    static std::optional<Page> pageOf(const ServerState& state, const std::string& channelId,
                                      std::optional<std::int64_t> before);

  private:
    struct Room {
        std::deque<std::string> members;  // found in the topic, the latest last
        bool listWanted = false;          // the application waits for a list
        std::optional<std::vector<wire::PublicChannelEntryFfi>> channels;  // the last list taken
        std::map<std::string, std::optional<std::int64_t>>
            syncWanted;                                // channel -> before, until a member is found
        std::map<std::string, std::string> syncAsked;  // channel -> member asked
    };

    PublicChannels() = default;
    void roomsChanged();
    static void askForList(const std::string& serverId, const std::vector<std::string>& members);
    static void askForPage(const std::string& serverId, const std::string& channelId,
                           const std::string& member, std::optional<std::int64_t> before);
    void answerListRequest(const PeerPayload& payload);
    void answerSyncRequest(const PeerPayload& payload);
    void takeList(const PeerPayload& payload);
    void takePage(const PeerPayload& payload);
    void forgetFollower(const PeerPayload& payload);
    // A member's server changed: its followers get the list again when the public set moved.
    void serverChanged(const std::string& serverId);
    std::optional<ServerState> ownMemberState(const std::string& serverId);

    std::mutex _mutex;
    std::map<std::string, Room> _rooms;                                         // the guest's, by server
    std::map<std::string, std::deque<std::string>> _followers;                  // the member's, by server
    std::map<std::string, std::vector<wire::PublicChannelEntryFfi>> _lastSent;  // by server
    std::function<void()> _roomsChanged;
    MessageCheck _check;
};

void registerPublicChannelOperations(Dispatcher& dispatcher);

}  // namespace tarvex::corelib
