#pragma once
// The record of meetings: the user's own rooms as the core keeps them, and the one meeting the
// user is in, hosting or joining, with its lobby position and (for the host) the people waiting.
// A meeting's audio, video and chat run as the voice channel "main" of the server id
// "conf:" + conference id. Replaced whole on every change.

#include <QString>
#include <optional>
#include <vector>

namespace tarvex {

namespace wire {
struct ConferenceInfo;
}

inline const QString kConferenceChannelId = QStringLiteral("main");
// A room's name is at most this long (the room form's limit); a longer one sent by a host is cut.
inline constexpr int kMaxMeetingTitleLength = 64;

// "conf:" followed by the conference id.
QString conferenceServerId(const QString& confId);

struct ConferenceRoom {
    QString confId;
    QString name;
    bool waitingRoom = false;
    // The room is protected by an access code; the code itself never reaches the application.
    bool hasAccessCode = false;
    // A room setting of the core that nothing here shows; handed back unchanged on edits.
    bool passThroughFlag = false;
    // Milliseconds since the epoch; below 1 means no time.
    qint64 createdAt = 0;

    static ConferenceRoom fromInfo(const wire::ConferenceInfo& info);
    QString inviteLink() const;
    bool operator==(const ConferenceRoom&) const = default;
};

struct WaitingEntry {
    QString peerId;
    QString displayName;
    bool isFriend = false;
    bool operator==(const WaitingEntry&) const = default;
};

enum class ConferenceLobbyStatus { none, waiting, admitted, denied, inCall };

struct ConferenceState {
    std::vector<ConferenceRoom> rooms;
    bool roomsLoaded = false;
    std::optional<QString> activeConfId;
    bool isHost = false;
    ConferenceLobbyStatus lobbyStatus = ConferenceLobbyStatus::none;
    std::optional<QString> denyReason;
    std::optional<QString> hostPeerId;
    std::optional<QString> hostName;
    std::optional<QString> hostAvatarHash;
    // A guest's meeting: the room's name the host sent (empty when none).
    std::optional<QString> title;
    std::vector<WaitingEntry> waiting;

    // Absent fields keep their value; `clearActive` resets everything but the rooms.
    struct Changes {
        std::optional<std::vector<ConferenceRoom>> rooms;
        std::optional<bool> roomsLoaded;
        std::optional<QString> activeConfId;
        std::optional<bool> isHost;
        std::optional<ConferenceLobbyStatus> lobbyStatus;
        std::optional<QString> denyReason;
        std::optional<QString> hostPeerId;
        std::optional<QString> hostName;
        std::optional<QString> hostAvatarHash;
        std::optional<QString> title;
        std::optional<std::vector<WaitingEntry>> waiting;
        bool clearActive = false;
    };
    ConferenceState copyWith(const Changes& c) const;

    const ConferenceRoom* roomById(const QString& confId) const;
    bool isActive(const QString& confId) const { return activeConfId == confId; }
    // "" without a meeting, else the meeting's voice server id.
    QString activeServerId() const;

    bool operator==(const ConferenceState&) const = default;
};

}  // namespace tarvex
