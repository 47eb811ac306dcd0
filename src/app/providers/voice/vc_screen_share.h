#pragma once
// Screen sharing inside a joined voice channel. Any member shares one screen or window and any
// member watches several shares at once. The sharer decides where every viewer is served: over a
// direct leg (at most 15, the only ones that carry the share's sound), or on a branch of a media
// forwarder that re-sends one ingest copy to its viewers: a peer forwarder (a watcher promoted to
// forward to at most 3 consumers) or the infrastructure forwarder the network advertises. A peer
// forwarder may be delegated to feed the infrastructure forwarder, so that the sharer uploads one
// copy less. Viewers ask ("screen_watch") and follow the sharer's assignment ("screen_assign"),
// and walk a ladder of timers and retries when a share does not arrive or dies.
//
// Trust: every channel signal reaching this class already comes from a member of the channel it
// names; this class also requires that channel to be the joined one, that a share's origin names
// its sender wherever the sharer speaks (offers, sharer candidates, assignments), and that
// forwarder signals come from the forwarder the share is routed through. Anything else changes
// nothing and is logged.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "binding/media_stream_native.h"
#include "app/providers/calls/call_screen_share.h"
#include "app/providers/calls/forwarder_info_notifier.h"
#include "app/media/screen_share/screen_share_leg.h"
#include "app/media/transport/connection_seal.h"
#include "app/models/vc_share_signals.h"
#include "app/models/ordered_map.h"
#include "voice_channel_state.h"

namespace tarvex::media {
class RTCPeerConnectionNative;
class RTCVideoRenderer;
}  // namespace tarvex::media

namespace tarvex {

class VoiceChannelNotifier;
class ScreenAudioReceiver;

class VcScreenShare : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxDirectLegs = 15;
    static constexpr int kMaxIncomingLegs = 10;
    static constexpr int kPeerForwarderLoad = 3;
    static constexpr int kRebalanceBatch = 3;
    static constexpr int kMaxExcluded = 2;
    static constexpr int kMaxFallbacks = 2;
    static constexpr int kMaxRerequests = 2;

    struct Timings {
        int trackPollMs = 2000;
        int watchMs = 20000;
        int branchIdleMs = 30000;
        int feedUpMs = 10000;
        int selfAttachRetryMs = 700;
        int reprobeMs = 10000;
        int reprobeAfterRepairMs = 1000;
    };

    // What a watcher reported it can do and how it reaches the sharer.
    struct ViewerProfile {
        bool fwdCapable = false;
        bool fwdFeed = false;
        bool fwdSimulcast = false;
        bool relayPrivate = false;
        QString route;
    };

    // The sharer's record of one forwarder it feeds.
    struct Branch {
        QString forwarder;
        bool isPeer = false;
        PeerSet viewers;
        std::unique_ptr<ScreenShareLeg> ingest;
        bool simulcast = false;
        QString feedTarget;
        bool feedUp = false;
        std::unique_ptr<QTimer> feedTimer;
        std::unique_ptr<QTimer> idleTimer;
        int load() const { return int(viewers.size()) + (feedTarget.isEmpty() ? 0 : 1); }
    };

    struct ShareOrigin {
        QString forwarder;  // the deliverer for an incoming leg, the forwarder for a forwarded watch
        QString kind;
        QString stream;
    };

    explicit VcScreenShare(VoiceChannelNotifier& vc);
    ~VcScreenShare() override;

    // ---- the own share ----
    QCoro::Task<void> startScreenShare(ScreenShareSelection selection);
    QCoro::Task<void> stopScreenShare();
    media::RTCVideoRenderer* localScreenShareRenderer() const { return _localRenderer.get(); }

    // ---- watching ----
    QCoro::Task<void> watchScreenShare(QString shareKey);
    QCoro::Task<void> stopWatchingScreenShare(QString shareKey);
    media::RTCVideoRenderer* getScreenShareRenderer(const QString& shareKey) const;

    // ---- events ----
    // A "screen_*" channel signal from a member of the channel it names.
    QCoro::Task<void> handleSignal(QString from, QString type, QString payload, QString serverId,
                                   QString channelId);
    QCoro::Task<void> handleForwarderSignal(QString from, QString type, QString payload);
    void onMemberConnectionUp(const QString& peerId);
    void onIceRepaired(const QString& peerId, bool direct);
    QCoro::Task<void> cleanupPeerScreenShare(QString peerId);
    QCoro::Task<void> cleanupAllScreenShares();
    // Share sound from the data channel; `sender` is the device it came from.
    void handleScreenAudioPacket(const QString& sender, const QByteArray& packet);
    // The channel's key arrived, rotated or was applied again: legs still without cryptors get them.
    void onFrameKey();

