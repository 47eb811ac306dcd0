#pragma once
// The phone page of the joined voice channel, which also shows a meeting (the channel "main" of
// the meeting's "conf:" server): who is in it and who speaks, or the watched screen shares and
// cameras, a top bar with the channel's name and the time in it, and mute, deafen, camera and
// leave. It never joins: until the voice holder reports the user in this channel it says "Not
// connected", and once the user leaves the channel it closes itself. Minimising (the button or a
// drag down) keeps the user in the channel; the voice channel pill then stands for it.

#include <QPointF>
#include <QWidget>
#include <optional>

#include "ui/phone/calls/call_page_rules.h"

class QVBoxLayout;

namespace tarvex {

class AppState;
class MobileClusteredAvatars;
class MobileControlButton;
class MobileSheetDragToMinimize;
class SpeakingRing;
struct VoiceChannelState;

class MobileVoiceChannelRoute : public QWidget {
    Q_OBJECT
  public:
    MobileVoiceChannelRoute(AppState& state, QString serverId, QString channelId, QString channelName,
                            QWidget* parent = nullptr);
    ~MobileVoiceChannelRoute() override;

    // ---- read-outs, also for tests ----
    const QString& serverId() const { return _serverId; }
    const QString& channelId() const { return _channelId; }
    bool connected() const { return _inChannel; }
    bool keepsAwake() const { return _keepAwake; }
    bool showsVideo() const { return _showsVideo; }
    QString titleText() const;
    QWidget* notConnectedText() const { return _notConnected; }
    MobileSheetDragToMinimize* dragWrapper() const { return _drag; }
    MobileClusteredAvatars* avatars() const { return _avatars; }
    QList<QWidget*> watchButtons() const { return _watchButtons; }
    QWidget* sourceSwitcher() const { return _switcher; }
    QWidget* minimiseButton() const { return _minimise; }
    std::optional<VoiceLargePicture> largePicture() const { return _picture; }
    QPointF ownPictureOffset() const { return _ownOffset; }
    // "mute", "deafen", "camera", "leave".
    MobileControlButton* control(const QString& role) const;

    void dragOwnPictureBy(QPointF delta);

  private:
    void onVoice(const VoiceChannelState& vc);
    void rebuild();
    QWidget* buildTopBar(const VoiceChannelState& vc, const std::optional<QString>& focused);
    QWidget* buildAudioView(const VoiceChannelState& vc);
    QWidget* buildVideoView(const VoiceChannelState& vc);
    QWidget* buildControls(const VoiceChannelState& vc);
    QWidget* buildCameraGrid(const QStringList& cameras);
    void onSpeaking();
    void syncWakelock(bool wanted);
    void closeSelf();
    VoiceSelf self() const;

    AppState& _state;
    QString _serverId;
    QString _channelId;
    QString _channelName;
    QPointF _ownOffset{12, 12};
    bool _keepAwake = false;
    bool _inChannel = false;
    bool _showsVideo = false;
    std::optional<VoiceLargePicture> _picture;

    QVBoxLayout* _outer;
    QWidget* _content = nullptr;
    QWidget* _notConnected = nullptr;
    MobileSheetDragToMinimize* _drag = nullptr;
    QWidget* _minimise = nullptr;
    QWidget* _videoArea = nullptr;
    QWidget* _switcher = nullptr;
    MobileClusteredAvatars* _avatars = nullptr;
    QList<QWidget*> _watchButtons;
    QList<MobileControlButton*> _controls;
    // Camera tiles' rings by the peer they show.
    QList<QPair<QString, SpeakingRing*>> _rings;
    QString _ownEntry;
};

}  // namespace tarvex
