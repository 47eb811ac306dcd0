#pragma once
// The holder of meetings: the user's own rooms, and the one meeting the user hosts or joins. It
// calls the core's conference operations, follows the core's lobby events (handed over by the
// event hub), files the meeting's chat lines into the channel conversations, and starts and
// stops the meeting's voice channel.
//
// Ended and kicked events are trusted only from the host (any device of the host's identity);
// the core already drops conference payloads from anyone else, this is the second line.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "conference_state.h"
#include "app/providers/base/state_holder.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace wire {
class NetworkEvent;
}

class ChannelChatNotifier;
class VoiceChannelNotifier;

enum class ConferenceToast { success, error, info };

class ConferenceNotifier : public StateNotifier<ConferenceState> {
    Q_OBJECT
  public:
    static constexpr const LogArea& kLog = logs::conf;

    ConferenceNotifier(VoiceChannelNotifier& voice, ChannelChatNotifier& chat, QObject* parent = nullptr);

    // None of these lets a failure of the core escape.
    QCoro::Task<void> loadRooms();
    QCoro::Task<std::optional<ConferenceRoom>> createRoom(QString accessCode, QString name, bool waitingRoom);
    // `accessCode`: none keeps the room's code, "" removes it, other text replaces it.
    QCoro::Task<std::optional<ConferenceRoom>> updateRoom(std::optional<QString> accessCode,
                                                          bool passThroughFlag, QString confId, QString name,
                                                          bool waitingRoom);
    QCoro::Task<void> deleteRoom(QString confId);
    QCoro::Task<void> startMeeting(ConferenceRoom room);
    QCoro::Task<void> requestJoin(QString confId, std::optional<QString> accessCode = std::nullopt);
    QCoro::Task<void> leaveMeeting();
    QCoro::Task<void> endMeeting();
    QCoro::Task<void> admit(QString peerId);
    QCoro::Task<void> deny(QString peerId);
    QCoro::Task<void> kick(QString peerId);
    // Switches the shell to the conference tab and reloads the rooms.
    void openTab();

    // The core's lobby events.
    void onJoinRequest(const QString& confId, const QString& peerId, const QString& displayName);
    // `title` is the room's name as its host calls it (empty when the host named none).
    void onLobbyInfo(const QString& confId, const QString& hostPeerId, const QString& hostName,
                     const QString& hostAvatarHash, const QString& title = {});
    void onDenied(const QString& confId, const QString& reason);
    QCoro::Task<void> onAdmitted(QString confId);
    QCoro::Task<void> onEnded(QString confId, QString senderPeerId);
    QCoro::Task<void> onKicked(QString confId, QString senderPeerId);

    // The conference events of the core's stream; the chat lines go to the channel conversations.
    void route(const wire::NetworkEvent& event);

    // ---- seams the application fills ----
    std::function<void(const QString& text, ConferenceToast kind)> toast = [](const QString&,
                                                                              ConferenceToast) {};
    std::function<QString()> ownPeerId = [] { return QString(); };
    std::function<QString()> ownDisplayName = [] { return QString(); };
    std::function<QString(const QString& devicePeerId)> identityOf = [](const QString& id) { return id; };
    // Whether the identity is an accepted friend.
    std::function<bool(const QString& identity)> isAcceptedFriend = [](const QString&) { return false; };
    // True while a one-to-one call rings, connects or runs.
    std::function<bool()> callBusy = [] { return false; };
    // Closes a split view, selects the conference tab and clears the server selection.
    std::function<void()> showTab = [] {};

  private:
    void console(const QString& line) const;
    bool sameIdentity(const QString& a, const QString& b) const;
    bool hosting() const { return state().activeConfId && state().isHost; }
    void clearConfChat(const QString& confId);
    QCoro::Task<void> leaveVoiceIfInConference(QString confId);
    QCoro::Task<void> leavePrevious();
    // Leaves the voice channel, tells the core (ending when `end`), clears the chat and the meeting.
    QCoro::Task<void> tearDown(QString confId, bool end, bool quiet);

    VoiceChannelNotifier& _voice;
    ChannelChatNotifier& _chat;
    // Whether the last join request carried an access code.
    bool _askedWithCode = false;
};

}  // namespace tarvex
