// Dialling a member and negotiating its leg: the offers, answers and candidates of the mesh, the
// renegotiations of a joined leg and the turns that keep two members from offering at once.
#include "app/media/voice_channels/voice_channel_service.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <exception>
#include <stdexcept>

#include "binding/rtc_factory_native.h"
#include "binding/rtc_rtp_sender_native.h"
#include "binding/rtc_states.h"
#include "app/models/voice_mesh_signals.h"
#include "app/detached_task.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"
#include "app/media/transport/ice_ufrag.h"
#include "app/media/voice_channels/voice_channel_service_parts.h"

namespace tarvex {

using namespace voice_channel_service_parts;

// Held for one negotiation step of a member; ends the turn however the step ends.
struct VoiceChannelService::NegotiationTurn {
    QPointer<VoiceChannelService> service;
    QString peerId;
    // Built only by takeNegotiationTurn, after it has entered the peer in _negotiating; the
    // destructor is the counterpart that takes it out.
    NegotiationTurn(QPointer<VoiceChannelService> s, QString peer)
        : service(std::move(s)), peerId(std::move(peer)) {}
    // A copy would end the turn a second time, and that could cut short a turn someone else has
    // taken since.
    NegotiationTurn(const NegotiationTurn&) = delete;
    NegotiationTurn& operator=(const NegotiationTurn&) = delete;
    ~NegotiationTurn() {
        if (service) service->endNegotiationTurn(peerId);
    }
};

// ---- dialling ----

QCoro::Task<void> VoiceChannelService::onPeerJoinedMyChannel(QString peerId) {
    // Decides whether this side dials a member at all. Its own id, a member outside the gossip
    // neighbours, one already connected or being dialled, and one beyond the cap are passed over.
    if (peerId == _selfPeerId) {
        writeLog(kLog(u"Ignoring self id in participant dial: ") + peerId);
        co_return;
    }
    if (_gossipMode && !_gossipNeighbors.contains(peerId)) co_return;
    // _dialling covers the time before a leg exists, while connectToPeer still waits for the
    // microphone or the key; without it a repeated report would start a second dial.
    if (legOf(peerId) || _dialling.count(peerId)) co_return;
    if (static_cast<int>(_legs.size()) >= kMaxConnections) {
        writeLog(kLog(u"Voice PC cap reached (%1), skipping %2").arg(kMaxConnections).arg(peerId));
        co_return;
    }
    // The ids are compared as strings: between "a" and "b", "a" dials and "b" waits for its offer.
    // Both sides apply the same rule, so they do not dial each other at once.
    if (!(_selfPeerId < peerId)) co_return;  // the lower id dials
    QPointer<VoiceChannelService> self(this);
    _dialling.insert(peerId);
    // The exception is kept until the peer has left _dialling, then thrown on to the caller. A
    // peer left in the set would not be dialled again.
    std::exception_ptr failure;
    try {
        co_await connectToPeer(peerId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) _dialling.erase(peerId);
    if (failure) std::rethrow_exception(failure);
}

// Makes the first offer to a member: wait for microphone and key, take the turn, build the
// connection, seal the microphone, then describe and send. If a step throws, the leg is closed and
// the exception goes on to the caller.
QCoro::Task<void> VoiceChannelService::connectToPeer(QString peerId) {
    if (!_serverId || !_channelId) co_return;
    QPointer<VoiceChannelService> self(this);
    // A member reported inside while startAudio still captures the microphone is dialled once the
    // capture ends: an offer made before it carries no audio of ours, and nothing would ever be
    // sent on that path.
    while (_capturingMicrophone) {
        // Waited for in a loop, since another capture may have begun by the time this coroutine
        // runs again.
        co_await qCoro(this, &VoiceChannelService::microphoneSettled);
        if (!self || _closed) co_return;
    }
    const bool keyed = co_await untilKeyed(peerId);
    if (!self || !keyed) co_return;
    // Neighbours and connections may have changed while the key was awaited.
    if (_gossipMode && !_gossipNeighbors.contains(peerId)) co_return;
    // An existing leg does not count against the cap here, because createPeerConnection replaces
    // it rather than adding one.
    if (!legOf(peerId) && static_cast<int>(_legs.size()) >= kMaxConnections) {
        writeLog(kLog(u"Voice PC cap reached (%1), skipping %2").arg(kMaxConnections).arg(peerId));
        co_return;
    }
    // A null turn means that the service was closed or destroyed during the wait, so this one test
    // covers both.
    auto turn = co_await takeNegotiationTurn(peerId);
    if (!turn) co_return;
    writeLog(kLog(u"Creating offer for peer ") + peerId);
    RTCPeerConnectionNative* pc = co_await createPeerConnection(peerId);
    if (!self || !pc) co_return;
    std::exception_ptr failure;
    try {
        // The tracks come before the sealing, which looks for the microphone among the
        // connection's senders.
        addLocalAudioTracks(*pc);
        const bool sealed = co_await enableSframeSender(peerId, kAudioKind);
        // Here and after the awaits below, a different pointer from pcFor means that the leg was
        // closed or replaced. This negotiation is then abandoned without touching the newer leg.
        if (!self || pcFor(peerId) != pc) co_return;
        // Ends the dial before an offer exists, so the microphone is not negotiated with its
        // frames unsealed.
        if (!sealed) throw std::runtime_error("the microphone's frame encryption could not be set");
        const RTCSessionDescription offer = co_await pc->createOffer();
        if (!self || pcFor(peerId) != pc) co_return;
        // Set before the local description, because that is what starts the gathering, and
        // onLocalIceCandidate sends this fragment along with the candidates.
        legOf(peerId)->localUfrag = iceUfragOf(offer.sdp);
        const QString adjusted = adjust(offer.sdp);
        const RTCSessionDescription description1{adjusted, offer.type};
        co_await pc->setLocalDescription(description1);
        if (!self || pcFor(peerId) != pc) co_return;
        // Stays set until the answer is applied. Meanwhile our own renegotiations and the member's
        // turn are put off, and handleSdpAnswer takes an answer only while it is set.
        legOf(peerId)->offerOpen = true;
        send(peerId, QStringLiteral("sdp_offer"), signal::write(MeshSdpSignal{adjusted}));
    } catch (...) {
        failure = std::current_exception();
    }
    // Ended before the cleanup, so that others waiting to negotiate with this member can go on.
    turn.reset();
    if (!failure) co_return;
    if (self) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            writeLog(kLog(u"connectToPeer(%1) failed, closing PC: %2").arg(peerId, what(e)));
        } catch (...) {
        }
        // Stands outside the catch block because C++ allows no co_await inside a handler; that is
        // why the exception is carried in a variable.
        co_await closePeer(peerId);
    }
    std::rethrow_exception(failure);
}

