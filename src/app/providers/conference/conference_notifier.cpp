/*
 * Keeps the user's own meeting rooms and the single meeting they are hosting or attending. Methods
 * called by the app go out through the bridge api, while network events enter through route();
 * both publish their result with setState. A meeting's voice and chat live in _voice and _chat
 * under a server id derived from the conference id, so entering and leaving must keep those two in
 * step with the state. Starting, joining or deleting leaves the conflicting active meeting first,
 * and the exits all end in tearDown(). Since most methods are coroutines, state can change at any
 * co_await and is read again afterwards where that matters.
 */
#include "conference_notifier.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <exception>

#include "bridge/api/conference.h"
#include "app/providers/chat/channel_chat_notifier.h"
#include "app/detached_task.h"
#include "app/providers/voice/voice_channel_notifier.h"
#include "tarvex/wire/network_event.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Keeps "not given" apart from "empty": an unset value stays nullopt, while an empty QString
// becomes an empty std::string and still reaches the api as a value.
std::optional<std::string> optional(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return text->toStdString();
}

}  // namespace

ConferenceNotifier::ConferenceNotifier(VoiceChannelNotifier& voice, ChannelChatNotifier& chat,
                                       QObject* parent)
    : StateNotifier(ConferenceState{}, parent), _voice(voice), _chat(chat) {}

void ConferenceNotifier::console(const QString& line) const {
    qInfo().noquote() << kLog() + line;
}

// Two different peer ids still match when identityOf() gives the same result for both. onEnded()
// and onKicked() use this to compare the sender with the known host.
bool ConferenceNotifier::sameIdentity(const QString& a, const QString& b) const {
    return a == b || identityOf(a) == identityOf(b);
}

// Drops the cached messages and the voice participants together, as both are stored under the same
// derived server id. It runs on entering a meeting as well as on leaving, so an earlier session in
// the same room does not show through.
void ConferenceNotifier::clearConfChat(const QString& confId) {
    const QString server = conferenceServerId(confId);
    _chat.clearServerCache(server);
    _voice.clearServerParticipants(server);
}

QCoro::Task<void> ConferenceNotifier::leaveVoiceIfInConference(QString confId) {
    // Only this meeting's voice is left. A user who is meanwhile connected to a voice channel of
    // another server stays there.
    if (_voice.state().currentServerId != conferenceServerId(confId)) co_return;
    auto leaving = _voice.leaveChannel();
    co_await leaving;
}

// The host's way out ends the meeting, a guest's only leaves it. With no active meeting the guest
// branch returns at once.
QCoro::Task<void> ConferenceNotifier::leavePrevious() {
    if (state().isHost) {
        auto ending = endMeeting();
        co_await ending;
    } else {
        auto leaving = leaveMeeting();
        co_await leaving;
    }
}

// Shared exit for leaving, ending and being put out. The order is voice, then the api call, then
// local state, and a failure in either of the first two is caught so that the local cleanup still
// follows. The id is taken by value because callers pass it straight out of the state that this
// method resets.
QCoro::Task<void> ConferenceNotifier::tearDown(QString confId, bool end, bool quiet) {
    // QPointer turns null when the notifier is destroyed, so after a suspension it tells whether
    // members may still be touched.
    QPointer<ConferenceNotifier> self(this);
    try {
        auto leaving = leaveVoiceIfInConference(confId);
        co_await leaving;
    } catch (const std::exception& e) {
        console(QStringLiteral("leaving the voice channel failed: ") + errorText(e));
    }
    if (!self) co_return;
    try {
        if (end) {
            auto ending = api::conferenceEnd(s(confId));
            co_await ending;
        } else {
            auto leaving = api::conferenceLeave(s(confId));
            co_await leaving;
        }
    } catch (const std::exception& e) {
        // quiet silences only this api failure; a failure to leave the voice channel is logged
        // either way.
        if (!quiet)
            console((end ? QStringLiteral("conferenceEnd failed: ")
                         : QStringLiteral("conferenceLeave failed: ")) +
                    errorText(e));
    }
    if (!self) co_return;
    clearConfChat(confId);
    // A newer meeting set meanwhile is not this one's to reset.
    if (state().isActive(confId)) setState(state().copyWith({.clearActive = true}));
}

// ---- rooms ----

