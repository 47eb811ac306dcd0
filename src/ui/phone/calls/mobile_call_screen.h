#pragma once
// The phone page of the one-to-one call: a top bar (minimise, the other party's name, the status
// or the running time), the status banner, the invitation to watch the peer's screen share, the
// call view (speaking avatars without video, else the picture the video gate chooses with the own
// camera in a corner and the source switcher) and the round controls. It never starts or answers a
// call: it draws the call holder's record and calls its operations. A downward drag or the
// minimise button only closes the page; the call goes on under the active call pill. When the call
// ends the page closes itself, and while video shows it keeps the screen awake.

#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/providers/calls/call_state.h"
#include "ui/components/call_rules.h"

class QVBoxLayout;

namespace tarvex {

class AppState;
class MobileClusteredAvatars;
class MobileControlButton;
class MobileSheetDragToMinimize;
class SpeakingRing;

inline constexpr char kCallScreenRouteName[] = "call-screen";

class MobileCallScreen : public QWidget {
    Q_OBJECT
  public:
    MobileCallScreen(AppState& state, QString peerId, QWidget* parent = nullptr);
    ~MobileCallScreen() override;

    // ---- read-outs, also for tests ----
    const QString& peerId() const { return _peerId; }
    QString titleText() const;
    QString statusText() const;
    bool showsVideo() const { return _showsVideo; }
    bool keepsAwake() const { return _keepAwake; }
    VideoGateChoice gateChoice() const { return _choice; }
    const QString& lastGateLine() const { return _lastGateLine; }
    QPointF ownPictureOffset() const { return _ownOffset; }
    QWidget* ownPicture() const { return _ownPicture; }
    QWidget* watchInvite() const { return _invite; }
    QWidget* sourceSwitcher() const { return _switcher; }
    MobileClusteredAvatars* avatars() const { return _avatars; }
    MobileSheetDragToMinimize* dragWrapper() const { return _drag; }
    QWidget* minimiseButton() const { return _minimise; }
    // By accessible role: "mute", "deafen", "route", "camera", "share", "flip", "hangUp"; none
    // when the row has no such control now.
    MobileControlButton* control(const QString& role) const;

    // The own picture after a drag by `delta`, as the finger moves it.
    void dragOwnPictureBy(QPointF delta);
    // The screen-share control's action: stop a running share, else ask in the sheet and start.
    void toggleScreenShare();

  private:
    void onCall(const CallState& call);
    void rebuild();
    QWidget* buildTopBar(const CallState& call);
    QWidget* buildInvite();
    QWidget* buildAudioView(const CallState& call);
    QWidget* buildVideoView(const CallState& call, const CallVideoReadiness& ready);
    QWidget* buildControls(const CallState& call);
    CallVideoReadiness readiness(const CallState& call) const;
    void syncWakelock(bool wanted);
    void onSpeaking();
    void closeSelf();

    AppState& _state;
    QString _peerId;
    QPointF _ownOffset{12, 12};
    bool _keepAwake = false;
    bool _showsVideo = false;
    QString _lastGateLine;
    VideoGateChoice _choice = VideoGateChoice::none;
    std::optional<CallStatus> _lastStatus;

    MobileSheetDragToMinimize* _drag;
    QVBoxLayout* _column;
    QWidget* _body = nullptr;
    QWidget* _minimise = nullptr;
    QWidget* _statusLine = nullptr;
    QWidget* _invite = nullptr;
    QWidget* _ownPicture = nullptr;
    QWidget* _switcher = nullptr;
    QWidget* _videoArea = nullptr;
    MobileClusteredAvatars* _avatars = nullptr;
    SpeakingRing* _areaRing = nullptr;
    SpeakingRing* _ownRing = nullptr;
    QList<MobileControlButton*> _controls;
    bool _rebuildQueued = false;
};

}  // namespace tarvex