// Replaces whatever leg the member has with a fresh connection and returns a plain pointer to it.
// The leg owns the connection, so the pointer holds only while pcFor still gives the same one.
// Null means that none was made.
QCoro::Task<RTCPeerConnectionNative*> VoiceChannelService::createPeerConnection(QString peerId) {
    QPointer<VoiceChannelService> self(this);
    // Candidates waiting now came for the connection being made (their fragment tells).
    co_await closeLeg(peerId, true);
    if (!self || _closed) co_return nullptr;
    auto pc = co_await media::createPeerConnection(_iceConfiguration);
    // A second offer from the same peer may have made its leg while this one was created: one leg
    // per peer, the one already in use is kept.
    if (!self || _closed || legOf(peerId)) {
        // The connection just made has no leg to own it, so it is disposed of here.
        if (pc) ignoreFailure(pc->dispose());
        co_return nullptr;
    }
    RTCPeerConnectionNative* raw = pc.get();
    // The callbacks hold a QPointer, since the connection may report something after the service
    // is gone.
    pc->onCandidate = [self, peerId](const RTCIceCandidate& candidate) {
        if (self) self->onLocalIceCandidate(peerId, candidate);
    };
    // The raw pointer goes along to say which connection reported, as the same peer id may belong
    // to a newer one by then.
    pc->onConnectionState = [self, peerId, raw](RTCPeerConnectionState state) {
        if (self) self->onPeerConnectionState(peerId, raw, state);
    };
    pc->onTrack = [self, peerId, raw](const RTCTrackEvent& event) {
        if (self) self->onPeerTrack(peerId, raw, event);
    };
    auto leg = std::make_unique<Leg>();
    leg->pc = std::move(pc);
    _legs.emplace_back(peerId, std::move(leg));
    // Creates an empty queue if there is none; candidates already waiting for this peer are left
    // as they are.
    _candidateQueues[peerId];
    co_return raw;
}

void VoiceChannelService::addLocalAudioTracks(RTCPeerConnectionNative& pc) {
    // Without a local stream the connection is still negotiated, just with no audio of ours.
    if (!_localStream) return;
    // The additions are not awaited, so a failing track is logged and does not end the
    // negotiation.
    for (const auto& track : _localStream->audioTracks())
        startDetached(pc.addTrack(track, _localStream), kLog(u"addTrack failed: "));
}

// ---- signals ----