QCoro::Task<void> ConferenceNotifier::loadRooms() {
    QPointer<ConferenceNotifier> self(this);
    try {
        auto listing = api::conferenceList();
        const auto infos = co_await listing;
        if (!self) co_return;
        std::vector<ConferenceRoom> rooms;
        for (const auto& info : infos.items()) rooms.push_back(ConferenceRoom::fromInfo(info));
        // List and flag change in one setState, so no listener sees roomsLoaded next to the old
        // list. After a failure neither changes, and requestJoin() will try loading again if the
        // flag was still false.
        setState(state().copyWith({.rooms = std::move(rooms), .roomsLoaded = true}));
    } catch (const std::exception& e) {
        if (self) console(QStringLiteral("loadRooms failed: ") + errorText(e));
    }
}

QCoro::Task<std::optional<ConferenceRoom>> ConferenceNotifier::createRoom(QString accessCode, QString name,
                                                                          bool waitingRoom) {
    QPointer<ConferenceNotifier> self(this);
    std::optional<std::string> code;
    // An empty code means a room without one, so it is sent as nullopt and not as an empty string.
    if (!accessCode.isEmpty()) code = s(accessCode);
    try {
        auto creating = api::conferenceUpsert(std::nullopt, s(name), waitingRoom, code, false);
        const auto info = co_await creating;
        if (!self) co_return std::nullopt;
        const ConferenceRoom room = ConferenceRoom::fromInfo(info);
        // The new room goes first and any entry with the same id is skipped, so an id appears
        // once. With rooms A, B and a reply for C the list becomes C, A, B; a reply for B gives B,
        // A. The old list is read after the await, which keeps changes made in the meantime.
        std::vector<ConferenceRoom> rooms{room};
        for (const ConferenceRoom& r : state().rooms)
            if (r.confId != room.confId) rooms.push_back(r);
        setState(state().copyWith({.rooms = std::move(rooms)}));
        co_return room;
    } catch (const std::exception& e) {
        if (self) toast(QStringLiteral("Failed to create room: ") + errorText(e), ConferenceToast::error);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ConferenceRoom>> ConferenceNotifier::updateRoom(std::optional<QString> accessCode,
                                                                          bool passThroughFlag,
                                                                          QString confId, QString name,
                                                                          bool waitingRoom) {
    QPointer<ConferenceNotifier> self(this);
    try {
        auto saving =
            api::conferenceUpsert(s(confId), s(name), waitingRoom, optional(accessCode), passThroughFlag);
        const auto info = co_await saving;
        if (!self) co_return std::nullopt;
        const ConferenceRoom room = ConferenceRoom::fromInfo(info);
        // Replaces the entry in place so the order of the list holds. If the room vanished from
        // the list during the call, it is not added back, though the caller still receives it.
        std::vector<ConferenceRoom> rooms = state().rooms;
        for (ConferenceRoom& r : rooms)
            if (r.confId == confId) r = room;
        setState(state().copyWith({.rooms = std::move(rooms)}));
        co_return room;
    } catch (const std::exception& e) {
        if (self) toast(QStringLiteral("Failed to update room: ") + errorText(e), ConferenceToast::error);
    }
    co_return std::nullopt;
}

QCoro::Task<void> ConferenceNotifier::deleteRoom(QString confId) {
    QPointer<ConferenceNotifier> self(this);
    // The meeting running in this room has to be closed before the room goes. tearDown() swallows
    // api errors, so a failed goodbye does not stop the deletion.
    if (state().isActive(confId)) {
        auto leaving = leavePrevious();
        co_await leaving;
        if (!self) co_return;
    }
    try {
        auto deleting = api::conferenceDelete(s(confId));
        co_await deleting;
    } catch (const std::exception& e) {
        if (self) toast(QStringLiteral("Failed to delete room: ") + errorText(e), ConferenceToast::error);
        // The room stays listed when the api refused to delete it.
        co_return;
    }
    if (!self) co_return;
    std::vector<ConferenceRoom> rooms;
    for (const ConferenceRoom& r : state().rooms)
        if (r.confId != confId) rooms.push_back(r);
    setState(state().copyWith({.rooms = std::move(rooms)}));
}

// ---- meetings ----

QCoro::Task<void> ConferenceNotifier::startMeeting(ConferenceRoom room) {
    QPointer<ConferenceNotifier> self(this);
    // Checked before anything else, so a refusal leaves the current meeting and state untouched.
    if (callBusy()) {
        toast(QStringLiteral("Leave your call first"), ConferenceToast::error);
        co_return;
    }
    // Starting the meeting one is already in does nothing. Any other active meeting is left below,
    // including this same room while its status is not inCall.
    if (state().isActive(room.confId) && state().lobbyStatus == ConferenceLobbyStatus::inCall) co_return;
    if (state().activeConfId) {
        auto leaving = leavePrevious();
        co_await leaving;
        if (!self) co_return;
    }
    // Read once, so the name sent to the api and the hostName in the state are the same even if
    // the user's name changes during the call.
    const QString name = ownDisplayName();
    try {
        auto starting = api::conferenceStart(s(room.confId), s(name), std::string());
        co_await starting;
    } catch (const std::exception& e) {
        if (self) toast(QStringLiteral("Failed to start meeting: ") + errorText(e), ConferenceToast::error);
        co_return;
    }
    if (!self) co_return;
    // Old messages and participants must go before the voice channel is joined, otherwise the
    // cleanup would wipe entries of the new session.
    clearConfChat(room.confId);
    // Setting hostPeerId to the own id matters later: onEnded() compares the sender with it, so an
    // end notice from a guest is ignored.
    setState(state().copyWith({.activeConfId = room.confId,
                               .isHost = true,
                               .lobbyStatus = ConferenceLobbyStatus::inCall,
                               .hostPeerId = ownPeerId(),
                               .hostName = name,
                               .waiting = std::vector<WaitingEntry>{}}));
    auto joining = _voice.joinChannel(conferenceServerId(room.confId), kConferenceChannelId);
    co_await joining;
}

QCoro::Task<void> ConferenceNotifier::requestJoin(QString confId, std::optional<QString> accessCode) {
    QPointer<ConferenceNotifier> self(this);
    if (callBusy()) {
        toast(QStringLiteral("Leave your call first"), ConferenceToast::error);
        co_return;
    }
    // The room list decides below whether the id belongs to the user. If loading fails,
    // loadRooms() only logs it and the check runs on whatever rooms are known.
    if (!state().roomsLoaded) {
        auto loading = loadRooms();
        co_await loading;
        if (!self) co_return;
    }
    // Nobody can ask to be let into their own room, so the request turns into a start. If the user
    // already hosts it, nothing happens.
    if (const ConferenceRoom* own = state().roomById(confId)) {
        if (!(state().isActive(confId) && state().isHost)) {
            // Copied out of the state, because the pointer must not be relied on once setState
            // replaces what it refers to.
            const ConferenceRoom room = *own;
            toast(QStringLiteral("This is your room. Starting the meeting"), ConferenceToast::info);
            auto starting = startMeeting(room);
            co_await starting;
        }
        co_return;
    }
    if (state().activeConfId && !state().isActive(confId)) {
        auto leaving = leavePrevious();
        co_await leaving;
        if (!self) co_return;
    }
    // Asking again for the same meeting, for example with a code after a denial, builds on the
    // current state and keeps its chat. A different meeting starts from a cleared state.
    const bool same = state().isActive(confId);
    ConferenceState next = same ? state() : state().copyWith({.clearActive = true});
    next = next.copyWith({.activeConfId = confId,
                          .isHost = false,
                          .lobbyStatus = ConferenceLobbyStatus::waiting,
                          .waiting = std::vector<WaitingEntry>{}});
    setState(std::move(next));
    if (!same) clearConfChat(confId);
    // Must be set before the request goes out, because onDenied() reads it and the answer can
    // arrive while this coroutine is suspended.
    _askedWithCode = accessCode && !accessCode->isEmpty();
    try {
        auto asking =
            api::conferenceRequestJoin(s(confId), s(ownDisplayName()), std::string(), optional(accessCode));
        co_await asking;
    } catch (const std::exception& e) {
        if (!self) co_return;
        // A request that could not be sent is shown like a denial with its own reason, unless the
        // user has moved on to another meeting during the await.
        if (state().isActive(confId))
            setState(state().copyWith({.lobbyStatus = ConferenceLobbyStatus::denied,
                                       .denyReason = QStringLiteral("request_failed")}));
        console(QStringLiteral("requestJoin failed: ") + errorText(e));
    }
}

QCoro::Task<void> ConferenceNotifier::leaveMeeting() {
    if (!state().activeConfId) co_return;
    auto leaving = tearDown(*state().activeConfId, false, false);
    co_await leaving;
}

QCoro::Task<void> ConferenceNotifier::endMeeting() {
    // The dereference below relies on hosting() being true only while activeConfId is set;
    // admit(), deny() and kick() depend on the same rule.
    if (!hosting()) co_return;
    auto ending = tearDown(*state().activeConfId, true, false);
    co_await ending;
}

QCoro::Task<void> ConferenceNotifier::admit(QString peerId) {
    QPointer<ConferenceNotifier> self(this);
    if (!hosting()) co_return;
    const QString confId = *state().activeConfId;
    try {
        auto admitting = api::conferenceAdmit(s(confId), s(peerId));
        co_await admitting;
    } catch (const std::exception& e) {
        // The entry stays in the waiting list after a failure, so the host can try again.
        if (self) toast(QStringLiteral("Failed to admit: ") + errorText(e), ConferenceToast::error);
        co_return;
    }
    if (!self) co_return;
    // Read after the await, so guests who asked during the call are not lost from the list.
    std::vector<WaitingEntry> waiting = state().waiting;
    std::erase_if(waiting, [&](const WaitingEntry& w) { return w.peerId == peerId; });
    setState(state().copyWith({.waiting = std::move(waiting)}));
}

QCoro::Task<void> ConferenceNotifier::deny(QString peerId) {
    QPointer<ConferenceNotifier> self(this);
    if (!hosting()) co_return;
    const QString confId = *state().activeConfId;
    try {
        auto denying = api::conferenceDeny(s(confId), s(peerId), "declined");
        co_await denying;
    } catch (const std::exception& e) {
        // Unlike in admit(), a failure does not return here: the guest is taken off the list
        // anyway, and the host sees no message.
        if (self) console(QStringLiteral("deny failed: ") + errorText(e));
    }
    if (!self) co_return;
    std::vector<WaitingEntry> waiting = state().waiting;
    std::erase_if(waiting, [&](const WaitingEntry& w) { return w.peerId == peerId; });
    setState(state().copyWith({.waiting = std::move(waiting)}));
}

QCoro::Task<void> ConferenceNotifier::kick(QString peerId) {
    QPointer<ConferenceNotifier> self(this);
    if (!hosting()) co_return;
    try {
        auto kicking = api::conferenceKick(s(*state().activeConfId), s(peerId));
        co_await kicking;
    } catch (const std::exception& e) {
        if (self) toast(QStringLiteral("Failed to remove: ") + errorText(e), ConferenceToast::error);
    }
}

void ConferenceNotifier::openTab() {
    // The tab opens first and shows the rooms already known while the list reloads in the
    // background.
    showTab();
    startDetached(loadRooms(), kLog(u"loadRooms failed: "));
}

// ---- events ----

void ConferenceNotifier::onJoinRequest(const QString& confId, const QString& peerId,
                                       const QString& displayName) {
    if (!state().isHost || !state().isActive(confId)) return;
    // A guest who asks repeatedly keeps the first entry and its place in the queue.
    for (const WaitingEntry& w : state().waiting)
        if (w.peerId == peerId) return;
    std::vector<WaitingEntry> waiting = state().waiting;
    // Friendship is looked up by identity, not by raw peer id, and is fixed at the moment of the
    // request.
    waiting.push_back({peerId, displayName, isAcceptedFriend(identityOf(peerId))});
    setState(state().copyWith({.waiting = std::move(waiting)}));
}

void ConferenceNotifier::onLobbyInfo(const QString& confId, const QString& hostPeerId,
                                     const QString& hostName, const QString& hostAvatarHash,
                                     const QString& title) {
    // A host's own details were set by startMeeting() and must not be overwritten from the
    // network.
    if (!state().isActive(confId) || state().isHost) return;
    // Another person's text: one line, and no longer than a room's name can be made here.
    const QString shown = title.simplified().left(kMaxMeetingTitleLength);
    setState(state().copyWith(
        {.hostPeerId = hostPeerId, .hostName = hostName, .hostAvatarHash = hostAvatarHash, .title = shown}));
}

// The reason is matched against _askedWithCode: "wrong_code" after a request without a code is
// stored as "code_required", after one with a code it stays "wrong_code". Other reasons pass
// through unchanged.
void ConferenceNotifier::onDenied(const QString& confId, const QString& reason) {
    if (!state().isActive(confId) || state().isHost) return;
    // The host answers a request without a code as one with a wrong code: this guest typed none.
    const QString shown =
        reason == QLatin1String("wrong_code") && !_askedWithCode ? QStringLiteral("code_required") : reason;
    setState(state().copyWith({.lobbyStatus = ConferenceLobbyStatus::denied, .denyReason = shown}));
}

QCoro::Task<void> ConferenceNotifier::onAdmitted(QString confId) {
    QPointer<ConferenceNotifier> self(this);
    if (!state().isActive(confId) || state().isHost) co_return;
    // admitted covers the time spent joining voice; inCall follows only when the join has
    // completed.
    setState(state().copyWith({.lobbyStatus = ConferenceLobbyStatus::admitted}));
    auto joining = _voice.joinChannel(conferenceServerId(confId), kConferenceChannelId);
    co_await joining;
    if (!self) co_return;
    // The user may have left, or started hosting, while the voice channel was being joined, so the
    // status is raised only if this is still the meeting attended as a guest.
    if (state().isActive(confId) && !state().isHost)
        setState(state().copyWith({.lobbyStatus = ConferenceLobbyStatus::inCall}));
}

QCoro::Task<void> ConferenceNotifier::onEnded(QString confId, QString senderPeerId) {
    QPointer<ConferenceNotifier> self(this);
    if (!state().isActive(confId)) co_return;
    const QString host = state().hostPeerId.value_or(ownPeerId());
    if (!host.isEmpty() && !sameIdentity(host, senderPeerId)) {
        console(QStringLiteral("Ignoring ConferenceEnded from non-host ") + senderPeerId);
        co_return;
    }
    // The meeting is already over on the host's side, so this leaves instead of ending and does
    // not log an api failure.
    auto leaving = tearDown(confId, false, true);
    co_await leaving;
    if (self) toast(QStringLiteral("Meeting ended"), ConferenceToast::info);
}

QCoro::Task<void> ConferenceNotifier::onKicked(QString confId, QString senderPeerId) {
    QPointer<ConferenceNotifier> self(this);
    // A host cannot be removed from the meeting they run, so such an event is dropped.
    if (!state().isActive(confId) || state().isHost) co_return;
    const QString host = state().hostPeerId.value_or(QString());
    if (!host.isEmpty() && !sameIdentity(host, senderPeerId)) {
        console(QStringLiteral("Ignoring ConferenceKicked from non-host ") + senderPeerId);
        co_return;
    }
    auto leaving = tearDown(confId, false, true);
    co_await leaving;
    if (self) toast(QStringLiteral("You were removed from the meeting"), ConferenceToast::info);
}

// Handlers that must wait run detached, since this method cannot suspend. They take their strings
// by value, so they do not depend on the event outliving this call.
void ConferenceNotifier::route(const wire::NetworkEvent& event) {
    const QString failed = kLog(u"event failed: ");
    if (const auto* e = event.as<wire::NetworkEvent_ConferenceJoinRequestReceived>()) {
        onJoinRequest(q(e->confId), q(e->peerId), q(e->displayName));
    } else if (const auto* e = event.as<wire::NetworkEvent_ConferenceJoinDenied>()) {
        onDenied(q(e->confId), q(e->reason));
    } else if (const auto* e = event.as<wire::NetworkEvent_ConferenceLobbyInfo>()) {
        onLobbyInfo(q(e->confId), q(e->hostPeerId), q(e->hostName), q(e->hostAvatarHash), q(e->title));
    } else if (const auto* e = event.as<wire::NetworkEvent_ConferenceAdmitted>()) {
        startDetached(onAdmitted(q(e->confId)), failed);
    } else if (const auto* e = event.as<wire::NetworkEvent_ConferenceEnded>()) {
        startDetached(onEnded(q(e->confId), q(e->byPeerId)), failed);
    } else if (const auto* e = event.as<wire::NetworkEvent_ConferenceKicked>()) {
        startDetached(onKicked(q(e->confId), q(e->byPeerId)), failed);
    } else if (const auto* e = event.as<wire::NetworkEvent_ConferenceChatMessage>()) {
        const QString sender = q(e->senderPeerId);
        const auto ts = static_cast<qint64>(e->timestamp);
        // The event brings no message id here, so one is built from sender and timestamp: sender
        // p1 at 1500 gives "conf-p1-1500". The same message delivered twice therefore gets the
        // same id.
        _chat.receiveMessage(conferenceServerId(q(e->confId)), kConferenceChannelId, sender, q(e->text), ts,
                             QStringLiteral("conf-") + sender + QStringLiteral("-") + QString::number(ts),
                             QString(), std::nullopt, std::nullopt, std::nullopt);
    }
}

}  // namespace tarvex

#include "moc_conference_notifier.cpp"