    // ---- what tests and the stage read ----
    const std::map<QString, std::unique_ptr<ScreenShareLeg>>& outgoingLegs() const { return _outgoing; }
    const std::map<QString, std::unique_ptr<ScreenShareLeg>>& incomingLegs() const { return _incoming; }
    const std::vector<std::unique_ptr<Branch>>& branches() const { return _branches; }
    const Branch* branchFor(const QString& forwarder) const;
    const Branch* branchOf(const QString& viewer) const;
    const PeerSet& shareWatchers() const { return _shareWatchers; }
    PeerSet excludedForwarders(const QString& viewer) const { return _excluded.value(viewer); }
    std::optional<QString> forwardedWatch(const QString& shareKey) const;
    const std::optional<QString>& shareStreamId() const { return _shareStreamId; }
    bool hasAudioReceiver(const QString& shareKey) const { return _receivers.contains(shareKey); }
    // The origin object of the own share, or none.
    std::optional<SignalOrigin> myShareOrigin() const;
    QSize effectiveCapFor(const QString& viewer) const;
    QSize ingestCap(const Branch& branch) const;
    bool wantsLowLayer(const Branch& branch, const QString& viewer) const;

    // ---- seams the application fills (tests give fakes) ----
    std::function<std::unique_ptr<ScreenShareLeg>(QVariantMap ice, bool forwarderLeg)> makeLeg;
    // The ICE configuration of a leg to or from a forwarder: no ICE servers (its descriptions
    // carry every candidate), or, while every connection must be relayed, the main one (TURN
    // only, relay policy), so that the forwarder never learns this node's address.
    QVariantMap forwarderLegIceConfiguration() const;
    std::function<QCoro::Task<media::MediaStreamPtr>(QString sourceId, int width, int height, int fps)>
        capture;
    std::function<QCoro::Task<std::unique_ptr<media::RTCVideoRenderer>>(media::MediaStreamPtr)> makePreview;
    std::function<QCoro::Task<void>(media::MediaStreamPtr)> releaseStream;
    std::function<bool(const media::MediaStreamPtr&)> trackEnded = [](const media::MediaStreamPtr&) {
        return false;
    };
    std::function<QCoro::Task<void>(QString forwarder, QString type, QString payload)> sendForwarder;
    std::function<QCoro::Task<void>(QString forwarder)> joinForwarderRoom;
    std::function<void(const QString& forwarder)> leaveForwarderRoom = [](const QString&) {};
    std::function<void(const QString& sharer, bool expect)> setForwarderExpectation = [](const QString&,
                                                                                         bool) {};
    std::function<void(const QString& origin, const QString& kind, const QString& stream,
                       const QString& forwarder, bool active)>
        setForwarderFeed = [](const QString&, const QString&, const QString&, const QString&, bool) {};
    std::function<QCoro::Task<std::optional<QString>>()> localDevicePeerId;
    // This node's own forwarder: takes the forwarder signals addressed to it (true when taken), and
    // forgets a member that is gone (every stream, with an empty id, when the session ends).
    std::function<bool(const QString& from, const QString& type, const QString& payload)> ownForwarder;
    std::function<void(const QString& peerId)> forgetAtOwnForwarder = [](const QString&) {};
    std::function<ForwarderInfo()> forwarderInfo = [] { return ForwarderInfo{}; };
    std::function<bool()> dmCallSharing = [] { return false; };
    std::function<bool()> peerForwarding = [] { return true; };
    std::function<QSize()> largestDisplay = [] { return QSize(); };
    // The route of the channel connection to a member: "direct", "relay" or "" when unknown.
    std::function<QCoro::Task<QString>(QString peerId)> probeRoute;
    std::function<QCoro::Task<QStringList>()> remoteAudioTrackIds;
    std::function<QCoro::Task<qint64>(QStringList trackIds)> voiceRedirectStart;
    std::function<QCoro::Task<void>()> voiceRedirectStop;
    // Frame encryption of a leg with the channel's key: cryptors for its senders (or receivers)
    // under the participant; false while no key is held (the leg's offer or answer then waits for
    // the key). Dropping takes one direction of a participant.
    std::function<QCoro::Task<bool>(ScreenShareLeg* leg, QString participant, bool sender)> sealLeg;
    std::function<QCoro::Task<void>(QString participant, bool sender)> unsealLeg;
    std::function<bool(const QString& peerId)> hasPeerChannel = [](const QString&) { return false; };
    std::function<void(const QString& peerId, const QByteArray& packet)> sendScreenAudio =
        [](const QString&, const QByteArray&) {};
    std::function<std::unique_ptr<ScreenAudioReceiver>()> makeReceiver;
    std::function<std::optional<QString>()> audioOutputDevice = [] { return std::optional<QString>(); };
    std::function<void(bool started)> streamSound = [](bool) {};
    // A 4-digit lowercase hexadecimal stream id from a secure source.
    std::function<QString()> newStreamId;
    std::function<void(const QString& line)> log;
    Timings timings;