QCoro::Task<void> VoiceChannelService::handleSignal(QString from, QString type, QString payload,
                                                    QString serverId, QString channelId) {
    // Hands a signal to the handler of its type. An unknown type falls through without effect.
    if (_closed) co_return;
    // A payload that is not its record changes nothing.
    std::optional<QString> refused;
    // The handlers parse their payload as their first step, so a BadSignal arrives before any of
    // them has changed something. Other exceptions are not caught here and reach the caller.
    try {
        if (type == QLatin1String("sdp_offer"))
            co_await handleSdpOffer(from, payload, serverId, channelId);
        else if (type == QLatin1String("sdp_answer"))
            co_await handleSdpAnswer(from, payload);
        else if (type == QLatin1String("ice"))
            co_await handleIce(from, payload);
        else if (type == QLatin1String("reneg_offer"))
            co_await handleRenegOffer(from, payload, serverId, channelId);
        else if (type == QLatin1String("reneg_answer"))
            co_await handleRenegAnswer(from, payload);
        else if (type == QLatin1String("reneg_request"))
            co_await handleTurnRequest(from, payload);
        else if (type == QLatin1String("reneg_grant"))
            co_await handleTurnGrant(from, payload);
    } catch (const signal::BadSignal& e) {
        refused = QString::fromUtf8(e.what());
    }
    if (refused) writeLog(kLog(u"Ignored %1 from %2: %3").arg(type, from, *refused));
}

// Answers a member's first offer, or its new one after it dialled again: the old leg is replaced,
// the microphone sealed, the offer applied and the answer sent. The checks are made again after
// the waits, as other legs may have been added meanwhile.
QCoro::Task<void> VoiceChannelService::handleSdpOffer(QString peerId, QString payload, QString serverId,
                                                      QString channelId) {
    const QString sdp = signal::read<MeshSdpSignal>(payload).sdp;
    if (sdp.isEmpty()) co_return;
    // At the cap, an offer from a member who already has a leg is still taken, because its
    // connection is replaced and the count stays the same.
    if (!legOf(peerId) && static_cast<int>(_legs.size()) >= kMaxConnections) {
        writeLog(kLog(u"Rejecting SDP offer from %1 — voice PC cap (%2) reached")
                     .arg(peerId)
                     .arg(kMaxConnections));
        co_return;
    }
    QPointer<VoiceChannelService> self(this);
    writeLog(kLog(u"Received SDP offer from ") + peerId);
    while (_capturingMicrophone) {
        co_await qCoro(this, &VoiceChannelService::microphoneSettled);
        if (!self || _closed) co_return;
    }
    const bool keyed = co_await untilKeyed(peerId);
    if (!self || !keyed) co_return;
    if (!legOf(peerId) && static_cast<int>(_legs.size()) >= kMaxConnections) {
        writeLog(kLog(u"Rejecting SDP offer from %1 — voice PC cap (%2) reached")
                     .arg(peerId)
                     .arg(kMaxConnections));
        co_return;
    }
    auto turn = co_await takeNegotiationTurn(peerId);
    if (!turn) co_return;
    RTCPeerConnectionNative* pc = co_await createPeerConnection(peerId);
    if (!self || !pc) co_return;
    std::exception_ptr failure;
    try {
        // Added before the answer is created, so that the answer can carry our audio in the
        // section the member offered.
        addLocalAudioTracks(*pc);
        const bool sealed = co_await enableSframeSender(peerId, kAudioKind);
        if (!self || pcFor(peerId) != pc) co_return;
        if (!sealed) throw std::runtime_error("the microphone's frame encryption could not be set");
        const RTCSessionDescription description2{sdp, QStringLiteral("offer")};
        co_await pc->setRemoteDescription(description2);
        if (!self || pcFor(peerId) != pc) co_return;
        // Both values are set before the flush below, which sorts the queue by remoteUfrag;
        // handleIce also starts handing matching candidates straight to the connection from here
        // on.
        legOf(peerId)->remoteDescriptionSet = true;
        legOf(peerId)->remoteUfrag = iceUfragOf(sdp);
        // Needs the remote description, since the receivers it looks through come from the
        // member's offer.
        co_await enableSframeReceiver(peerId, kAudioKind);
        if (!self || pcFor(peerId) != pc) co_return;
        co_await flushPendingCandidates(peerId);
        if (!self || pcFor(peerId) != pc) co_return;
        const RTCSessionDescription answer = co_await pc->createAnswer();
        if (!self || pcFor(peerId) != pc) co_return;
        legOf(peerId)->localUfrag = iceUfragOf(answer.sdp);
        const QString adjusted = adjust(answer.sdp);
        const RTCSessionDescription description3{adjusted, answer.type};
        co_await pc->setLocalDescription(description3);
        if (!self || pcFor(peerId) != pc) co_return;
        // The answer goes out with the server and channel ids that came with the offer.
        send(peerId, QStringLiteral("sdp_answer"), signal::write(MeshSdpSignal{adjusted}), serverId,
             channelId);
        // The camera is not put into this answer. The mark leads to an offer of ours, in which
        // addOwnSections adds the video.
        if (_cameraOn && _cameraStream) {
            writeLog(kLog(u"Camera on — sending renegotiation to add video for %1 (answerer)").arg(peerId));
            legOf(peerId)->pendingReneg = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before renegotiateIfPending, which takes a turn for the same member and would
    // otherwise wait for this one forever.
    turn.reset();
    if (!failure) {
        if (pcFor(peerId) != pc) co_return;
        co_await renegotiateIfPending(peerId);
        // The leg now has its remote description, so wantedForwardsTo may start to name tracks for
        // it.
        if (self && _gossipMode) co_await syncGossipForwards();
        co_return;
    }
    if (self) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            writeLog(kLog(u"_handleSdpOffer(%1) failed, closing PC: %2").arg(peerId, what(e)));
        } catch (...) {
        }
        co_await closePeer(peerId);
    }
    std::rethrow_exception(failure);
}

