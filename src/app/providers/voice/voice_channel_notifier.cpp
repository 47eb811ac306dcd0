/*
 * Runs the local user's stay in a voice channel, from the join request to the closed media
 * session. Core events enter through route(), which updates the member lists and starts coroutines
 * for bring-up, tear-down, mode changes, signals and keys. A join or leave call asks the core
 * first, and the matching event then changes the record. Those coroutines share _service, _joinGen
 * and _leaving, and any of the three may change at a co_await. The code after a wait therefore
 * checks that the notifier still exists and, during bring-up, that its generation is still
 * current.
 */
#include "voice_channel_notifier.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>
#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "bridge/api/crdt.h"
#include "bridge/api/network.h"
#include "app/services/report_sink.h"
#include "app/detached_task.h"
#include "vc_screen_share.h"
#include "app/models/vc_share_signals.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

// Gives the two key timers their interval and handler without starting them, then connects the
// screen share code through hooks. The hooks hold a raw pointer to the object owned by
// _screenShare, so it has to be created before they are filled and must not be replaced under
// them.
VoiceChannelNotifier::VoiceChannelNotifier(QObject* parent) : StateNotifier(VoiceChannelState{}, parent) {
    _sframeHealTimer.setInterval(timings.healTickMs);
    _sframeKeylessTimer.setInterval(timings.keylessTickMs);
    connect(&_sframeHealTimer, &QTimer::timeout, this,
            [this] { startDetached(sframeHealTick(), kLog(u"heal tick failed: ")); });
    connect(&_sframeKeylessTimer, &QTimer::timeout, this, [this] { sframeKeylessTick(); });
    // The channel's screen shares ride the hooks above; the application adds the picker and media.
    _screenShare = std::make_unique<VcScreenShare>(*this);
    VcScreenShare* share = _screenShare.get();
    screenShareSignal = [share](QString from, QString type, QString payload, QString serverId,
                                QString channelId) {
        return share->handleSignal(from, type, payload, serverId, channelId);
    };
    forwarderSignal = [share](QString from, QString type, QString payload) {
        return share->handleForwarderSignal(from, type, payload);
    };
    onMemberConnectionUp = [share](const QString& peerId) { share->onMemberConnectionUp(peerId); };
    onMemberRouteRepaired = [share](const QString& peerId, bool direct) {
        share->onIceRepaired(peerId, direct);
    };
    onMemberGone = [share](const QString& peerId) {
        startDetached(share->cleanupPeerScreenShare(peerId), kLog(u"share clean-up failed: "));
    };
    // teardownCall() awaits this task before it takes the session out of _service, so the shares
    // are cleaned up while the session is still open.
    onSessionEnding = [share] { return share->cleanupAllScreenShares(); };
    onFrameKeyApplied = [share] { share->onFrameKey(); };
}

VoiceChannelNotifier::~VoiceChannelNotifier() {
    // The share code reads the record while it goes.
    _screenShare.reset();
}

// noquote() keeps QDebug from putting quotation marks round the QString and escaping its contents.
void VoiceChannelNotifier::console(const QString& line) const {
    qDebug().noquote() << line;
}

