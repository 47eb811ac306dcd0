#pragma once
// Everything the application knows about server voice channels: the membership of every channel
// the core reports, the joined channel with its live media session, the members' announced audio
// and camera states, the own mute, deafen, push-to-talk and camera switches, the stage layout and
// the channel's frame key with its healing.
//
// Joining has two halves: `joinChannel` only clears the way and asks the core; the core's report
// of the own join (`onLocalJoined`) builds the session. Every await of the bring-up re-checks the
// join generation, so a leave or a newer join made meanwhile wins.
//
// Every channel signal is bound to its sender: it must be a member of the joined channel, other
// than this user, and mesh negotiation must come from a member of the session's channel. A signal
// that fails these checks changes nothing and is logged.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/providers/base/state_holder.h"
#include "vc_speaking_notifier.h"
#include "app/media/calls/camera_presence.h"
#include "app/media/voice_channels/voice_channel_session.h"
#include "voice_channel_state.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace wire {
class NetworkEvent;
}
class VcScreenShare;

class VoiceChannelNotifier : public StateNotifier<VoiceChannelState> {
    Q_OBJECT
  public:
    static constexpr const LogArea& kLog = logs::vc;
    enum class Sound { joinVoice, leaveVoice, toggle };

    struct Timings {
        int healTickMs = 2000;
        int keylessTickMs = 5000;
        int keylessMaxTicks = 24;
        int healStep1Ms = 2000;
        int healStep2Ms = 4000;
        int healStep3Ms = 8000;
        int rebootstrapSpacingMs = 60000;
        int missingKeyPingMs = 5000;
    };

    explicit VoiceChannelNotifier(QObject* parent = nullptr);
    ~VoiceChannelNotifier() override;

    VcSpeakingNotifier& speakingProvider() { return _speaking; }
    // Screen sharing in the joined channel.
    VcScreenShare& screenShare() { return *_screenShare; }
    VcLocalSpeakingNotifier& localSpeakingProvider() { return _localSpeaking; }

    // ---- session ----
    // Refused (with a toast) while a one-to-one call is not idle; leaves a joined channel first.
    QCoro::Task<void> joinChannel(QString serverId, QString channelId);
    // What the own leave does to the view: the user's own leave goes back to the text channel
    // selected before the join; a leave made for a call keeps whatever the user looks at.
    enum class LeaveView { restore, keep };
    QCoro::Task<void> leaveChannel(LeaveView view = LeaveView::restore);
    QCoro::Task<void> onLocalJoined(QString serverId, QString channelId);
    void onLocalLeft();
    // The text channel selected before a voice channel was entered; written by the event routing.
    std::optional<QString> preVcChannelId;

    // ---- membership ----
    void onPeerJoined(const QString& serverId, const QString& channelId, const QString& peerId);
    void onPeerLeft(const QString& serverId, const QString& channelId, const QString& peerId);
    QCoro::Task<void> onRemotePeerJoined(QString peerId);
    QCoro::Task<void> onRemotePeerLeft(QString peerId, bool inMyChannel);
    QCoro::Task<void> onPeerDisconnected(QString peerId);
    // The session heard nothing from a connected member for a while: the core is asked whether it
    // is gone.
    QCoro::Task<void> onMemberUnheard(QString peerId);
    void clearServerParticipants(const QString& serverId);
    // Who is in a voice channel the user can see, joined or not, as the core knows it now
    // (voice_channel_members.cpp): for a channel shown before any event about it. The events that
    // arrive while the question runs are applied on top of the answer, so a member who left
    // meanwhile stays out.
    QCoro::Task<void> loadChannelMembers(QString serverId, QString channelId);
    static constexpr std::size_t kMembershipJournalLimit = 4096;

    // ---- signals, mode, keys ----
    QCoro::Task<void> handleSignal(QString from, QString type, QString payload, QString serverId,
                                   QString channelId);
    QCoro::Task<void> onModeChanged(QString serverId, QString channelId, QString mode,
                                    QStringList neighbours);
    QCoro::Task<void> onEpochChanged(QString serverId, std::int64_t epoch, QByteArray key,
                                     std::optional<QString> channelId);

    // ---- audio ----
    void toggleMute();
    void toggleDeafen();
    void setPttTransmit(bool transmitting);
    void setVoiceInputMode(bool pushToTalk);
    void setPeerVolume(const QString& peerId, double volume);
    bool pttMode() const { return _pttMode; }

    // ---- camera and stage ----
    QCoro::Task<void> toggleCamera();
    media::RTCVideoRenderer* getCameraRenderer(const QString& peerId) const;
    void setGridView(bool grid);
    void setFocusedSource(const QString& peerId, const QString& sourceType);