// Completes the dial begun in connectToPeer. The leg is looked up again once the turn is held,
// because it may have been closed while waiting.
QCoro::Task<void> VoiceChannelService::handleSdpAnswer(QString peerId, QString payload) {
    const QString sdp = signal::read<MeshSdpSignal>(payload).sdp;
    if (!legOf(peerId) || sdp.isEmpty()) co_return;
    QPointer<VoiceChannelService> self(this);
    auto turn = co_await takeNegotiationTurn(peerId);
    if (!turn) co_return;
    Leg* leg = legOf(peerId);
    if (!leg) co_return;
    RTCPeerConnectionNative* pc = leg->pc.get();
    // A repeated answer, or one whose offer has been dealt with, finds the flag cleared and is
    // dropped before it reaches the connection.
    if (!leg->offerOpen) {
        writeLog(kLog(u"Ignoring SDP answer from %1 — PC already stable").arg(peerId));
        co_return;
    }
    writeLog(kLog(u"Received SDP answer from ") + peerId);
    const RTCSessionDescription description4{sdp, QStringLiteral("answer")};
    co_await pc->setRemoteDescription(description4);
    if (!self || pcFor(peerId) != pc) co_return;
    legOf(peerId)->remoteDescriptionSet = true;
    legOf(peerId)->remoteUfrag = iceUfragOf(sdp);
    // The offer is settled, so renegotiations put off since the dial may go ahead at the end of
    // this method.
    legOf(peerId)->offerOpen = false;
    co_await enableSframeReceiver(peerId, kAudioKind);
    if (!self || pcFor(peerId) != pc) co_return;
    co_await flushPendingCandidates(peerId);
    if (!self || pcFor(peerId) != pc) co_return;
    // The dial's offer carried audio alone; a camera that is on follows in a renegotiation.
    if (_cameraOn && _cameraStream) {
        writeLog(kLog(u"Camera on — sending renegotiation to add video for ") + peerId);
        legOf(peerId)->pendingReneg = true;
    }
    turn.reset();
    co_await renegotiateIfPending(peerId);
    if (self && _gossipMode) co_await syncGossipForwards();
}

void VoiceChannelService::onLocalIceCandidate(const QString& peerId, const RTCIceCandidate& candidate) {
    // An empty candidate string carries no address to try, and handleIce on the other side would
    // drop it as well.
    if (candidate.candidate.isEmpty() || !_serverId || !_channelId) return;
    const Leg* leg = legOf(peerId);
    std::optional<QString> ufrag;
    // The fragment is left out when it is not known yet; the receiver then takes the candidate as
    // fitting whichever connection it has.
    if (leg && !leg->localUfrag.isEmpty()) ufrag = leg->localUfrag;
    send(peerId, QStringLiteral("ice"),
         signal::write(MeshIceSignal{candidate.candidate, candidate.sdpMLineIndex, candidate.sdpMid, ufrag}));
}

