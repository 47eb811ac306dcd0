/*
 * Builds the values of the meeting record: rooms from the core's records, the server id and the
 * invite link from a conference id, and the next state from the current one plus a set of changes.
 * copyWith works on a copy and leaves the state it is called on as it was, so the caller has to
 * put the result in place.
 */
#include "conference_state.h"

#include "tarvex/wire/records.h"
#include "ui/chat/text/tarvex_link.h"

namespace tarvex {

QString conferenceServerId(const QString& confId) {
    return QStringLiteral("conf:") + confId;
}

ConferenceRoom ConferenceRoom::fromInfo(const wire::ConferenceInfo& info) {
    // Filled by position, so the order must follow the fields of ConferenceRoom; two swapped flags
    // would still compile.
    return {QString::fromStdString(info.confId),
            QString::fromStdString(info.name),
            info.waitingRoom,
            info.hasAccessCode,
            info.extraFlag,
            static_cast<qint64>(info.createdAt)};
}

QString ConferenceRoom::inviteLink() const {
    return webConferenceInviteLink(confId);
}

ConferenceState ConferenceState::copyWith(const Changes& c) const {
    // An absent field means "keep", so Changes can't set title or denyReason back to none; only
    // clearActive does. It also wins over the other changes: with rooms set as well, the old rooms
    // stay.
    if (c.clearActive) {
        ConferenceState cleared;
        cleared.rooms = rooms;
        cleared.roomsLoaded = roomsLoaded;
        return cleared;
    }
    ConferenceState next = *this;
    if (c.rooms) next.rooms = *c.rooms;
    if (c.roomsLoaded) next.roomsLoaded = *c.roomsLoaded;
    if (c.activeConfId) next.activeConfId = c.activeConfId;
    if (c.isHost) next.isHost = *c.isHost;
    if (c.lobbyStatus) next.lobbyStatus = *c.lobbyStatus;
    if (c.denyReason) next.denyReason = c.denyReason;
    if (c.hostPeerId) next.hostPeerId = c.hostPeerId;
    if (c.hostName) next.hostName = c.hostName;
    if (c.hostAvatarHash) next.hostAvatarHash = c.hostAvatarHash;
    if (c.title) next.title = c.title;
    if (c.waiting) next.waiting = *c.waiting;
    return next;
}

// The pointer leads into `rooms` and is valid only as long as this state; nullptr when no room has
// the id.
const ConferenceRoom* ConferenceState::roomById(const QString& confId) const {
    for (const ConferenceRoom& room : rooms)
        if (room.confId == confId) return &room;
    return nullptr;
}

QString ConferenceState::activeServerId() const {
    return activeConfId ? conferenceServerId(*activeConfId) : QString();
}

}  // namespace tarvex