    // The voice-channel events of the core's stream, routed as the event hub hands them over.
    void route(const wire::NetworkEvent& event);

    // The live session, if any.
    VoiceChannelSession* session() const { return _service.get(); }
    // 4 s after a join, and after AI noise suppression was switched on or its engine changed:
    // the session checks that the AI suppression really runs (once, for the current session).
    static constexpr int kNoiseSuppressionCheckMs = 4000;
    void scheduleNoiseSuppressionCheck();
    // A member of the joined channel whose connection is not up this long after the dial gets an
    // error toast, once a session: the channel would say "Voice Connected" while nothing flows.
    int memberMediaUpMs = 15000;
    // The id the session runs under (this device's peer id), empty before a join.
    const QString& localPeerId() const { return _localPeerId; }

    // ---- seams the application fills ----
    std::function<std::unique_ptr<VoiceChannelSession>(QVariantMap iceConfiguration, QString selfPeerId)>
        makeSession;
    // The identity's own peer id (empty before one is loaded).
    std::function<QString()> ownPeerId = [] { return QString(); };
    // True while a one-to-one call rings, connects or runs.
    std::function<bool()> inCall = [] { return false; };
    std::function<QVariantMap()> iceConfiguration = [] { return QVariantMap(); };
    std::function<VoiceAudioSettings()> audioSettings = [] { return VoiceAudioSettings{}; };
    std::function<bool()> alwaysRelayCalls = [] { return false; };
    // A channel's name from the selected server's channel list, none when it is not listed.
    std::function<std::optional<QString>(const QString& channelId)> listedChannelName = [](const QString&) {
        return std::optional<QString>();
    };
    // Whether the channel is restricted to some members (a subgroup key protects it).
    std::function<bool(const QString& channelId)> channelUsesSubgroup = [](const QString&) { return false; };
    std::function<void(Sound)> playSound = [](Sound) {};
    std::function<void(const QString& text)> toast = [](const QString&) {};
    // Whether the system lists a camera: what a camera that did not start is told as.
    std::function<QCoro::Task<bool>()> cameraListed = anyCameraListed;
    std::function<QString(const QString& peerId)> memberName = [](const QString& peerId) { return peerId; };
    // Recording notices of members (start or stop) and a lost member.
    std::function<void(const QString& peerId, bool started)> onRemoteRecording = [](const QString&, bool) {};
    std::function<void(const QString& peerId)> onRecordingPeerGone = [](const QString&) {};
    // The screen-share signals ("screen_*") and the member connection hook, for the share code.
    std::function<QCoro::Task<void>(QString from, QString type, QString payload, QString serverId,
                                    QString channelId)>
        screenShareSignal;
    std::function<void(const QString& peerId)> onMemberConnectionUp = [](const QString&) {};
    // A member left the joined channel or dropped off the network; an ICE repair of a member's
    // connection ended (on a direct route or not); the session is being torn down; a signal of
    // the forwarder protocol arrived.
    std::function<void(const QString& peerId)> onMemberGone = [](const QString&) {};
    std::function<void(const QString& peerId, bool direct)> onMemberRouteRepaired = [](const QString&, bool) {
    };
    std::function<QCoro::Task<void>()> onSessionEnding;
    // The channel's frame key was set on the session (arrived, rotated or applied again).
    std::function<void()> onFrameKeyApplied = [] {};
    std::function<QCoro::Task<void>(QString from, QString type, QString payload)> forwarderSignal;
    // Starts (false) or stops (true) the own screen share; the stage hides its share control
    // while none is installed.
    std::function<void(bool currentlySharing)> screenShareToggle;
    // Sends one channel signal; the core's `voiceChannelSendSignal` by default.
    std::function<void(const QString& serverId, const QString& channelId, const QString& peerId,
                       const QString& type, const QString& payload)>
        sendSignal;
    // Asks the core to re-emit (false) or re-bootstrap (true) the channel key for a member.
    std::function<void(const QString& serverId, const QString& channelId, const QString& peerId,
                       bool rebootstrap)>
        healCore;
    // The selected channel of the selected server, and a new selection (empty: the server's
    // first text channel).
    std::function<std::optional<QString>()> selectedChannel;
    std::function<void(const QString& channelId)> selectChannel;
    // The members of a voice channel as the core knows them; the core's `voiceChannelMembers`
    // by default.
    std::function<QCoro::Task<QStringList>(QString serverId, QString channelId)> fetchChannelMembers;
    // Asks whether a member the session no longer hears is gone (the core's voiceMemberUnheard by
    // default): true when it was taken out of the channel.
    std::function<QCoro::Task<bool>(QString peerId)> memberUnheard;
    // Monotonic milliseconds; replaceable by tests.
    std::function<std::int64_t()> clockMs;
    Timings timings;

