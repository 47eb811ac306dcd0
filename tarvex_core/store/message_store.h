#pragma once
// "messages.db": direct and channel messages with their edits and reactions, and the profiles,
// friends and blocked peers the node learns. One connection, used under one mutex, so calls from
// the core's worker threads run one after the other; batches of writes share a transaction.
//
// Reads order every conversation in its one order (tarvex/message_order.h): time, then message id,
// then (for rows without a message id) row id, so members holding the same messages read, page and
// count them alike whatever order they were stored in.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "identity/secret_bytes.h"
#include "log_sync.h"
#include "sqlite_database.h"
#include "tarvex/wire/records.h"

namespace tarvex::corelib {

// A new version of a message's text, as its author signed it.
struct MessageEditInput {
    std::string messageId;
    std::string newText;
    std::int64_t editedAt = 0;
    std::optional<std::string> signature;
    std::optional<std::string> publicKey;
};

class MessageStore {
  public:
    static constexpr const char* kFileName = "messages.db";

    // The store as it lies on disk: encrypted under `key` (a key derived from the identity) with
    // the sealed VFS. A database still in the clear is sealed first, into a new file that then
    // replaces it; until that rename the clear file stays as it was, so an interrupted sealing
    // loses nothing and runs again at the next open.
    MessageStore(const std::filesystem::path& file, const SecretBytes& key);
    // A store in the clear: for reading a database written before the store was encrypted (while
    // sealing it), and for tests and benchmarks.
    explicit MessageStore(const std::filesystem::path& file);

    ~MessageStore();
    MessageStore(const MessageStore&) = delete;
    MessageStore& operator=(const MessageStore&) = delete;

    const std::filesystem::path& file() const { return _file; }

    // --- Writing, for the node's network work (and tests). ---

    // When a write reaches the disk for good. `now`: the commit is synced before the call returns.
    // `deferred`: the write is visible at once, but shares one commit with the deferred writes
    // around it, made and synced by the next `syncDeferred` (or made by the next other write, or
    // once 256 wait): for a write that something else waits for before it counts (the sender's
    // report, the acknowledgement of a delivery), so that neither a commit nor a sync of its own
    // stands between the message and the user. A crash before that commit loses it: nothing
    // counted it yet.
    enum class Sync { now, deferred };

    // Stores the messages in one transaction; `id` of each input is ignored. A message whose
    // message id is already stored in the same conversation is skipped, so a message delivered
    // twice is kept once. Returns the new ids, 0 for each skipped message.
    std::vector<std::int64_t> insertDirectMessages(std::span<const wire::StoredMessage> messages,
                                                   Sync sync = Sync::now);
    std::vector<std::int64_t> insertChannelMessages(std::span<const wire::StoredChannelMessage> messages,
                                                    Sync sync = Sync::now);
    // Syncs what deferred writes committed since the last sync (nothing when none did); throws
    // CoreFailure when the disk refuses.
    void syncDeferred();

    // Replaces a message's text and keeps the replaced version in its edit history. False when the
    // conversation holds no such message, or the edit is not newer than the last one applied
    // (edits delivered late or twice must not rewrite history).
    bool editDirectMessage(std::string_view peerId, const MessageEditInput& edit);
    bool editChannelMessage(std::string_view serverId, std::string_view channelId,
                            const MessageEditInput& edit);

    // Marks a message deleted at `hiddenAt`; the archive still lists it, history and search do not.
    bool hideDirectMessage(std::string_view peerId, std::string_view messageId, std::int64_t hiddenAt);
    bool hideChannelMessage(std::string_view serverId, std::string_view channelId, std::string_view messageId,
                            std::int64_t hiddenAt);

    // Sets (or, with none, removes) the link preview of a message that is not deleted; false
    // when the conversation holds no such message.
    bool setDirectLinkPreview(std::string_view peerId, std::string_view messageId,
                              const std::optional<wire::LinkPreviewRef>& preview);
    bool setChannelLinkPreview(std::string_view serverId, std::string_view channelId,
                               std::string_view messageId,
                               const std::optional<wire::LinkPreviewRef>& preview);

    // A peer reacts at most once with the same emoji on a message.
    void addReaction(const wire::StoredReaction& reaction);
    void removeReaction(std::string_view messageId, std::string_view emoji, std::string_view peerId);

    void saveProfile(const wire::UserProfile& profile);
    void saveFriend(const wire::FriendFfi& entry);
    void removeFriend(std::string_view peerId);

    void blockPeer(std::string_view peerId, std::int64_t blockedAt);
    void unblockPeer(std::string_view peerId);

    // Stores or replaces the record of a file a message carries; `contentId` is its vault content
    // id when it was stored in a server's vault.
    void saveFile(const wire::StoredFileInfo& file,
                  const std::optional<std::string>& contentId = std::nullopt);

