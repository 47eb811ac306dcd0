/*
 * Turns conference and voice state into views, texts and lists, without changing that state. The
 * view choice is the base for the view key, and the meeting title for the lobby heading. The id
 * from selfParticipantId() is meant to lead participantList(). Join input is tried as a link first
 * and as a bare id second.
 */
#include "conference_rules.h"

#include <QDateTime>
#include <QRegularExpression>

#include "app/providers/voice/voice_channel_state.h"

namespace tarvex {

ConferenceView conferenceViewFor(const ConferenceState& state) {
    // Without a meeting id the lobby status does not count. The other views therefore imply an id,
    // which conferenceViewKey() relies on when it dereferences it.
    if (!state.activeConfId) return ConferenceView::rooms;
    switch (state.lobbyStatus) {
        case ConferenceLobbyStatus::none:
            return ConferenceView::rooms;
        // Both states share the lobby, so being admitted leaves the view key as it is until the
        // call begins.
        case ConferenceLobbyStatus::waiting:
        case ConferenceLobbyStatus::admitted:
            return ConferenceView::lobby;
        case ConferenceLobbyStatus::denied:
            return ConferenceView::denied;
        case ConferenceLobbyStatus::inCall:
            return ConferenceView::call;
    }
    return ConferenceView::rooms;
}

QString conferenceViewKey(const ConferenceState& state) {
    switch (conferenceViewFor(state)) {
        case ConferenceView::rooms:
            return QStringLiteral("rooms");
        case ConferenceView::lobby:
            return QStringLiteral("lobby-") + *state.activeConfId;
        case ConferenceView::denied:
            return QStringLiteral("denied-") + *state.activeConfId;
        case ConferenceView::call:
            return QStringLiteral("call-") + *state.activeConfId;
    }
    return QStringLiteral("rooms");
}

QString roomCountText(std::size_t count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" room") : QStringLiteral(" rooms"));
}

QString roomCreatedDate(qint64 createdAtMs) {
    if (createdAtMs <= 0) return QString();
    // The day depends on the local time zone: 1700000000000 is 22:13 UTC on 2023-11-14, which
    // gives "2023-11-14" in UTC but "2023-11-15" two hours further east.
    const QDate date = QDateTime::fromMSecsSinceEpoch(createdAtMs).toLocalTime().date();
    return QString::number(date.year()) + QStringLiteral("-") +
           QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0')) + QStringLiteral("-") +
           QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString denyHeading(const std::optional<QString>& reason) {
    // A missing reason equals none of these strings and falls through to the general sentence at
    // the end.
    if (reason == QLatin1String("wrong_code")) return QStringLiteral("Wrong access code");
    if (reason == QLatin1String("code_required")) return QStringLiteral("This meeting needs an access code");
    // The host slows down guessing: a code sent during the wait was not even looked at.
    if (reason == QLatin1String("try_later"))
        return QStringLiteral("Too many wrong codes. Try again in a while.");
    if (reason == QLatin1String("declined")) return QStringLiteral("The host declined your request.");
    if (reason == QLatin1String("request_failed"))
        return QStringLiteral("Could not reach the meeting. Try again.");
    return QStringLiteral("You could not join this meeting.");
}

bool denialOffersAccessCode(const std::optional<QString>& reason) {
    // "try_later" is left out, so that refusal does not offer another code entry.
    return reason == QLatin1String("wrong_code") || reason == QLatin1String("code_required");
}

QString meetingTitle(const ConferenceState& state) {
    if (state.isHost) {
        // A host's title comes from the own room list; state.title is not consulted.
        const ConferenceRoom* room = state.activeConfId ? state.roomById(*state.activeConfId) : nullptr;
        return room ? room->name : QStringLiteral("Meeting");
    }
    // The guest calls it what the host does: the room's name the host sent.
    if (state.title && !state.title->isEmpty()) return *state.title;
    if (state.hostName && !state.hostName->isEmpty()) return *state.hostName + QStringLiteral("'s meeting");
    return QStringLiteral("Meeting");
}

std::optional<QString> lobbyHeading(const ConferenceState& state) {
    // Checked here because meetingTitle() falls back to "Meeting" and so cannot tell that no name
    // is known. An empty string counts as no name.
    const bool named =
        (state.title && !state.title->isEmpty()) || (state.hostName && !state.hostName->isEmpty());
    if (!named) return std::nullopt;
    return QStringLiteral("You're in the waiting room for ") + meetingTitle(state);
}

QString selfParticipantId(const VoiceChannelState& vc, const QString& serverId,
                          const std::optional<QString>& devicePeerId, const QString& ownPeerId) {
    return vc.selfParticipantId(serverId, kConferenceChannelId, devicePeerId, ownPeerId).value_or(ownPeerId);
}

QStringList participantList(const VoiceChannelState& vc, const QString& serverId, const QString& selfId) {
    QStringList out;
    // With "b" as the own id and a, b, c in the channel, the result is b, a, c: the own entry
    // moves up and is skipped later.
    if (!selfId.isEmpty()) out << selfId;
    for (const QString& id : vc.getParticipants(serverId, kConferenceChannelId))
        if (!id.isEmpty() && !out.contains(id)) out << id;
    return out;
}

bool isMeetingId(const QString& text) {
    static const QRegularExpression kPattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return kPattern.match(text).hasMatch();
}

JoinInput parseJoinInput(const QString& input) {
    const QString text = input.trimmed();
    if (text.isEmpty()) return {};
    // Links go first so that a link of another kind gets its own message. Text that is no link,
    // such as "abc-123", can still pass as an id, while "my room" fails on the space.
    if (const std::optional<TarvexLink> link = classifyTarvexLink(text)) {
        switch (link->type) {
            case TarvexLinkType::conference:
                return {link->id, std::nullopt};
            case TarvexLinkType::share:
                return {std::nullopt, QStringLiteral("That's a share link, not a meeting link")};
            case TarvexLinkType::serverInvite:
                return {std::nullopt, QStringLiteral("That's a server invite, not a meeting link")};
            case TarvexLinkType::roomInvite:
                return {std::nullopt, QStringLiteral("That's a room invite, not a meeting link")};
            case TarvexLinkType::recovery:
                return {std::nullopt, QStringLiteral("That's a recovery link, not a meeting link")};
        }
    }
    if (isMeetingId(text)) return {text, std::nullopt};
    return {std::nullopt, QStringLiteral("Paste a meeting link or its id")};
}

QString shortPeerId(const QString& peerId, int keep) {
    // With a limit of 10, ten characters stay whole and twelve become the first ten plus the
    // ellipsis, eleven in all.
    if (peerId.size() <= keep) return peerId;
    return peerId.left(keep) + QChar(0x2026);
}

bool matchesSearch(const QString& query, const QString& name, const QString& peerId) {
    if (query.isEmpty()) return true;
    // The query is not trimmed, so a space in it has to match too.
    return name.toLower().contains(query.toLower()) || peerId.toLower().contains(query.toLower());
}

}  // namespace tarvex
