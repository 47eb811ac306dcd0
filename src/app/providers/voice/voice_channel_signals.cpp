// The voice channel holder's members and signals: who joins and leaves the channel, peers lost
// and unheard, and the call signals members send, held briefly for a member whose join report
// has not arrived yet.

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

// Signals a member may hold until its join report arrives, and for how long.
constexpr int kHeldSignalLimit = 64;
// The time counts from the moment a signal is held. One held at 5000 still replays at 15000, since
// a gap of exactly 10000 passes the check, and is dropped at 15001.
constexpr std::int64_t kHeldSignalMs = 10000;

}  // namespace

// ---- membership ----

void VoiceChannelNotifier::onPeerJoined(const QString& serverId, const QString& channelId,
                                        const QString& peerId) {
    noteMembership(MembershipNote::Kind::joined, serverId, channelId, peerId);
    VoiceParticipants participants = state().participants;
    OrderedMap<PeerSet> channels = participants.value(serverId);
    PeerSet members = channels.value(channelId);
    members.insert(peerId);
    channels.set(channelId, members);
    participants.set(serverId, channels);
    setState(state().copyWith({.participants = participants}));
    // The replay must follow setState: handleSignal looks the sender up in the participants, and
    // run any earlier it would find no member and hold the same signals again.
    if (state().currentServerId == serverId && state().currentChannelId == channelId)
        replayHeldSignals(peerId);
}

void VoiceChannelNotifier::onPeerLeft(const QString& serverId, const QString& channelId,
                                      const QString& peerId) {
    noteMembership(MembershipNote::Kind::left, serverId, channelId, peerId);
    VoiceParticipants participants = state().participants;
    // These pointers reach into the local copy. Emptied entries are pruned from the inside out, so
    // when the last member leaves a server's only channel, both the channel and the server vanish
    // from the map.
    if (OrderedMap<PeerSet>* channels = participants.find(serverId)) {
        if (PeerSet* members = channels->find(channelId)) {
            members->remove(peerId);
            if (members->isEmpty()) channels->remove(channelId);
        }
        if (channels->isEmpty()) participants.remove(serverId);
    }
    OrderedMap<PeerAudioState> audio = state().peerAudioStates;
    audio.remove(peerId);
    setState(state().copyWith({.participants = participants, .peerAudioStates = audio}));
}

QCoro::Task<void> VoiceChannelNotifier::onRemotePeerJoined(QString peerId) {
    if (!_service || !state().isJoined()) co_return;
    QPointer<VoiceChannelNotifier> self(this);
    if (!state().isDeafened) playSound(Sound::joinVoice);
    VoiceChannelSession* service = _service.get();
    // The watch starts before the dial is awaited, so a dial that hangs or throws does not keep it
    // from starting.
    watchMemberMedia(peerId);
    try {
        co_await service->onPeerJoinedMyChannel(peerId);
    } catch (const std::exception& e) {
        if (self) console(kLog(u"Dial of %1 failed: %2").arg(peerId, QString::fromUtf8(e.what())));
    }
    // The notifier may have been destroyed or the channel left while the dial was awaited, so both
    // are checked again. A dial that failed does not stop here; the own state still goes out.
    if (!self || !state().isJoined()) co_return;
    const VoiceChannelState& st = state();
    // The newcomer was not there for earlier broadcasts, so it is told what is switched on now.
    // With no share, the camera off and nothing muted or deafened, it gets no signal at all.
    if (st.isScreenSharing) {
        send(peerId, QStringLiteral("screen_state"),
             signal::write(VcScreenStateSignal{true, st.screenShareLabel}));
    }
    if (st.isCameraOn) send(peerId, QStringLiteral("camera_state"), signal::write(MemberCameraSignal{true}));
    if (st.isMuted || st.isDeafened)
        send(peerId, QStringLiteral("audio_state"),
             signal::write(MemberAudioSignal{st.isMuted, st.isDeafened}));
}