  signals:
    // A watched share's video started (the record may not change with it).
    void renderersChanged();

  private:
    using LegMap = std::map<QString, std::unique_ptr<ScreenShareLeg>>;
    using TimerMap = std::map<QString, std::unique_ptr<QTimer>>;

    const VoiceChannelState& st() const;
    void setShareState(const VoiceChannelState::Changes& changes);
    void vcLog(const QString& line) const;
    bool joined() const;
    bool sharing() const;
    QString ownId() const;
    void send(const QString& peerId, const QString& type, const QString& payload);
    void sendFwd(const QString& forwarder, const QString& type, const QString& payload);
    QCoro::Task<void> sendFwdAwaited(QString forwarder, QString type, QString payload);
    static QString originText(const SignalOrigin& origin);
    static QString shareKeyOf(const QString& sender, const std::optional<SignalOrigin>& origin);
    void armTimer(TimerMap& timers, const QString& key, int ms, std::function<void()> fire);
    void cancelTimer(TimerMap& timers, const QString& key);
    QCoro::Task<void> closeLeg(std::unique_ptr<ScreenShareLeg> leg);

    // Frame encryption of the legs. A slot is one direction of one participant ("screen:" and the
    // viewer of a direct leg, the forwarder of an ingest leg, the share of an incoming leg); the
    // cryptor service keys its cryptors so, so at most one leg holds a slot: an ingest leg before
    // a direct leg to the same member (that one is closing when both exist).
    struct Seal {
        QString participant;
        bool sender = false;
        quint64 leg = 0;  // the serial of the leg its cryptors were made for
    };
    struct SealTarget {
        QString participant;
        bool sender = false;
        ScreenShareLeg* leg = nullptr;
    };
    std::map<QString, SealTarget> sealTargets() const;
    // One pass at a time brings the cryptors in line with the legs: those of a leg that no longer
    // holds its slot go, and every leg without them gets them once the key is held. A call while a
    // pass runs makes that pass go round again.
    QCoro::Task<void> reseal();
    bool isSealed(quint64 leg) const;
    // Waits until the leg with this serial holds its cryptors; false when it went first.
    QCoro::Task<bool> untilSealed(quint64 leg);
    void flushEarlyIce(const QString& queue, ScreenShareLeg& leg);
    void broadcastScreenState(bool enabled);
    QCoro::Task<void> releasePreview();
    void refocusAfterOwnShare();
    // A member's share ended while focused: the own share while it runs, else the first watched
    // share left, else none.
    std::optional<QString> focusAfterShareEnds(const OrderedMap<bool>& sharingMap,
                                               const PeerSet& watching) const;

    // sharer: direct legs
    QCoro::Task<void> sendScreenShareToPeer(QString viewer);
    void handleScreenAnswer(const QString& from, const VcScreenSdpSignal& o);
    void handleScreenIce(const QString& from, const VcScreenIceSignal& o);
    QCoro::Task<void> startLegSound(QString viewer, ScreenShareLeg* leg);
    QCoro::Task<void> disarmVoiceRedirect();

    // sharer: placement
    QCoro::Task<void> handleScreenWatch(QString viewer, VcScreenWatchSignal o);
    std::optional<QString> pickForwarderFor(const QString& viewer) const;
    std::optional<QString> pickSpreadTargetFor(const QString& viewer) const;
    bool isPromotable(const QString& member, const PeerSet& excluded) const;
    // The first peer branch, in branch order, that is not the viewer's own, not excluded for it
    // and below the load of 3.
    std::optional<QString> peerBranchWithRoom(const QString& viewer, const PeerSet& excluded) const;
    QCoro::Task<bool> maybeRebalanceOntoCandidate(QString candidate);
    QCoro::Task<void> assignViewerToForwarder(QString viewer, QString forwarder);
    Branch* mutableBranchFor(const QString& forwarder);
    Branch* mutableBranchOf(const QString& viewer);
    QCoro::Task<void> removeViewerFromBranch(QString forwarder, QString viewer);
    void armIdleTimer(Branch& branch);
    QCoro::Task<void> revertBranchViewersToDirect(QString forwarder);
    QCoro::Task<void> teardownBranch(QString forwarder, bool revert, bool unregister);
    QCoro::Task<void> teardownAllBranches();
    bool canOpenDirect(const QString& viewer) const;
    void maybeLeaveFwdRoom(const QString& forwarder);

