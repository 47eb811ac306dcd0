#pragma once
// The phone page of meetings: the user's rooms (start one, copy its link, edit, delete), joining
// someone else's meeting, the waiting room while the host decides, the refusal, and the running
// meeting with the host's admission queue. It keeps no meeting state: its body follows the meeting
// holder's record, and when the meeting begins it opens the voice channel page of the meeting.

#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/providers/conference/conference_state.h"

class QVBoxLayout;

namespace tarvex {

class AppState;
class ScreenRegistry;
struct ScreenContext;

class MobileConferencesRoute : public QWidget {
    Q_OBJECT
  public:
    MobileConferencesRoute(AppState& state, ScreenRegistry& registry, ScreenContext& context,
                           QWidget* parent = nullptr);

    // "rooms", "lobby", "denied" or "call": what the body shows.
    QString bodyKind() const { return _bodyKind; }
    QWidget* body() const { return _body; }
    // The meeting's voice page while this page has it open.
    QWidget* callPage() const { return _callPage; }
    // Opens the meeting's voice page unless it is open already.
    void openCall();

  private:
    void onConference(const ConferenceState& conf);
    void rebuild();
    QWidget* buildHeader();
    QWidget* buildRoomList(const ConferenceState& conf);
    QWidget* buildRoomCard(const ConferenceRoom& room);
    QWidget* buildLobby(const ConferenceState& conf);
    QWidget* buildDenied(const ConferenceState& conf);
    QWidget* buildInCall(const ConferenceState& conf);
    QWidget* buildWaitingRow(const WaitingEntry& entry);

    AppState& _state;
    ScreenRegistry& _registry;
    ScreenContext& _context;
    QVBoxLayout* _column;
    QWidget* _bodySlot;
    QWidget* _body = nullptr;
    QString _bodyKind;
    QPointer<QWidget> _callPage;
    bool _callOpen = false;
    std::optional<ConferenceLobbyStatus> _lastStatus;
};

}  // namespace tarvex