// Gives a candidate to the connection it belongs to, or queues it until flushPendingCandidates
// finds the matching description.
QCoro::Task<void> VoiceChannelService::handleIce(QString peerId, QString payload) {
    const auto ice = signal::read<MeshIceSignal>(payload);
    RTCIceCandidate candidate;
    candidate.candidate = ice.candidate;
    if (candidate.candidate.isEmpty()) co_return;
    candidate.sdpMid = ice.sdpMid;
    candidate.sdpMLineIndex = ice.sdpMLineIndex;
    // A missing fragment becomes an empty one, which matches any leg that has its remote
    // description.
    const QString ufrag = ice.usernameFragment.value_or(QString());
    Leg* leg = legOf(peerId);
    // A candidate of another incarnation of the member's side (it left and came back, or dialled
    // anew) waits for the description it belongs to instead of going to this connection.
    const bool forThisLeg =
        leg && leg->remoteDescriptionSet && (ufrag.isEmpty() || ufrag == leg->remoteUfrag);
    if (!forThisLeg) {
        // Candidates often overtake the offer they belong to, so the queue is created here even
        // for a member without a leg.
        auto& queue = _candidateQueues[peerId];
        // A full queue first gives up what an earlier incarnation of the member's side left.
        if (static_cast<int>(queue.size()) >= kMaxQueuedCandidates && !ufrag.isEmpty())
            std::erase_if(queue,
                          [&](const QueuedCandidate& q) { return !q.ufrag.isEmpty() && q.ufrag != ufrag; });
        // Still full after the clearing above, which spares entries with no fragment or the same
        // one. The new candidate is dropped, so one member's queue cannot grow past the limit.
        if (static_cast<int>(queue.size()) >= kMaxQueuedCandidates) {
            writeLog(logs::security(u"ICE candidate limit (%1) reached for %2 — dropping")
                         .arg(kMaxQueuedCandidates)
                         .arg(peerId));
            co_return;
        }
        queue.push_back(QueuedCandidate{std::move(candidate), ufrag});
        co_return;
    }
    QPointer<VoiceChannelService> self(this);
    try {
        co_await leg->pc->addCandidate(std::move(candidate));
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"addCandidate failed for %1: %2").arg(peerId, what(e)));
    }
}

// With the remote fragment "abcd", entries marked "abcd" or unmarked go to the connection now,
// while one marked "wxyz" stays queued for a later description.
QCoro::Task<void> VoiceChannelService::flushPendingCandidates(QString peerId) {
    const Leg* leg = legOf(peerId);
    const auto queued = _candidateQueues.find(peerId);
    if (!leg || queued == _candidateQueues.end()) co_return;
    // Those of this connection's remote description go to it; those of another stay, bounded,
    // for the description they belong to.
    std::vector<RTCIceCandidate> now;
    // The queue is sorted and written back before the first await, as handleIce may change the map
    // while candidates are being added.
    std::vector<QueuedCandidate> later;
    for (auto& entry : queued->second) {
        if (entry.ufrag.isEmpty() || entry.ufrag == leg->remoteUfrag)
            now.push_back(std::move(entry.candidate));
        else
            later.push_back(std::move(entry));
    }
    if (later.empty())
        _candidateQueues.erase(queued);
    else
        queued->second = std::move(later);
    if (now.empty()) co_return;
    RTCPeerConnectionNative* pc = leg->pc.get();
    QPointer<VoiceChannelService> self(this);
    writeLog(kLog(u"Flushing %1 pending ICE candidates for %2").arg(now.size()).arg(peerId));
    for (auto& candidate : now) {
        if (!self || pcFor(peerId) != pc) co_return;
        // Caught for each candidate, so that one the connection refuses does not keep the others
        // from being added.
        try {
            co_await pc->addCandidate(candidate);
        } catch (const std::exception& e) {
            if (self) writeLog(kLog(u"addCandidate (flushed) failed: ") + what(e));
        }
    }
}