  private:
    // The share code replaces the share fields of the record and reads the connection marks.
    friend class VcScreenShare;

    struct CachedKey {
        std::int64_t epoch = 0;
        QByteArray key;
    };
    struct HeldSignal {
        QString from, type, payload, serverId, channelId;
        std::int64_t atMs = 0;
    };
    struct HealStep {
        std::int64_t at = 0;
        int step = 0;
    };

    // A membership change, kept while a members question runs (voice_channel_members.cpp).
    struct MembershipNote {
        enum class Kind { joined, left, gone, serverCleared };
        quint64 seq = 0;
        Kind kind = Kind::joined;
        QString serverId, channelId, peerId;
    };
    void noteMembership(MembershipNote::Kind kind, const QString& serverId, const QString& channelId,
                        const QString& peerId);

    void console(const QString& line) const;
    void send(const QString& peerId, const QString& type, const QString& payload);
    PeerSet ownIds() const;
    bool isOwnId(const QString& peerId) const;
    bool joinSuperseded(quint64 generation, const VoiceChannelSession* service);
    QCoro::Task<void> teardownCall();
    static QCoro::Task<void> closeAndDrop(std::unique_ptr<VoiceChannelSession> service);
    void holdSignal(HeldSignal held);
    void replayHeldSignals(const QString& peerId);
    QCoro::Task<QString> resolveChannelName(QString serverId, QString channelId);
    void installHooks(VoiceChannelSession& service);
    void watchMemberMedia(const QString& peerId);
    void applyTxGate();
    void broadcastAudioState();
    void broadcastCameraState(bool enabled);
    void onRemoteAudioState(const QString& from, const QString& payload);
    void handleCameraState(const QString& from, const QString& payload);
    void onRemoteCameraRenderer(const QString& peerId, media::RTCVideoRenderer* renderer);
    void cleanupPeerCamera(const QString& peerId);
    void forgetHealOf(const QString& peerId);
    bool fromChannelMember(const QString& from, const QString& serverId, const QString& channelId,
                           const QString& type) const;

    // frame keys
    static QString cacheKey(const QString& serverId, const std::optional<QString>& channelId);
    std::optional<CachedKey> keyForJoined() const;
    QCoro::Task<void> applyKeyAtBringUp(quint64 generation, VoiceChannelSession* service);
    void onSframeCryptorState(const QString& peerId, const QString& kind, bool isReceiver,
                              media::CryptorState state);
    QCoro::Task<void> sframeHealTick();
    QCoro::Task<void> sframeHealReapply(QString peerId);
    void healToCore(const QString& peerId, bool rebootstrap);
    void resetSframeHeal();
    void armSframeKeylessWatchdog();
    void sframeKeylessTick();
    std::int64_t now() const;

    VcSpeakingNotifier _speaking;
    std::unique_ptr<VcScreenShare> _screenShare;
    VcLocalSpeakingNotifier _localSpeaking;

    std::unique_ptr<VoiceChannelSession> _service;
    bool _leaving = false;
    // The leave under way keeps the view: the core's report of it selects nothing.
    bool _keepViewAtLeave = false;
    quint64 _joinGen = 0;
    std::shared_ptr<bool> _teardownRunning;  // set while a forced tear-down runs
    PeerSet _connectedPeers;
    QString _localPeerId;
    std::map<QString, media::RTCVideoRenderer*> _remoteCameraRenderers;
    bool _pttMode = false;
    bool _pttHeld = false;
    // The mute the user chose, which undeafening returns to.
    bool _mutedBeforeDeafen = false;
    // Members told of this session whose audio did not come up.
    PeerSet _mediaFailedToldOf;
    std::vector<HeldSignal> _heldSignals;
    quint64 _membershipSeq = 0;
    int _membersAsking = 0;
    bool _membershipJournalFull = false;
    std::vector<MembershipNote> _membershipJournal;

    std::map<QString, CachedKey> _sframeKeyCache;
    OrderedMap<std::int64_t> _sframeFailing;
    std::map<QString, HealStep> _sframeHealSteps;
    std::map<QString, int> _sframeEscalations;
    std::map<QString, std::int64_t> _sframeMissingKeyPings;
    std::optional<std::int64_t> _sframeLastRebootstrap;
    QTimer _sframeHealTimer;
    QTimer _sframeKeylessTimer;
    int _sframeKeylessTicks = 0;
};

}  // namespace tarvex