// inMyChannel decides only about the sound; closing the connection and the cleanup run in either
// case, as long as there is a session. The participants are onPeerLeft's part.
QCoro::Task<void> VoiceChannelNotifier::onRemotePeerLeft(QString peerId, bool inMyChannel) {
    if (!_service) co_return;
    QPointer<VoiceChannelNotifier> self(this);
    if (inMyChannel && state().isJoined() && !state().isDeafened) playSound(Sound::leaveVoice);
    try {
        co_await _service->onPeerLeftMyChannel(peerId);
    } catch (const std::exception& e) {
        if (self) console(kLog(u"Close of %1 failed: %2").arg(peerId, QString::fromUtf8(e.what())));
    }
    if (!self) co_return;
    // A failed close gets here too, because the exception ends in the catch above; otherwise the
    // connection mark, heal entries and camera of a departed member would stay behind.
    _connectedPeers.remove(peerId);
    forgetHealOf(peerId);
    cleanupPeerCamera(peerId);
    onMemberGone(peerId);
}

// Unlike a leave, a disconnect names no channel, so the peer is taken out of every channel of
// every server. The state is updated before the close is awaited, so a slow close does not keep a
// lost peer listed.
QCoro::Task<void> VoiceChannelNotifier::onPeerDisconnected(QString peerId) {
    QPointer<VoiceChannelNotifier> self(this);
    onRecordingPeerGone(peerId);
    _connectedPeers.remove(peerId);
    noteMembership(MembershipNote::Kind::gone, QString(), QString(), peerId);
    // A new map is built from what is still occupied: if channel A holds just this peer and
    // channel B holds it and one other, only B is kept, with one member.
    VoiceParticipants participants;
    for (const auto& [serverId, channels] : state().participants) {
        OrderedMap<PeerSet> kept;
        for (const auto& [channelId, members] : channels) {
            PeerSet copy = members;
            copy.remove(peerId);
            if (!copy.isEmpty()) kept.set(channelId, copy);
        }
        if (!kept.isEmpty()) participants.set(serverId, kept);
    }
    OrderedMap<PeerAudioState> audio = state().peerAudioStates;
    audio.remove(peerId);
    setState(state().copyWith({.participants = participants, .peerAudioStates = audio}));
    if (_service) {
        try {
            co_await _service->closePeer(peerId);
        } catch (const std::exception& e) {
            if (self) console(kLog(u"Close of %1 failed: %2").arg(peerId, QString::fromUtf8(e.what())));
        }
        if (!self) co_return;
    }
    cleanupPeerCamera(peerId);
    onMemberGone(peerId);
}

QCoro::Task<void> VoiceChannelNotifier::onMemberUnheard(QString peerId) {
    // The core takes a member whose link is gone too out of the channel (its voiceChannelLeft
    // follows); one still linked stays, and presence decides.
    QPointer<VoiceChannelNotifier> self(this);
    auto asking = memberUnheard ? memberUnheard(peerId) : api::voiceMemberUnheard(s(peerId));
    const bool gone = co_await asking;
    if (self && gone) console(kLog(u"%1 no longer answers: taken out of the channel").arg(peerId));
}

void VoiceChannelNotifier::clearServerParticipants(const QString& serverId) {
    // The note comes ahead of the early return, so it is made even when nobody is listed: a
    // members question still running may bring an answer for this server.
    noteMembership(MembershipNote::Kind::serverCleared, serverId, QString(), QString());
    const OrderedMap<PeerSet>* channels = state().participants.find(serverId);
    if (!channels) return;
    // The ids are collected while channels still points into the current state, which setState
    // replaces below. Audio states are keyed by peer alone, so they have to be removed one by one.
    PeerSet gathered;
    for (const auto& [channelId, members] : *channels)
        for (const QString& id : members) gathered.insert(id);
    VoiceParticipants participants = state().participants;
    participants.remove(serverId);
    OrderedMap<PeerAudioState> audio = state().peerAudioStates;
    for (const QString& id : gathered) audio.remove(id);
    setState(state().copyWith({.participants = participants, .peerAudioStates = audio}));
}

// ---- signals ----

bool VoiceChannelNotifier::fromChannelMember(const QString& from, const QString& serverId,
                                             const QString& channelId, const QString& type) const {
    if (from.isEmpty() || isOwnId(from)) {
        console(kLog(u"Ignored %1 from %2: not a member").arg(type, from));
        return false;
    }
    // This refusal is not logged here, unlike the one above, because the caller may still hold the
    // signal for a late join report and logs it when it does not.
    if (!state().getParticipants(serverId, channelId).contains(from)) return false;
    return true;
}