// Sends an offer for a joined leg, or marks it pending when this side may not offer yet. The mark
// is taken up by renegotiateIfPending, which runs when a negotiation ends, a turn is granted or a
// turn lapses.
QCoro::Task<void> VoiceChannelService::sendRenegotiationOffer(QString peerId, bool iceRestart) {
    if (!pcFor(peerId) || !_serverId || !_channelId) co_return;
    QPointer<VoiceChannelService> self(this);
    // Held to the end of the method, so no offer or answer of the same member is handled while
    // this one is being built.
    const auto turn = co_await takeNegotiationTurn(peerId);
    if (!turn) co_return;
    Leg* leg = legOf(peerId);
    if (!leg) co_return;
    RTCPeerConnectionNative* pc = leg->pc.get();
    // An offer or answer still open: this one follows when that negotiation ends, with whatever
    // changed until then.
    if (leg->offerOpen || !leg->remoteDescriptionSet) {
        leg->pendingReneg = true;
        co_return;
    }
    // The lower id offers unless it gave the member a turn; the higher one only in a turn given.
    if (_selfPeerId < peerId ? leg->holdingForMember : !leg->turnGiven) {
        // The lower id waits here until the member's offer is answered or its turn lapses. The
        // higher id goes on to ask for a turn, but not again while an earlier request is
        // unanswered.
        leg->pendingReneg = true;
        if (_selfPeerId < peerId || leg->turnAsked) co_return;
        leg->turnAsked = true;
        send(peerId, QStringLiteral("reneg_request"), signal::write(MeshTurnSignal{}));
        writeLog(kLog(u"Asked %1 for a renegotiation turn").arg(peerId));
        // If no grant comes, the timer clears turnAsked, and the pending mark makes this side ask
        // again.
        lapseTurnLater(peerId, false);
        co_return;
    }
    // A grant is good for one offer. Both marks are cleared before the awaits, so that a
    // pendingReneg set while the offer is being made is kept for the next round.
    leg->turnGiven = false;
    leg->pendingReneg = false;
    try {
        // New sections are made here only, in an offer of ours: one made while the member's offer
        // is being answered could be paired with a section of that offer, whose direction this
        // engine then cannot settle (the answer fails).
        co_await addOwnSections(peerId);
        if (!self || pcFor(peerId) != pc) co_return;
        const RTCSessionDescription offer = co_await pc->createOffer();
        if (!self || pcFor(peerId) != pc) co_return;
        const QString adjusted = adjust(offer.sdp);
        const RTCSessionDescription description5{adjusted, offer.type};
        co_await pc->setLocalDescription(description5);
        if (!self || pcFor(peerId) != pc) co_return;
        // From here on the other side's answer is awaited; its arrival in handleRenegAnswer clears
        // the flag and starts what is pending.
        legOf(peerId)->offerOpen = true;
        send(peerId, QStringLiteral("reneg_offer"),
             signal::write(MeshRenegOfferSignal{iceRestart, adjusted}));
        writeLog(kLog(u"Sent renegotiation offer to ") + peerId);
    } catch (const std::exception& e) {
        // Logged and not thrown on, so the leg stays up with what was negotiated before.
        if (self) writeLog(kLog(u"Renegotiation offer failed for %1: %2").arg(peerId, what(e)));
    }
}

// Called when a negotiation step is over and its turn released, since both calls below take a turn
// themselves.
QCoro::Task<void> VoiceChannelService::renegotiateIfPending(QString peerId) {
    QPointer<VoiceChannelService> self(this);
    // The member's owed turn comes before our own offer. Once it is given, holdingForMember makes
    // the call below only mark the leg pending again.
    if (Leg* owing = legOf(peerId); owing && owing->turnOwed) {
        co_await giveTurn(peerId);
        if (!self) co_return;
    }
    Leg* leg = legOf(peerId);
    if (!leg || !leg->pendingReneg) co_return;
    co_await sendRenegotiationOffer(peerId);
}

// Adds to the connection what should be sent but is not yet: the camera, then the forwarded audio.
// The caller holds the negotiation turn and creates the offer right after.
QCoro::Task<void> VoiceChannelService::addOwnSections(QString peerId) {
    RTCPeerConnectionNative* pc = pcFor(peerId);
    if (!pc) co_return;
    QPointer<VoiceChannelService> self(this);
    if (_cameraOn && _cameraStream) {
        // The camera is added only when no sender carries video, so repeated renegotiations do not
        // add a second one.
        bool hasVideo = false;
        const auto senders = co_await pc->getSenders();
        if (!self || pcFor(peerId) != pc) co_return;
        for (const auto& sender : senders)
            if (isKind(sender->track(), "video")) hasVideo = true;
        if (!hasVideo) {
            writeLog(kLog(u"Sending pending camera renegotiation for ") + peerId);
            co_await addCameraSender(peerId);
            if (!self || pcFor(peerId) != pc) co_return;
            // Follows the adding, because sealing searches the senders that exist. It also
            // precedes the offer, so the video is sealed before it is negotiated.
            co_await enableSframeSender(peerId, kVideoKind);
            if (!self || pcFor(peerId) != pc) co_return;
        }
    }
    co_await applyForwardsTo(peerId);
}

// ---- renegotiation turns between the two members ----

QCoro::Task<void> VoiceChannelService::handleTurnRequest(QString peerId, QString payload) {
    // Read only for its check: the value is not used, but a malformed payload throws and ends the
    // handling.
    signal::read<MeshTurnSignal>(payload);
    if (!legOf(peerId)) co_return;
    // Only the lower id has turns to give. Here this side has the higher one, so the member may
    // offer without a grant.
    if (!(_selfPeerId < peerId)) {
        writeLog(kLog(u"Ignored reneg_request from %1: it offers without asking").arg(peerId));
        co_return;
    }
    co_await giveTurn(peerId);
}

