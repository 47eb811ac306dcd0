#pragma once
// The rules of the meeting screens without widgets: which view the dashboard shows, the texts
// built from a room or a meeting, the participant list, the join input and the panel's search.

#include <QString>
#include <QStringList>
#include <optional>

#include "app/providers/conference/conference_state.h"
#include "ui/chat/text/tarvex_link.h"

namespace tarvex {

struct VoiceChannelState;

enum class ConferenceView { rooms, lobby, denied, call };

ConferenceView conferenceViewFor(const ConferenceState& state);
// "rooms", "lobby-<id>", "denied-<id>", "call-<id>": a cross-fade runs only when it changes.
QString conferenceViewKey(const ConferenceState& state);

// "1 room", "3 rooms".
QString roomCountText(std::size_t count);
// Local "yyyy-MM-dd" with the year unpadded; "" for a time of zero or less.
QString roomCreatedDate(qint64 createdAtMs);

QString denyHeading(const std::optional<QString>& reason);
// A refusal for a missing or wrong access code offers to enter one.
bool denialOffersAccessCode(const std::optional<QString>& reason);
// The meeting's one name for host and guest: the room's name (the host sends it to each guest);
// "Meeting" for a host whose room is not listed, "<host>'s meeting" for a guest told no name.
QString meetingTitle(const ConferenceState& state);
// "You're in the waiting room for <the meeting's name>", or none while nothing names the meeting.
std::optional<QString> lobbyHeading(const ConferenceState& state);

// The own row first (the device's id as the channel lists it, else the identity's), then the
// channel's members in order, each once, empty ids left out.
QString selfParticipantId(const VoiceChannelState& vc, const QString& serverId,
                          const std::optional<QString>& devicePeerId, const QString& ownPeerId);
QStringList participantList(const VoiceChannelState& vc, const QString& serverId, const QString& selfId);

// A meeting id: 1 to 128 ASCII letters, digits, underscores or hyphens.
bool isMeetingId(const QString& text);
// What the join dialog makes of its input: a meeting id, an error to show, or nothing (empty).
struct JoinInput {
    std::optional<QString> meetingId;
    std::optional<QString> error;
};
JoinInput parseJoinInput(const QString& input);

// The peer id itself up to `keep` characters, else its first `keep` and "…".
QString shortPeerId(const QString& peerId, int keep = 10);
// Empty query: everything; otherwise the name or, failing that, the id contains it (any case).
bool matchesSearch(const QString& query, const QString& name, const QString& peerId);

}  // namespace tarvex