void VoiceChannelNotifier::holdSignal(HeldSignal held) {
    const std::int64_t at = now();
    // Expired entries go first so that they do not count against the limit, which the signals of
    // all senders share. With 64 live entries the new signal is refused and the older ones keep
    // their places.
    std::erase_if(_heldSignals, [&](const HeldSignal& h) { return at - h.atMs > kHeldSignalMs; });
    if (static_cast<int>(_heldSignals.size()) >= kHeldSignalLimit) {
        console(kLog(u"Ignored %1 from %2: not a member").arg(held.type, held.from));
        return;
    }
    // The time is set here whatever the caller passed, so a signal that is held a second time gets
    // a full new wait.
    held.atMs = at;
    _heldSignals.push_back(std::move(held));
}

void VoiceChannelNotifier::replayHeldSignals(const QString& peerId) {
    const std::int64_t at = now();
    std::vector<HeldSignal> replay;
    // Every entry of this peer leaves the list, but only those still in time are replayed. The
    // replay waits until the erase is finished, because handleSignal can call holdSignal, which
    // changes the same vector.
    std::erase_if(_heldSignals, [&](const HeldSignal& h) {
        if (h.from != peerId) return false;
        if (at - h.atMs <= kHeldSignalMs) replay.push_back(h);
        return true;
    });
    for (HeldSignal& h : replay)
        startDetached(handleSignal(h.from, h.type, h.payload, h.serverId, h.channelId),
                      kLog(u"Signal error (%1 from %2): ").arg(h.type, h.from));
}

QCoro::Task<void> VoiceChannelNotifier::handleSignal(QString from, QString type, QString payload,
                                                     QString serverId, QString channelId) {
    // Only members of the channel the signal names may speak in it; a signal that comes before its
    // sender's join report in the joined channel waits for it a short while.
    if (!fromChannelMember(from, serverId, channelId, type)) {
        const bool joinedChannel =
            state().currentServerId == serverId && state().currentChannelId == channelId;
        // An empty or own sender was already logged by fromChannelMember, so both branches leave
        // it out.
        if (joinedChannel && !from.isEmpty() && !isOwnId(from))
            holdSignal({from, type, payload, serverId, channelId, 0});
        else if (!from.isEmpty() && !isOwnId(from))
            console(kLog(u"Ignored %1 from %2: not a member").arg(type, from));
        co_return;
    }
    if (type == QLatin1String("audio_state") || type == QLatin1String("camera_state")) {
        // Both handlers parse the payload before they touch the state, so a malformed one throws
        // and leaves the last announced state in place.
        try {
            if (type == QLatin1String("audio_state"))
                onRemoteAudioState(from, payload);
            else
                handleCameraState(from, payload);
        } catch (const signal::BadSignal& e) {
            console(kLog(u"Ignored %1 from %2: %3").arg(type, from, QString::fromUtf8(e.what())));
        }
    } else if (type == QLatin1String("recording_start")) {
        onRemoteRecording(from, true);
    } else if (type == QLatin1String("recording_stop")) {
        onRemoteRecording(from, false);
    } else if (type.startsWith(QLatin1String("screen_"))) {
        if (screenShareSignal) co_await screenShareSignal(from, type, payload, serverId, channelId);
    } else {
        // Mesh negotiation belongs to the session of the joined channel only; before the session
        // is made it waits, as a signal before its sender's report does.
        if (state().currentServerId != serverId || state().currentChannelId != channelId) co_return;
        if (!_service) {
            holdSignal({from, type, payload, serverId, channelId, 0});
            co_return;
        }
        co_await _service->handleSignal(from, type, payload, serverId, channelId);
    }
}

void VoiceChannelNotifier::onRemoteAudioState(const QString& from, const QString& payload) {
    const auto audio = signal::read<MemberAudioSignal>(payload);
    OrderedMap<PeerAudioState> states = state().peerAudioStates;
    states.set(from, PeerAudioState{audio.muted, audio.deafened});
    setState(state().copyWith({.peerAudioStates = states}));
}

void VoiceChannelNotifier::handleCameraState(const QString& from, const QString& payload) {
    const auto camera = signal::read<MemberCameraSignal>(payload);
    // Off is stored as absence, so a peer that never announced a camera and one that switched it
    // off look the same. Only the announced flag changes here, no renderer.
    OrderedMap<bool> cameras = state().peerCameraOn;
    if (camera.enabled)
        cameras.set(from, true);
    else
        cameras.remove(from);
    setState(state().copyWith({.peerCameraOn = cameras}));
}

}  // namespace tarvex