    // Records the vault content id under which the file was stored. False for an unknown file.
    bool setContentId(std::string_view fileId, std::string_view contentId);
    // Records that the file's bytes are complete at `diskPath`. False for an unknown file.
    bool markFileComplete(std::string_view fileId, std::string_view diskPath, std::int64_t completedAt);
    // The SHA-256 (hex) that the file's post announced; kept apart from the record, which a save
    // replaces, so the caller sets it again after saving.
    void setAnnouncedSha256(std::string_view fileId, std::string_view sha256);
    std::optional<std::string> announcedSha256(std::string_view fileId);
    // Whether a file record holds its bytes at this path.
    bool hasFileAtPath(std::string_view diskPath);
    // Clears the path and completion of complete files whose bytes are gone; returns how many.
    std::uint32_t resetStaleFiles();

    // --- Reading, as the storage operations answer. ---

    // The newest `limit` shown (not deleted) messages, oldest first.
    std::vector<wire::StoredMessage> loadMessages(std::string_view peerId, std::uint32_t limit);
    // The shown messages placed after a point (a time and a message id, the point excluded),
    // oldest first, and how many there are after it in all; for handing a history on in pages.
    std::vector<wire::StoredMessage> loadDmMessagesAfter(std::string_view peerId, std::int64_t afterTs,
                                                         std::string_view afterId, std::uint32_t limit);
    std::uint32_t countDmMessagesAfter(std::string_view peerId, std::int64_t afterTs,
                                       std::string_view afterId);
    std::vector<wire::StoredChannelMessage> loadChannelMessagesAfter(std::string_view serverId,
                                                                     std::string_view channelId,
                                                                     std::int64_t afterTs,
                                                                     std::string_view afterId,
                                                                     std::uint32_t limit);
    std::uint32_t countChannelMessagesAfter(std::string_view serverId, std::string_view channelId,
                                            std::int64_t afterTs, std::string_view afterId);
    // Where a history sync of the conversation asks from (the point the reads above take): the
    // start of the millisecond of the newest held message with an id that is not dated after
    // `notAfterMs`, (its time, ""), which lies before every message id. Asking after that message
    // itself would never bring one of the same millisecond with a smaller id; from the start of
    // the millisecond the answer repeats the held ones, which inserting drops. (0, "") when the
    // conversation holds none.
    struct ResumePoint {
        std::int64_t afterTs = 0;
        std::string afterId;
        bool operator==(const ResumePoint&) const = default;
    };
    ResumePoint dmResumePoint(std::string_view peerId, std::int64_t notAfterMs);
    ResumePoint channelResumePoint(std::string_view serverId, std::string_view channelId,
                                   std::int64_t notAfterMs);

    std::vector<wire::StoredChannelMessage> loadChannelMessages(std::string_view serverId,
                                                                std::string_view channelId,
                                                                std::uint32_t limit);
    // Up to `limit` shown messages next to a point, oldest first: older (`newer` false) or newer
    // than the message with `messageId`, or, when it is not stored, than the place that time and
    // id would have (with no id: newer than every message of that millisecond without an id, or
    // older than the whole millisecond). The point is found by the index, so a page deep in a
    // long history costs what a page at its end costs.
    std::vector<wire::StoredMessage> loadMessagesBeside(std::string_view peerId,
                                                        const std::optional<std::string>& messageId,
                                                        std::int64_t timestamp, std::uint32_t limit,
                                                        bool newer);
    std::vector<wire::StoredChannelMessage> loadChannelMessagesBeside(
        std::string_view serverId, std::string_view channelId, const std::optional<std::string>& messageId,
        std::int64_t timestamp, std::uint32_t limit, bool newer);
    // Every stored message, deleted ones included, oldest first.
    std::vector<wire::StoredMessage> loadAllDmMessages(std::string_view peerId);
    std::vector<wire::StoredChannelMessage> loadAllChannelMessages(std::string_view serverId,
                                                                   std::string_view channelId);

    // Shown messages matching every word of the query (each word also as a prefix), newest first.
    std::vector<wire::StoredMessage> searchDmMessages(std::string_view peerId, std::string_view query,
                                                      std::uint32_t limit);
    std::vector<wire::StoredChannelMessage> searchChannelMessages(std::string_view serverId,
                                                                  std::string_view channelId,
                                                                  std::string_view query,
                                                                  std::uint32_t limit);

    std::uint32_t countDmMessages(std::string_view peerId);
    std::uint32_t countAllDmMessages();
    std::uint32_t countChannelMessages(std::string_view serverId, std::string_view channelId);

    // Received, shown messages after the seen message. A seen message the store does not hold
    // (never received here, or purged) marks nothing as seen: every received message counts.
    std::uint32_t countUnreadDm(std::string_view peerId, std::optional<std::string_view> lastSeenMessageId);
    wire::UnreadMentionCount countUnreadChannelWithMentions(std::string_view serverId,
                                                            std::string_view channelId,
                                                            std::optional<std::string_view> lastSeenMessageId,
                                                            std::span<const std::string> mentionTokens);