// Lets the higher id make one offer while this side holds back its own.
QCoro::Task<void> VoiceChannelService::giveTurn(QString peerId) {
    const auto turn = co_await takeNegotiationTurn(peerId);
    if (!turn) co_return;
    Leg* leg = legOf(peerId);
    if (!leg) co_return;
    // An offer of ours still open: the member's turn comes once it is answered.
    if (leg->offerOpen || !leg->remoteDescriptionSet) {
        // Remembered on the leg; renegotiateIfPending gives the turn once our open offer is
        // answered.
        leg->turnOwed = true;
        co_return;
    }
    leg->turnOwed = false;
    // Set before the grant goes out, so that no offer of ours can start between the two. It ends
    // when the member's offer is answered or the turn lapses.
    leg->holdingForMember = true;
    send(peerId, QStringLiteral("reneg_grant"), signal::write(MeshTurnSignal{}));
    writeLog(kLog(u"Gave %1 a renegotiation turn").arg(peerId));
    lapseTurnLater(peerId, true);
}

QCoro::Task<void> VoiceChannelService::handleTurnGrant(QString peerId, QString payload) {
    signal::read<MeshTurnSignal>(payload);
    Leg* leg = legOf(peerId);
    if (!leg) co_return;
    // The lower id never asks for a turn, so a grant sent to it answers nothing.
    if (_selfPeerId < peerId) {
        writeLog(kLog(u"Ignored reneg_grant from %1: it has no turn to give").arg(peerId));
        co_return;
    }
    // The turn is used at once, with whatever changed meanwhile, or nothing: the member holds its
    // own offers until ours comes.
    leg->turnAsked = false;
    leg->turnGiven = true;
    // Set even when nothing has changed, so that an offer goes out and the member stops holding
    // back instead of waiting for the lapse.
    leg->pendingReneg = true;
    co_await renegotiateIfPending(peerId);
}

// Ends a turn, given or asked for, that nothing came of, so that a lost signal does not block
// renegotiation for good.
void VoiceChannelService::lapseTurnLater(const QString& peerId, bool given) {
    Leg* leg = legOf(peerId);
    if (!leg) return;
    // Each timer remembers its own round. If round 3 is running and a new turn starts round 4, the
    // first timer finds 4 on the leg and does nothing.
    const unsigned round = ++leg->turnRound;
    const RTCPeerConnectionNative* pc = leg->pc.get();
    // The service is the timer's context object, so Qt does not run the callback once the service
    // is destroyed.
    QTimer::singleShot(kTurnLapseMs, this, [this, peerId, pc, round, given] {
        Leg* leg = legOf(peerId);
        if (!leg || leg->pc.get() != pc || leg->turnRound != round) return;
        // The turn was used or granted in time, so there is nothing to end.
        if (given ? !leg->holdingForMember : !leg->turnAsked) return;
        if (given) {
            leg->holdingForMember = false;
            writeLog(kLog(u"Renegotiation turn of %1 lapsed unused").arg(peerId));
        } else {
            leg->turnAsked = false;
            writeLog(kLog(u"No renegotiation turn from %1 — asking again").arg(peerId));
        }
        // Offers held back meanwhile start now: the lower id sends its own, the higher one asks
        // for a turn again.
        startDetached(renegotiateIfPending(peerId), kLog(u"renegotiation failed: "));
    });
}

// ---- negotiation turns ----

// Waits until a turn of the member ends. Each waiter is woken once, from the event loop (a signal
// with a queued connection may wake one waiter twice when two turns end before it runs).
struct VoiceChannelService::TurnWait {
    VoiceChannelService* service;
    QString peerId;
    // Always suspends, because takeNegotiationTurn has just seen that the turn is taken.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { service->_turnWaiters[peerId].push_back(waiter); }
    void await_resume() const noexcept {}
};

// Lets one negotiation step per member run at a time; different members do not wait for each
// other. The turn lasts as long as the returned object, and null means that the service is closed
// or gone.
QCoro::Task<std::unique_ptr<VoiceChannelService::NegotiationTurn>> VoiceChannelService::takeNegotiationTurn(
    QString peerId) {
    QPointer<VoiceChannelService> self(this);
    // All waiters are woken when a turn ends, so the set is checked again: of three, the first to
    // run takes the turn and the other two wait once more.
    while (_negotiating.count(peerId)) {
        TurnWait wait{this, peerId};  // named: GCC 12 may end a temporary's life inside co_await
        co_await wait;                // woken only while this service lives
        if (!self) co_return std::unique_ptr<NegotiationTurn>();
    }
    if (_closed) co_return std::unique_ptr<NegotiationTurn>();
    // No await lies between the last check of the loop and this insertion, so two coroutines
    // cannot both take the turn.
    _negotiating.insert(peerId);
    co_return std::make_unique<NegotiationTurn>(self, peerId);
}