// The fallback is a steady clock, so differences between two readings stay right when the system
// time is changed. The value is no calendar time and must not be stored or shown as a date.
std::int64_t VoiceChannelNotifier::now() const {
    if (clockMs) return clockMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Signals are addressed within the current channel, so without one the call drops the signal and
// reports nothing. A sendSignal hook, when set, takes the place of the core call.
void VoiceChannelNotifier::send(const QString& peerId, const QString& type, const QString& payload) {
    const VoiceChannelState& st = state();
    if (!st.currentServerId || !st.currentChannelId) return;
    if (sendSignal) {
        sendSignal(*st.currentServerId, *st.currentChannelId, peerId, type, payload);
        return;
    }
    try {
        startDetached(api::voiceChannelSendSignal(s(*st.currentServerId), s(*st.currentChannelId), s(peerId),
                                                  s(type), s(payload)));
    } catch (const std::exception& e) {
        console(kLog(u"Signal send failed (%1): %2").arg(type, QString::fromUtf8(e.what())));
    }
}

// The local user can appear under two ids, the one from ownPeerId and the device's. Both go into
// the set, so that loops over participants skip the user under either. Without a session the
// device id comes from _localPeerId, and empty ids are left out.
PeerSet VoiceChannelNotifier::ownIds() const {
    PeerSet ids;
    const QString own = ownPeerId ? ownPeerId() : QString();
    if (!own.isEmpty()) ids.insert(own);
    const QString device = _service ? _service->selfPeerId() : _localPeerId;
    if (!device.isEmpty()) ids.insert(device);
    return ids;
}

bool VoiceChannelNotifier::isOwnId(const QString& peerId) const {
    return ownIds().contains(peerId);
}

// ---- session ----

QCoro::Task<void> VoiceChannelNotifier::joinChannel(QString serverId, QString channelId) {
    // A QPointer turns null when the notifier is destroyed. The coroutine can be resumed after
    // that, so self is tested after a wait before any member is touched.
    QPointer<VoiceChannelNotifier> self(this);
    if (inCall && inCall()) {
        console(kLog(u"Cannot join voice channel — in a call"));
        try {
            toast(QStringLiteral("You're in a call. Hang up to join a voice channel."));
        } catch (const std::exception& e) {
            console(kLog(u"in-call toast failed: ") + QString::fromUtf8(e.what()));
        }
        co_return;
    }
    if (_teardownRunning) {
        console(kLog(u"joinChannel waiting for in-flight teardown"));
        // Only a weak reference is kept, because the wait ends when the last owner of the flag is
        // gone. Holding a shared_ptr here would keep the flag alive and the loop would never
        // finish.
        const std::weak_ptr<bool> running = _teardownRunning;
        // The forced tear-down clears the flag when it ends; wait for that.
        while (self && running.lock()) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (!self) co_return;
    }
    // The old channel is left completely, media included, before the new one is asked for.
    if (state().isJoined()) {
        co_await leaveChannel();
        if (!self) co_return;
    }
    // This only asks the core. The record and the media session follow when route() receives the
    // joined event with isSelf set and starts onLocalJoined().
    co_await api::voiceChannelJoin(s(serverId), s(channelId));
}

QCoro::Task<void> VoiceChannelNotifier::leaveChannel(LeaveView view) {
    // _leaving turns away a second leave while the first is waiting, and also blocks the mute,
    // deafen and camera toggles until the leave has ended.
    if (!state().isJoined() || _leaving) co_return;
    QPointer<VoiceChannelNotifier> self(this);
    _leaving = true;
    _keepViewAtLeave = view == LeaveView::keep;
    // A bring-up still in flight compares its own generation with this one. If it started as 5 and
    // this makes 6, it stops at its next check.
    ++_joinGen;
    // The ids are copied because the left event can arrive during the wait below, and
    // onLocalLeft() then clears them from the record.
    const QString serverId = *state().currentServerId;
    const QString channelId = *state().currentChannelId;
    try {
        co_await api::voiceChannelLeave(s(serverId), s(channelId));
    } catch (const std::exception& e) {
        // A failed leave call is logged and the tear-down still runs, so the local media is closed
        // even when the core gives an error.
        if (self) console(kLog(u"voiceChannelLeave FFI error: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    co_await teardownCall();
    if (!self) co_return;
    _leaving = false;
}

// Tells a bring-up whether to stop, either because the generation moved on or because _service now
// holds another session or none. The pointer is only compared here, never followed, since its
// session may be gone. Callers test self first, as this method reads members.
bool VoiceChannelNotifier::joinSuperseded(quint64 generation, const VoiceChannelSession* service) {
    if (_joinGen == generation && _service.get() == service) return false;
    console(kLog(u"Join superseded mid-bring-up — dropping service"));
    // A newer session replaced this one; the tear-down closed it otherwise. Sessions are owned
    // by `_service` alone, so the superseded one was already closed by whoever replaced it.
    return true;
}

// The name comes from the local list if it has a non-empty one, then from the core's channel list,
// and last from a fixed default. A failed lookup therefore never stops a join.
QCoro::Task<QString> VoiceChannelNotifier::resolveChannelName(QString serverId, QString channelId) {
    if (const auto listed = listedChannelName(channelId); listed && !listed->isEmpty()) co_return *listed;
    try {
        const auto channels = co_await api::getServerChannels(s(serverId));
        for (const auto& channel : channels.items()) {
            if (q(channel.channelId) == channelId && !channel.name.empty()) co_return q(channel.name);
        }
    } catch (const std::exception&) {
        // No name: the default below.
    }
    co_return QStringLiteral("Voice");
}

QCoro::Task<void> VoiceChannelNotifier::onLocalJoined(QString serverId, QString channelId) {
    QPointer<VoiceChannelNotifier> self(this);
    // The generation is taken before the first wait. If two joined events come close together, the
    // second raises the number and the first returns at its next check.
    const quint64 generation = ++_joinGen;
    const QString name = co_await resolveChannelName(serverId, channelId);
    if (!self || _joinGen != generation) co_return;
    // The record shows the channel before any media exists, so a slow or failed bring-up still
    // leaves the user visibly joined. Mute and deafen start off for the new stay, and old member
    // audio states are dropped.
    setState(state().copyWith({.currentServerId = serverId,
                               .currentChannelId = channelId,
                               .currentChannelName = name,
                               .isMuted = false,
                               .isDeafened = false,
                               .peerAudioStates = OrderedMap<PeerAudioState>{},
                               .joinedAt = QDateTime::currentDateTime()}));
    playSound(Sound::joinVoice);

    QString devicePeerId;
    try {
        const auto device = co_await api::getLocalDevicePeerId();
        if (device) devicePeerId = q(*device);
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    // When the device id can't be read, the id from ownPeerId stands in, so the session is given
    // an empty id only if both are missing.
    if (devicePeerId.isEmpty()) devicePeerId = ownPeerId ? ownPeerId() : QString();
    if (_joinGen != generation) co_return;
    if (!makeSession) {
        console(kLog(u"No media session available — joined without media"));
        co_return;
    }
    // A session left over from a superseded bring-up is closed before the new one starts.
    if (_service) startDetached(closeAndDrop(std::move(_service)), kLog(u"old session close failed: "));
    // Kept apart from the session so that ownIds() can still name the device once _service is
    // empty.
    _localPeerId = devicePeerId;
    _service = makeSession(iceConfiguration(), devicePeerId);
    VoiceChannelSession* service = _service.get();
    service->setAudioSettings(audioSettings());
    if (joinSuperseded(generation, service)) co_return;
    armSframeKeylessWatchdog();
    // The hooks go in before startAudio(), because a callback fired during the start would
    // otherwise find no handler.
    installHooks(*service);
    try {
        co_await service->startAudio(serverId, channelId);
    } catch (const std::exception& e) {
        if (self) console(kLog(u"startAudio failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self || joinSuperseded(generation, service)) co_return;
    // The new session has to be told the current gate. With push-to-talk on and the key up it must
    // be gated although isMuted is false.
    applyTxGate();
    if (audioSettings().noiseSuppressAi) scheduleNoiseSuppressionCheck();
    co_await applyKeyAtBringUp(generation, service);
    if (!self || joinSuperseded(generation, service)) co_return;
    // Members are read here, after the waits above, so that someone who joined or left during the
    // bring-up is counted correctly.
    const PeerSet present = state().getParticipants(serverId, channelId);
    // A dial waits while the session holds no frame key yet; the other dials and the signals held
    // meanwhile (an offer of a member inside among them) go on.
    for (const QString& peer : present) {
        if (isOwnId(peer)) continue;
        startDetached(service->onPeerJoinedMyChannel(peer), kLog(u"Dial of %1 failed: ").arg(peer));
        watchMemberMedia(peer);
        // The check sits inside the loop because starting a dial may run code that ends or
        // replaces the session, and service would then point to a closed one.
        if (!self || joinSuperseded(generation, service)) co_return;
    }
    // Senders are collected first, so that no replay runs while _heldSignals is being walked. A
    // member with three held signals appears once in the list, and senders not present in the
    // channel are passed over.
    QStringList waiting;
    for (const HeldSignal& held : _heldSignals)
        if (present.contains(held.from) && !waiting.contains(held.from)) waiting << held.from;
    for (const QString& peer : waiting) replayHeldSignals(peer);
}

// Sets a one-shot check that tells the user when a member's audio has not come up in time. Nothing
// cancels the timer; the check itself stays silent if the generation changed, the member connected
// or left, or the failure was already told during this session.
void VoiceChannelNotifier::watchMemberMedia(const QString& peerId) {
    const quint64 generation = _joinGen;
    QTimer::singleShot(memberMediaUpMs, this, [this, generation, peerId] {
        const VoiceChannelState& st = state();
        if (_joinGen != generation || !st.isJoined() || !_service || _connectedPeers.contains(peerId) ||
            _mediaFailedToldOf.contains(peerId) ||
            !st.getParticipants(*st.currentServerId, *st.currentChannelId).contains(peerId))
            return;
        _mediaFailedToldOf.insert(peerId);
        const QString line = kLog(u"No media with %1 after %2 ms").arg(peerId).arg(memberMediaUpMs);
        console(line);
        sendToCoreLog(line);
        toast(QStringLiteral("Couldn't connect audio to ") + memberName(peerId));
    });
}

void VoiceChannelNotifier::scheduleNoiseSuppressionCheck() {
    // The pointer serves only to recognise the session when the timer fires. The call goes through
    // _service, so a session closed in the meantime is not touched.
    const VoiceChannelSession* service = _service.get();
    QTimer::singleShot(kNoiseSuppressionCheckMs, this, [this, service] {
        if (_service && _service.get() == service)
            startDetached(_service->reconcileNoiseSuppressAi(), kLog(u"AI-NS check failed: "));
    });
}

void VoiceChannelNotifier::installHooks(VoiceChannelSession& service) {
    // The hooks hold a QPointer rather than this, because closeAndDrop() and teardownCall() keep a
    // session alive in their own frames, where it can outlast the notifier.
    QPointer<VoiceChannelNotifier> self(this);
    service.onSpeakingChanged = [self](const PeerSet& speaking, bool local) {
        if (!self) return;
        self->_speaking.set(speaking);
        self->_localSpeaking.set(local);
    };
    service.alwaysRelay = [self] { return self && self->alwaysRelayCalls && self->alwaysRelayCalls(); };
    service.onIceRepaired = [self](const QString& peerId, bool direct) {
        if (self) self->onMemberRouteRepaired(peerId, direct);
    };
    service.onPeerConnected = [self](const QString& peerId) {
        // A connection that comes up while the user is leaving is ignored, so it neither enters
        // _connectedPeers nor starts share work for a session about to close.
        if (!self || self->_leaving) return;
        self->_connectedPeers.insert(peerId);
        self->onMemberConnectionUp(peerId);
    };
    service.onPeerUnheard = [self](const QString& peerId) {
        if (self && !self->_leaving)
            startDetached(self->onMemberUnheard(peerId), kLog(u"unheard check failed: "));
    };
    service.onRemoteVideo = [self](const QString& peerId, media::RTCVideoRenderer* renderer) {
        if (self) self->onRemoteCameraRenderer(peerId, renderer);
    };
    service.onFrameCryptorState = [self](const QString& peerId, const QString& kind, bool isReceiver,
                                         media::CryptorState cryptorState) {
        if (self) self->onSframeCryptorState(peerId, kind, isReceiver, cryptorState);
    };
}

// Handles the core's word that the user is out, whether asked for or forced. After leaveChannel()
// the session may already be gone, and then just the record is cleared. If one is still there, the
// tear-down is started detached and the record is cleared without waiting for its end.
void VoiceChannelNotifier::onLocalLeft() {
    _leaving = false;
    // The sound depends on the record still saying joined, so a repeated left event stays quiet.
    if (state().isJoined()) playSound(Sound::leaveVoice);
    if (_service) {
        console(kLog(u"Forced leave — tearing down live call"));
        // The flag's lifetime is the signal: joinChannel() waits until no owner is left. Its value
        // is never read.
        auto running = std::make_shared<bool>(true);
        _teardownRunning = running;
        QPointer<VoiceChannelNotifier> self(this);
        // The lambda takes its data as parameters because a coroutine copies those into its frame.
        // Captures would live in the temporary lambda, which is gone after this statement. The
        // flag is cleared at the end only if it is still this run's own, so an older tear-down
        // can't clear that of a newer one.
        startDetached(
            [](QPointer<VoiceChannelNotifier> self, std::shared_ptr<bool> running) -> QCoro::Task<void> {
                if (!self) co_return;
                co_await self->teardownCall();
                if (self && self->_teardownRunning == running) self->_teardownRunning.reset();
            }(self, running),
            kLog(u"teardown failed: "));
    }
    setState(state().copyWith({.clearCurrent = true}));
    _heldSignals.clear();
    _speaking.reset();
    _localSpeaking.reset();
}

// Ends the media side of a stay; the channel ids in the record are left to onLocalLeft(). Raising
// the generation stops bring-ups and silences pending media checks, and the per-session lists are
// emptied so the next session starts without old members or renderers.
QCoro::Task<void> VoiceChannelNotifier::teardownCall() {
    QPointer<VoiceChannelNotifier> self(this);
    resetSframeHeal();
    ++_joinGen;
    _remoteCameraRenderers.clear();
    _connectedPeers = {};
    _mediaFailedToldOf = {};
    if (_service && onSessionEnding) {
        try {
            co_await onSessionEnding();
        } catch (const std::exception& e) {
            if (self) console(kLog(u"share clean-up error: ") + QString::fromUtf8(e.what()));
        }
        if (!self) co_return;
    }
    // Moving the session out empties _service before the wait, so other methods see no session
    // while it closes. A second tear-down arriving then finds nothing and returns instead of
    // closing it twice.
    std::unique_ptr<VoiceChannelSession> service = std::move(_service);
    if (!service) co_return;
    try {
        co_await service->closeAll();
    } catch (const std::exception& e) {
        if (self) console(kLog(u"call teardown error: ") + QString::fromUtf8(e.what()));
    }
}

// The session is taken by value, so the coroutine frame owns it and it lives until closeAll() has
// finished.
QCoro::Task<void> VoiceChannelNotifier::closeAndDrop(std::unique_ptr<VoiceChannelSession> service) {
    co_await service->closeAll();
}

// ---- mode ----

QCoro::Task<void> VoiceChannelNotifier::onModeChanged(QString serverId, QString channelId, QString mode,
                                                      QStringList neighbours) {
    // Mode events for other channels are ignored, since the record holds one mode, that of the
    // current channel.
    if (!state().isJoined() || state().currentServerId != serverId || state().currentChannelId != channelId)
        co_return;
    QPointer<VoiceChannelNotifier> self(this);
    const PeerSet neighbourSet = PeerSet::of(neighbours);
    const QString previous = state().voiceMode;
    console(kLog(u"Mode: %1 → %2 (%3 gossip neighbors)").arg(previous, mode).arg(neighbours.size()));
    // The mode is recorded even without a session, so the record stays right when the user joined
    // without media. The old mode was read above because the choice of branch needs both.
    setState(state().copyWith({.voiceMode = mode, .gossipNeighbors = neighbourSet}));
    if (!_service) co_return;
    const PeerSet own = ownIds();
    // Looks the session up again at each use, because any co_await in the loops below can end with
    // it closed. The exception then breaks off the whole change, whichever loop it is in.
    const auto service = [&]() -> VoiceChannelSession& {
        if (!self || !_service) throw std::runtime_error("voice channel session ended during a mode change");
        return *_service;
    };
    const bool toGossip = mode == QLatin1String("gossip");
    const bool fromGossip = previous == QLatin1String("gossip");
    // Entering gossip closes connections to members who are not neighbours, then dials the
    // neighbours. With A, B and C in the channel and B the only neighbour, A and C are closed and
    // B is dialled.
    if (!fromGossip && toGossip) {
        for (const QString& peer : state().getParticipants(serverId, channelId)) {
            if (own.contains(peer) || neighbourSet.contains(peer)) continue;
            console(kLog(u"Gossip: closing non-neighbor ") + peer);
            co_await service().onPeerLeftMyChannel(peer);
        }
        service().setGossip(true, neighbourSet);
        for (const QString& peer : neighbourSet) {
            if (own.contains(peer)) continue;
            co_await service().onPeerJoinedMyChannel(peer);
        }
    } else if (fromGossip && mode == QLatin1String("mesh")) {
        // Back in mesh everyone is dialled again. Gossip is switched off first, so the session no
        // longer works from the neighbour list when the dials begin.
        service().setGossip(false, {});
        for (const QString& peer : state().getParticipants(serverId, channelId)) {
            if (own.contains(peer)) continue;
            co_await service().onPeerJoinedMyChannel(peer);
        }
    } else if (fromGossip && toGossip) {
        // Still gossip, but with new neighbours. The walk covers the connected peers rather than
        // the participants, as just those have something to close. If the neighbours change from A
        // and B to B and C, A is closed, then B and C are passed to the session.
        service().setGossip(true, neighbourSet);
        for (const QString& peer : service().connectedPeerIds()) {
            if (neighbourSet.contains(peer)) continue;
            console(kLog(u"Gossip update: closing non-neighbor ") + peer);
            co_await service().onPeerLeftMyChannel(peer);
        }
        for (const QString& peer : neighbourSet) {
            if (own.contains(peer)) continue;
            co_await service().onPeerJoinedMyChannel(peer);
        }
    }
}

// ---- audio ----

void VoiceChannelNotifier::toggleMute() {
    if (_leaving) return;
    setState(state().copyWith({.isMuted = !state().isMuted}));
    // A mute toggled while deafened becomes the choice that undeafening restores. The microphone
    // stays gated meanwhile, since applyTxGate() also looks at isDeafened.
    if (state().isDeafened) _mutedBeforeDeafen = state().isMuted;
    playSound(Sound::toggle);
    applyTxGate();
    broadcastAudioState();
}

void VoiceChannelNotifier::toggleDeafen() {
    if (_leaving) return;
    playSound(Sound::toggle);
    const bool deafened = !state().isDeafened;
    // Deafening mutes; undeafening gives back the mute the user had chosen.
    if (deafened) _mutedBeforeDeafen = state().isMuted;
    // If the user was unmuted, deafening gives true and undeafening gives false again. If already
    // muted, both give true and the mute survives.
    const bool muted = deafened || _mutedBeforeDeafen;
    setState(state().copyWith({.isMuted = muted, .isDeafened = deafened}));
    applyTxGate();
    if (_service) startDetached(_service->setDeafened(deafened), kLog(u"deafen failed: "));
    broadcastAudioState();
}

// Repeated key events with the same value return at once, so holding the key neither fills the log
// nor sets the gate again.
void VoiceChannelNotifier::setPttTransmit(bool transmitting) {
    if (transmitting == _pttHeld) return;
    _pttHeld = transmitting;
    if (state().isJoined()) {
        const QString line = logs::hotkey(u"VC PTT transmit=%1 (mode=%2 muted=%3)")
                                 .arg(boolText(transmitting), boolText(_pttMode), boolText(state().isMuted));
        console(line);
        sendToCoreLog(line);
    }
    applyTxGate();
}

void VoiceChannelNotifier::setVoiceInputMode(bool pushToTalk) {
    if (pushToTalk == _pttMode) return;
    _pttMode = pushToTalk;
    // The held flag is reset on a mode switch, so push-to-talk starts with the gate closed until
    // the key is pressed anew.
    _pttHeld = false;
    applyTxGate();
}

// The one place in this code that works out whether the microphone may send, so whatever changes
// mute, deafen or push-to-talk has to call it afterwards. In push-to-talk mode with the key up,
// gated is true even when isMuted is false. Without a session the result is dropped, and
// onLocalJoined() applies it later.
void VoiceChannelNotifier::applyTxGate() {
    const VoiceChannelState& st = state();
    const bool gated = st.isMuted || st.isDeafened || (_pttMode && !_pttHeld);
    if (_pttMode && st.isJoined()) {
        const QString line = logs::hotkey(u"VC tx gate: gated=%1 (muted=%2 deafened=%3 held=%4 service=%5)")
                                 .arg(boolText(gated), boolText(st.isMuted), boolText(st.isDeafened),
                                      boolText(_pttHeld), boolText(_service != nullptr));
        console(line);
        sendToCoreLog(line);
    }
    if (_service) _service->setMuted(gated);
}

// Members are told the chosen mute and deafen, not the push-to-talk gate, so they don't see a mute
// each time the key is released.
void VoiceChannelNotifier::broadcastAudioState() {
    const VoiceChannelState& st = state();
    if (!st.isJoined()) return;
    const PeerSet own = ownIds();
    const QString payload = signal::write(MemberAudioSignal{st.isMuted, st.isDeafened});
    for (const QString& peer : st.getParticipants(*st.currentServerId, *st.currentChannelId))
        if (!own.contains(peer)) send(peer, QStringLiteral("audio_state"), payload);
}

// The volume is kept in the record even when no session is there to take it. The value is passed
// on as given, with no limits applied here.
void VoiceChannelNotifier::setPeerVolume(const QString& peerId, double volume) {
    OrderedMap<double> volumes = state().peerVolumes;
    volumes.set(peerId, volume);
    setState(state().copyWith({.peerVolumes = volumes}));
    if (_service) startDetached(_service->setRemoteVolume(peerId, volume), kLog(u"volume failed: "));
}

// ---- camera and stage ----

QCoro::Task<void> VoiceChannelNotifier::toggleCamera() {
    if (!_service || !state().isJoined() || _leaving) co_return;
    QPointer<VoiceChannelNotifier> self(this);
    VoiceChannelSession* service = _service.get();
    if (!state().isCameraOn) {
        bool started = false;
        try {
            started = co_await service->startCamera();
        } catch (const std::exception& e) {
            if (self) console(kLog(u"Camera start failed: ") + QString::fromUtf8(e.what()));
        }
        // The camera can take a while to open. If the session was closed or replaced meanwhile,
        // the result belongs to the old one and must not change the record.
        if (!self || _service.get() != service) co_return;
        // Reached both when startCamera() returns false and when it throws. No state was changed,
        // so there is nothing to undo or announce.
        if (!started) {
            // The camera asked for stayed off: the user is told why.
            auto listing = cameraListed();
            const bool listed = co_await listing;
            if (self) toast(cameraStartFailure(listed));
            co_return;
        }
        // The record and the broadcast follow the successful start, so members are not told of a
        // camera that never opened.
        setState(state().copyWith({.isCameraOn = true, .isFrontCamera = service->isFrontCamera()}));
        playSound(Sound::toggle);
        broadcastCameraState(true);
    } else {
        try {
            co_await service->stopCamera();
        } catch (const std::exception& e) {
            if (self) console(kLog(u"Camera stop failed: ") + QString::fromUtf8(e.what()));
        }
        if (!self) co_return;
        setState(state().copyWith({.isCameraOn = false}));
        playSound(Sound::toggle);
        broadcastCameraState(false);
    }
}

void VoiceChannelNotifier::broadcastCameraState(bool enabled) {
    const VoiceChannelState& st = state();
    if (!st.isJoined()) return;
    const PeerSet own = ownIds();
    const QString payload = signal::write(MemberCameraSignal{enabled});
    for (const QString& peer : st.getParticipants(*st.currentServerId, *st.currentChannelId))
        if (!own.contains(peer)) send(peer, QStringLiteral("camera_state"), payload);
}

// The user's own picture comes from the session, those of others from the map. The result is null
// when there is no picture, and the pointer is lent, so callers must not delete it.
media::RTCVideoRenderer* VoiceChannelNotifier::getCameraRenderer(const QString& peerId) const {
    if (isOwnId(peerId)) return _service ? _service->localCameraRenderer() : nullptr;
    const auto it = _remoteCameraRenderers.find(peerId);
    return it == _remoteCameraRenderers.end() ? nullptr : it->second;
}

void VoiceChannelNotifier::onRemoteCameraRenderer(const QString& peerId, media::RTCVideoRenderer* renderer) {
    OrderedMap<bool> cameras = state().peerCameraOn;
    if (renderer) {
        _remoteCameraRenderers[peerId] = renderer;
        cameras.set(peerId, true);
    } else {
        _remoteCameraRenderers.erase(peerId);
        cameras.remove(peerId);
    }
    const VoiceChannelState next = state().copyWith({.peerCameraOn = cameras});
    // The member's "camera_state" may have come first: the record is the same, but the screens
    // must take up the renderer that now shows the camera.
    if (next == state())
        emit changed();
    else
        setState(next);
}

void VoiceChannelNotifier::cleanupPeerCamera(const QString& peerId) {
    // The renderer is dropped before the early return, because the map can hold an entry the
    // record does not. It also goes before setState(), so listeners that ask for it already get
    // null.
    _remoteCameraRenderers.erase(peerId);
    if (!state().peerCameraOn.contains(peerId)) return;
    OrderedMap<bool> cameras = state().peerCameraOn;
    cameras.remove(peerId);
    setState(state().copyWith({.peerCameraOn = cameras}));
}

void VoiceChannelNotifier::setGridView(bool grid) {
    // Setting the same view again would only rebuild an equal record, so it is skipped.
    if (grid == state().isGridView) return;
    setState(state().copyWith({.isGridView = grid}));
}

void VoiceChannelNotifier::setFocusedSource(const QString& peerId, const QString& sourceType) {
    setState(state().copyWith({.focusedScreenSharePeerId = peerId, .focusedSourceType = sourceType}));
}

// ---- event routing ----

void VoiceChannelNotifier::route(const wire::NetworkEvent& event) {
    if (const auto* e = event.as<wire::NetworkEvent_VoiceChannelJoined>()) {
        const QString serverId = q(e->serverId), channelId = q(e->channelId), peerId = q(e->peerId);
        // The member list is updated first, because the bring-up and the member join started below
        // read the participants from it.
        onPeerJoined(serverId, channelId, peerId);
        if (e->isSelf) {
            _keepViewAtLeave = false;
            const bool conference = serverId.startsWith(QLatin1String("conf:"));
            // The text channel open before the join is remembered, and this must happen before
            // selectChannel() moves the selection to the voice channel. Ids starting with "conf:"
            // leave the selection alone.
            if (!conference && selectedChannel) preVcChannelId = selectedChannel();
            startDetached(onLocalJoined(serverId, channelId), kLog(u"bring-up failed: "));
            if (!conference && selectChannel) selectChannel(channelId);
        } else if (state().currentServerId == serverId && state().currentChannelId == channelId) {
            startDetached(onRemotePeerJoined(peerId), kLog(u"member join failed: "));
        }
    } else if (const auto* e = event.as<wire::NetworkEvent_VoiceChannelLeft>()) {
        const QString serverId = q(e->serverId), channelId = q(e->channelId), peerId = q(e->peerId);
        // Worked out before onPeerLeft() changes the record, so the answer describes the moment
        // the member left.
        const bool inMyChannel = state().currentServerId == serverId && state().currentChannelId == channelId;
        onPeerLeft(serverId, channelId, peerId);
        if (e->isSelf) {
            // The request to keep the view holds for one leave: it is read and cleared together,
            // so a later forced leave moves the selection as usual. The selection also stays put
            // if the user has already gone to another channel.
            const bool keepView = std::exchange(_keepViewAtLeave, false);
            if (!keepView && !serverId.startsWith(QLatin1String("conf:")) && selectedChannel &&
                selectChannel && selectedChannel() == channelId) {
                // The remembered text channel only while it is still listed; otherwise the
                // server's first text channel.
                const bool listed = preVcChannelId && listedChannelName(*preVcChannelId);
                selectChannel(listed ? *preVcChannelId : QString());
            }
            preVcChannelId.reset();
            onLocalLeft();
        } else {
            startDetached(onRemotePeerLeft(peerId, inMyChannel), kLog(u"member leave failed: "));
        }
    } else if (const auto* e = event.as<wire::NetworkEvent_VoiceChannelSignal>()) {
        startDetached(
            handleSignal(q(e->peerId), q(e->signalType), q(e->payload), q(e->serverId), q(e->channelId)),
            kLog(u"Signal error (%1 from %2): ").arg(q(e->signalType), q(e->peerId)));
    } else if (const auto* e = event.as<wire::NetworkEvent_VoiceChannelModeChanged>()) {
        QStringList neighbours;
        // Ids are converted into strings of their own, since the coroutine can still be running
        // after the event object is gone.
        for (const auto& id : e->gossipNeighbors.items()) neighbours << q(id);
        startDetached(onModeChanged(q(e->serverId), q(e->channelId), q(e->mode), neighbours),
                      kLog(u"mode change failed: "));
    } else if (const auto* e = event.as<wire::NetworkEvent_MlsEpochChanged>()) {
        // This constructor copies the bytes, so the key does not point into the event's buffer.
        QByteArray key(reinterpret_cast<const char*>(e->sframeKey.items().data()),
                       static_cast<qsizetype>(e->sframeKey.items().size()));
        // Stays empty when the event names no channel, which lets onEpochChanged() tell that case
        // from a named channel.
        std::optional<QString> channel;
        if (e->channelId) channel = q(*e->channelId);
        startDetached(onEpochChanged(q(e->serverId), static_cast<std::int64_t>(e->epoch), key, channel),
                      kLog(u"key rotation failed: "));
        key.fill('\0');
    } else if (const auto* e = event.as<wire::NetworkEvent_ForwarderSignal>()) {
        if (forwarderSignal)
            startDetached(forwarderSignal(q(e->fromPeer), q(e->signalType), q(e->payload)),
                          kLog(u"forwarder signal failed: "));
    } else if (const auto* e = event.as<wire::NetworkEvent_PeerDisconnected>()) {
        startDetached(onPeerDisconnected(q(e->peerId)), kLog(u"peer loss failed: "));
    }
}

}  // namespace tarvex

#include "moc_voice_channel_notifier.cpp"