    // One stored message by its message id, deleted or not; absent when the conversation has none.
    std::optional<wire::StoredMessage> findDirectMessage(std::string_view peerId, std::string_view messageId);
    std::optional<wire::StoredChannelMessage> findChannelMessage(std::string_view serverId,
                                                                 std::string_view channelId,
                                                                 std::string_view messageId);

    // Peers with stored direct messages, the most recent conversation first.
    std::vector<std::string> dmPeerIds();

    std::vector<wire::StoredReaction> loadReactions(std::span<const std::string> messageIds);
    std::vector<wire::StoredMessageEdit> loadMessageEdits(std::span<const std::string> messageIds);

    // Profiles without their image bytes; images are read on their own.
    std::optional<wire::UserProfile> profileLight(std::string_view peerId);
    std::vector<wire::UserProfile> allProfilesLight();
    std::optional<std::vector<std::uint8_t>> avatar(std::string_view peerId);
    std::optional<std::vector<std::uint8_t>> banner(std::string_view peerId);

    std::optional<wire::StoredFileInfo> fileMetadata(std::string_view fileId);
    // The non-empty vault content id of a file, else absent.
    std::optional<std::string> contentIdForFile(std::string_view fileId);
    // Files of the direct conversation whose bytes are not on disk, oldest first.
    std::vector<std::string> missingFileIdsForDm(std::string_view peerId);
    // Complete files with a path: (file id, context type, context id, disk path).
    struct StoredFilePath {
        std::string fileId;
        std::string contextType;
        std::string contextId;
        std::string diskPath;
    };
    std::vector<StoredFilePath> completeFiles();
    // Forgets the bytes of these files (they can be downloaded again); the records stay.
    void clearFileBytes(std::span<const std::string> fileIds);

    // Every entry, or only those whose status equals `status`.
    std::vector<wire::FriendFfi> loadFriends(const std::optional<std::string>& status);
    std::vector<std::string> blockedPeers();
    // Whether the peer is blocked: asked of every envelope that arrives, so the list is held in
    // memory (read again after each change of it).
    bool isBlockedPeer(const std::string& peerId);

    // What strangers left here (message_store_strangers.cpp). A stranger is a peer that is not an
    // accepted friend and whom the user never wrote to in their direct conversation.
    struct StrangerHoldings {
        std::int64_t messages = 0;
        std::int64_t bytes = 0;  // texts and link previews
        bool stranger = true;
    };
    // The messages `peerId` sent into its conversation, and whether it is still a stranger.
    StrangerHoldings strangerHoldings(std::string_view peerId);
    // What every stranger sent, together.
    StrangerHoldings allStrangerHoldings();
    // Forgets the name a friend request left for a peer that has sent no profile of its own.
    void removePlaceholderProfile(std::string_view peerId);

  private:
    static void sealInPlace(const std::filesystem::path& file, const SecretBytes& key);
    void openSealed();
    void prepareConnection();
    // Paths of files inside the data folder are kept relative to it, so that a folder restored
    // from a backup at another place still finds its downloads; other paths stay as given.
    std::optional<std::string> toStoredPath(const std::optional<std::string>& path) const;
    std::optional<std::string> toDiskPath(const std::optional<std::string>& stored) const;
    bool bytesOnDisk(const std::optional<std::string>& stored) const;
    wire::StoredFileInfo fileFrom(const SqliteStatement& row) const;
    void relocateFilePaths();

    std::filesystem::path _file;
    std::filesystem::path _folder;  // the data folder: where the store file lies
    // Runs `body` in one transaction, synced or not as `sync` says.
    void writeTransaction(Sync sync, const std::function<void()>& body);

    std::mutex _mutex;
    std::unique_ptr<SqliteDatabase> _db;
    LogSync _log;  // syncs the deferred commits
    std::atomic<bool> _groupLost{false};
    std::optional<std::set<std::string>>
        _blocked;  // the blocked peers, once read  // a commit of deferred writes failed since the last sync
};

}  // namespace tarvex::corelib

namespace tarvex::corelib {

// The JSON form in which the store keeps a link preview, also used where it travels to peers.
// Reading drops a preview that does not parse rather than failing.
std::optional<std::string> linkPreviewToJson(const std::optional<wire::LinkPreviewRef>& preview);
std::optional<wire::LinkPreviewRef> linkPreviewFromJson(const std::optional<std::string>& text);
// The same for a video's thumbnail reference.
std::optional<std::string> videoThumbToJson(const std::optional<wire::VideoThumbRef>& thumb);
std::optional<wire::VideoThumbRef> videoThumbFromJson(const std::optional<std::string>& text);

}  // namespace tarvex::corelib