void VoiceChannelService::endNegotiationTurn(const QString& peerId) {
    _negotiating.erase(peerId);
    // The whole list is taken out first, so a waiter that has to wait again enters a new list and
    // not the one being walked.
    auto waiting = _turnWaiters.extract(peerId);
    if (waiting.empty()) return;
    // Resumed from the event loop rather than here, because this runs inside the destructor of a
    // turn, in the middle of another coroutine's work.
    for (const std::coroutine_handle<> waiter : waiting.mapped())
        QTimer::singleShot(0, this, [waiter] { waiter.resume(); });
}

// Answers an offer on a joined leg without replacing the connection. Nothing of our own is added
// here; it waits for the offer that renegotiateIfPending may send at the end.
QCoro::Task<void> VoiceChannelService::handleRenegOffer(QString peerId, QString payload, QString serverId,
                                                        QString channelId) {
    const QString sdp = signal::read<MeshRenegOfferSignal>(payload).sdp;
    if (!pcFor(peerId) || sdp.isEmpty()) co_return;
    QPointer<VoiceChannelService> self(this);
    auto turn = co_await takeNegotiationTurn(peerId);
    if (!turn) co_return;
    // Looked up after the turn is held, since the step that held it before may have closed or
    // replaced the leg.
    RTCPeerConnectionNative* pc = pcFor(peerId);
    if (!pc) co_return;
    // Both offered at once after all (a turn that lapsed while its offer travelled): this engine
    // cannot roll an offer back, so the lower id dials the connection anew, which the other side's
    // answer to the new offer replaces there too.
    if (legOf(peerId)->offerOpen) {
        if (!(_selfPeerId < peerId)) {
            // The higher id leaves its connection alone and waits for the new sdp_offer, which
            // replaces the leg in handleSdpOffer.
            writeLog(kLog(u"Reneg glare with %1: both offered — %1 dials anew").arg(peerId));
            co_return;
        }
        writeLog(kLog(u"Reneg glare with %1: both offered — dialling anew").arg(peerId));
        // Ended first, because the new dial below takes a turn for the same member in
        // connectToPeer.
        turn.reset();
        co_await closePeer(peerId);
        if (!self || _closed) co_return;
        // Passes the id check there, as this branch is reached only by the lower id.
        co_await onPeerJoinedMyChannel(peerId);
        co_return;
    }
    writeLog(kLog(u"Received renegotiation offer from ") + peerId);
    const RTCSessionDescription description7{sdp, QStringLiteral("offer")};
    co_await pc->setRemoteDescription(description7);
    if (!self || pcFor(peerId) != pc) co_return;
    const RTCSessionDescription answer = co_await pc->createAnswer();
    if (!self || pcFor(peerId) != pc) co_return;
    const QString adjusted = adjust(answer.sdp);
    const RTCSessionDescription description8{adjusted, answer.type};
    co_await pc->setLocalDescription(description8);
    if (!self || pcFor(peerId) != pc) co_return;
    send(peerId, QStringLiteral("reneg_answer"), signal::write(MeshSdpSignal{adjusted}), serverId, channelId);
    // Our own offers were held back until this point; those still pending go out below.
    legOf(peerId)->holdingForMember = false;  // the member's turn is used
    turn.reset();
    co_await renegotiateIfPending(peerId);
}

// Closes the offer sent by sendRenegotiationOffer and then starts what had to wait for it: a turn
// owed to the member first, then changes of our own.
QCoro::Task<void> VoiceChannelService::handleRenegAnswer(QString peerId, QString payload) {
    const QString sdp = signal::read<MeshSdpSignal>(payload).sdp;
    if (!pcFor(peerId) || sdp.isEmpty()) co_return;
    QPointer<VoiceChannelService> self(this);
    auto turn = co_await takeNegotiationTurn(peerId);
    if (!turn) co_return;
    RTCPeerConnectionNative* pc = pcFor(peerId);
    if (!pc) co_return;
    // An answer to an offer that was rolled back (or answered already) belongs to nothing.
    if (!legOf(peerId)->offerOpen) {
        writeLog(kLog(u"Ignoring renegotiation answer from %1 — no offer open").arg(peerId));
        co_return;
    }
    writeLog(kLog(u"Received renegotiation answer from ") + peerId);
    const RTCSessionDescription description9{sdp, QStringLiteral("answer")};
    co_await pc->setRemoteDescription(description9);
    if (!self || pcFor(peerId) != pc) co_return;
    // Cleared only after the answer has been applied, so that a further offer cannot start on a
    // connection still waiting for it.
    legOf(peerId)->offerOpen = false;
    turn.reset();
    co_await renegotiateIfPending(peerId);
}

}  // namespace tarvex
