#pragma once
// Files carried by messages, between peers over the peer router (docs/core_files.md).
//
// The sender records the file in the message store (so it can serve it later), stores the file
// message and hands each recipient a "file-header" and the file's bytes as "file-chunk" payloads
// (file_chunks.h), all kept until delivered. A recipient stores the message and the file record,
// writes the chunks to a part file in "downloads/.incoming/", checks the size and SHA-256 the
// header announced and keeps the file as "downloads/<file id>/<name>". A peer that has the
// record but not the bytes asks a holder with "file-request"; the holder answers with the same
// header (marked as an answer) and chunks, or with "file-refused" when the asker may not have it.

#include <cstdint>
#include <filesystem>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "files/file_chunks.h"
#include "tarvex/wire/operations.h"

namespace tarvex::corelib {

struct PeerPayload;

class FileTransfer {
  public:
    // Payload kinds on the peer router.
    static constexpr const char* kHeader = "file-header";
    static constexpr const char* kChunk = "file-chunk";
    static constexpr const char* kRequest = "file-request";
    static constexpr const char* kRefused = "file-refused";

    // Files sent as bytes are at most this large; a larger one travels as a content share,
    // whose header carries no bytes.
    static constexpr std::uint64_t kMaxFileBytes = 34ull << 20;
    // A poster image rides in the header only up to this size, so the header fits one envelope.
    static constexpr std::size_t kMaxPosterBytes = 16 * 1024;
    static constexpr std::size_t kMaxHeaderBytes = 40 * 1024;
    static constexpr std::size_t kMaxIdBytes = 128;
    static constexpr std::size_t kMaxNameBytes = 255;

    static FileTransfer& instance();
    void attachToRouter();
    // Removes the parts of transfers that have not moved for a week: their senders are not
    // coming back to finish them (called when the node starts).
    void dropStaleParts();

    void sendFile(const wire::ops::SendFile::Args& args);
    // Asks `peerId` (a person, or one of their devices) for a file whose record this device holds.
    void requestFromPeer(const std::string& fileId, const std::string& peerId);
    // Asks for a file of a public channel of a server this user has not joined.
    void requestPublic(const std::string& serverId, const std::string& fileId,
                       const std::optional<std::string>& peerId);

    void handle(const PeerPayload& payload);

    // Channel history (messaging/channel_sync.cpp): a member joining later gets the channel's
    // messages from another member, and with a file message the file's header as its post
    // announced it (history_files.cpp). The header a page carries for a recorded file (no bytes
    // follow it), or none.
    static std::optional<nlohmann::json> historyHeaderOf(const std::string& fileId);
    // Records the file of a channel message taken from a history page, from the header the page
    // carried: checked as a post's header is, recorded under the message's author and not
    // complete, so the message shows its file and the file can be asked for. Nothing changes
    // when a record of that id is here already or the header is not one; returns whether it
    // recorded the file.
    static bool recordFromHistory(const nlohmann::json& header, const wire::StoredChannelMessage& message);
    // A post's header of the record, as "file-header" carries it.
    static nlohmann::json postHeader(const wire::StoredFileInfo& file, std::uint32_t chunks,
                                     const std::optional<std::string>& sha256);

    // Whether a file id from a peer may name a folder: letters, digits, "-", "_" and "." only,
    // not "." or "..", at most kMaxIdBytes.
    static bool isPlainId(const std::string& id);

  private:
    FileTransfer() = default;
    static bool recordHistoryHeader(const nlohmann::json& header, const wire::StoredChannelMessage& message);
    struct Pending {
        std::set<std::string> askedOf;        // people asked for the file
        std::optional<std::string> publicIn;  // the server of a guest's request
    };
    void handleHeader(const PeerPayload& p);
    void handleChunk(const PeerPayload& p);
    void handleRequest(const PeerPayload& p);
    void handleRefused(const PeerPayload& p);
    void finish(const std::string& inKey, const std::string& fileId);
    void fail(const std::string& inKey, const std::string& fileId, const std::string& error);

    std::mutex _mutex;
    std::map<std::string, chunked::Incoming> _incoming;  // by sender and file id
    std::set<std::string> _answering;                    // of those, the ones taking an answer's bytes
    std::map<std::string, Pending> _requests;            // by file id
    // When each (asker, file id) was last served: a repeat soon after is not served again, so
    // nobody can pile up copies of a file in this device's outbox.
    std::map<std::pair<std::string, std::string>, std::chrono::steady_clock::time_point> _served;
};

}  // namespace tarvex::corelib