    // sharer: ingest, registration, feeders
    QCoro::Task<void> registerStreamAtForwarder(QString forwarder);
    QCoro::Task<void> ensureIngestLeg(QString forwarder);
    QCoro::Task<void> reofferIngest(QString forwarder);
    QString feederFor(const Branch& branch) const;
    QCoro::Task<void> maybeElectFeeder();
    QCoro::Task<void> sendFeedAssign(QString peerForwarder, QString target);
    QCoro::Task<void> handleFeedState(QString feeder, QString target, bool up);
    QCoro::Task<void> revokeFeed(QString forwarder);
    // Ends a peer forwarder's feed without restoring the fed forwarder's ingest.
    QCoro::Task<void> withdrawFeed(QString feeder);

    // viewer
    void handleScreenState(const QString& from, const VcScreenStateSignal& o);
    QString watchPayload(const QString& shareKey, const QString& route);
    bool canForwardShares() const;
    QCoro::Task<void> handleScreenOffer(QString from, VcScreenSdpSignal o);
    QCoro::Task<std::optional<QString>> attachIncomingShare(QString deliverer, QString offer,
                                                            QString shareKey,
                                                            std::optional<SignalOrigin> origin,
                                                            bool forwarderLeg);
    void armWatchNoShowTimer(const QString& shareKey);
    QCoro::Task<void> rerequestDirectShare(QString shareKey);
    QCoro::Task<void> fallbackToDirect(QString shareKey);
    void revertWatch(const QString& shareKey, const QString& line);
    QCoro::Task<void> handleScreenAssign(QString from, ScreenAssignSignal o);
    bool handleFeedDelegation(const QString& shareKey, const SignalOrigin& origin, const QString& target);
    QCoro::Task<void> handleFwdEgressOffer(QString from, ForwarderSignal o);
    void handleFwdError(const QString& from, const ForwarderSignal& o);
    void sendFeedState(const QString& shareKey, const QString& forwarder, bool up);
    SignalOrigin forwardedOrigin(const QString& shareKey) const;

    // routes
    QCoro::Task<QString> routeHintTo(QString shareKey);
    QCoro::Task<QString> probeRouteFresh(QString shareKey);
    bool canReprobeRoute(const QString& shareKey) const;
    void scheduleRouteReprobe(const QString& shareKey, int delayMs);

    VoiceChannelNotifier& _vc;

    // own share
    LegMap _outgoing;
    std::map<QString, std::vector<LegCandidate>> _earlyShareIce;
    PeerSet _shareWatchers;
    OrderedMap<QSize> _viewerCaps;
    OrderedMap<ViewerProfile> _viewerProfiles;
    OrderedMap<PeerSet> _excluded;
    std::vector<std::unique_ptr<Branch>> _branches;
    std::optional<QString> _shareStreamId;
    std::optional<QString> _sharePeerId;
    media::MediaStreamPtr _localStream;
    std::unique_ptr<media::RTCVideoRenderer> _localRenderer;
    int _shareWidth = 1920, _shareHeight = 1080, _shareFrameRate = 60;
    bool _shareAudio = false;
    qint64 _sharePid = 0, _shareWindowHwnd = 0;
    ScreenContentProfile _shareProfile = ScreenContentProfile::motion;
    QTimer _trackPoller;
    bool _trackCheckFired = false;
    bool _stoppingShare = false;
    bool _startingShare = false;
    qint64 _voiceRedirectPid = 0;
    bool _voiceRedirectArmed = false;

    // watched shares
    LegMap _incoming;
    std::map<QString, ShareOrigin> _incomingOrigins;
    std::map<QString, ShareOrigin> _forwardedWatches;
    TimerMap _watchTimers;
    std::map<QString, int> _fallbackAttempts;
    std::map<QString, int> _directRerequests;
    PeerSet _selfAttachRetried;
    std::map<QString, QString> _suppliedFeeds;
    PeerSet _failedFeeders;
    std::map<QString, QString> _lastRouteHint;
    TimerMap _reprobeTimers;
    std::map<QString, std::unique_ptr<ScreenAudioReceiver>> _receivers;

    // frame encryption
    std::map<QString, Seal> _seals;
    bool _resealing = false;
    SealWaiters _sealWaiters;  // offers and answers of legs not yet sealed
    bool _resealAgain = false;
    quint64 _sealingLeg = 0;
    // Legs whose offer or answer is made, so that their senders or receivers exist.
    std::set<quint64> _describedLegs;
    // Legs closed while their cryptors were being made; they go once that step is over.
    std::vector<std::unique_ptr<ScreenShareLeg>> _closedWhileSealing;
};

}  // namespace tarvex
