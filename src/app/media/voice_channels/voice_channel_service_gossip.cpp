// Forwarding members' audio along the gossip mesh: which tracks each neighbour should get, the
// senders that carry them and the cryptors of the forwarded copies.
#include "app/media/voice_channels/voice_channel_service.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <exception>

#include "binding/rtc_rtp_sender_native.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"
#include "app/media/voice_channels/voice_channel_service_parts.h"

namespace tarvex {

using namespace voice_channel_service_parts;

// ---- gossip forwarding ----

QCoro::Task<void> VoiceChannelService::syncGossipForwards() {
    // Runs do not overlap: a call made during a run only sets the dirty flag, and the running loop
    // then makes another pass. Ten calls during one pass therefore cost one more pass, not ten.
    if (_syncingForwards) {
        _forwardsDirty = true;
        co_return;
    }
    QPointer<VoiceChannelService> self(this);
    _syncingForwards = true;
    do {
        // Cleared before the pass, so that a change reported while it is suspended sets the flag
        // again and is not lost.
        _forwardsDirty = false;
        QStringList peers;
        for (const auto& [id, leg] : _legs) peers << id;
        for (const QString& peer : peers) {
            co_await syncForwardsTo(peer);
            if (!self) co_return;
        }
    } while (_forwardsDirty && !_closed);
    _syncingForwards = false;
}

// Maps each origin to the track the target should get from this member. With neighbours A, B and C
// whose audio has arrived, the target B gets A and C, never its own voice.
std::map<QString, MediaStreamTrackPtr> VoiceChannelService::wantedForwardsTo(const QString& target) const {
    std::map<QString, MediaStreamTrackPtr> wanted;
    const auto leg =
        std::find_if(_legs.begin(), _legs.end(), [&](const auto& l) { return l.first == target; });
    // An empty map means that nothing should be forwarded, which also makes applyForwardsTo take
    // down senders that exist. A leg whose first negotiation has not set a remote description yet
    // wants nothing.
    if (!_gossipMode || _closed || leg == _legs.end() || !leg->second->remoteDescriptionSet ||
        !_gossipNeighbors.contains(target))
        return wanted;
    // The tracks come from ownAudio alone. Copies that a neighbour forwarded here are not read, so
    // they are not passed on a second time.
    for (const auto& [origin, other] : _legs)
        if (origin != target && _gossipNeighbors.contains(origin) && other->ownAudio)
            wanted[origin] = other->ownAudio;
    return wanted;
}

// Compares the senders in place with the wanted ones and asks for an offer if they differ. It
// changes no sender itself; applyForwardsTo does that while the offer is made.
QCoro::Task<void> VoiceChannelService::syncForwardsTo(QString peerId) {
    const Leg* leg = legOf(peerId);
    if (!leg) co_return;
    const auto wanted = wantedForwardsTo(peerId);
    // Equal sizes plus a match for every wanted origin mean equal sets. Forwards {A, B} against
    // wanted {A, C} have the same size, but C is not found, so an offer follows.
    bool inPlace = leg->forwards.size() == wanted.size();
    for (const auto& [origin, track] : wanted) {
        const auto it = leg->forwards.find(origin);
        if (it == leg->forwards.end() || !it->second->track() || it->second->track()->id() != track->id())
            inPlace = false;
    }
    if (inPlace) co_return;
    // The senders change in an offer of ours, now or once this side may offer.
    co_await sendRenegotiationOffer(peerId);
}

// Brings the leg's forwarding senders in line with wantedForwardsTo. It is reached through
// addOwnSections, just before an offer is created, so that the offer describes the changed
// senders.
QCoro::Task<void> VoiceChannelService::applyForwardsTo(QString peerId) {
    Leg* leg = legOf(peerId);
    if (!leg) co_return;
    QPointer<VoiceChannelService> self(this);
    RTCPeerConnectionNative* pc = leg->pc.get();
    const auto wanted = wantedForwardsTo(peerId);
    bool added = false;
    try {
        // Senders of members gone, or of a member whose connection was made anew, stop first.
        for (auto it = leg->forwards.begin(); it != leg->forwards.end();) {
            // A sender stays only if its origin is still wanted and it carries the same track; a
            // member that reconnected has a new track id and is removed here, then added again
            // below.
            const auto want = wanted.find(it->first);
            if (want != wanted.end() && it->second->track() &&
                it->second->track()->id() == want->second->id()) {
                ++it;
                continue;
            }
            // The origin and sender are copied out because the erase below ends the life of the
            // map entry they come from.
            const QString origin = it->first;
            const media::RTCRtpSenderPtr sender = it->second;
            it = leg->forwards.erase(it);
            co_await pc->removeTrack(sender);
            if (!self || pcFor(peerId) != pc) co_return;
            if (_cryptor) co_await _cryptor->disableSender(peerId, kForwardKindPrefix + origin);
            if (!self || pcFor(peerId) != pc) co_return;
            // The map may have changed during the awaits, so the leg is looked up again and the
            // walk restarts. It still ends, since a restart follows an erase and kept entries are
            // just stepped over.
            leg = legOf(peerId);
            it = leg->forwards.begin();
            writeLog(kLog(u"Gossip: stopped forwarding audio from %1 to %2").arg(origin, peerId));
        }
        for (const auto& [origin, track] : wanted) {
            // What is still in the map after the loop above already carries the right track.
            if (leg->forwards.count(origin)) continue;
            // The stream's id names the origin, since the connection it travels on belongs to the
            // forwarding member and not to the one who speaks.
            const MediaStreamPtr stream = std::make_shared<media::MediaStreamNative>(
                kForwardedStreamPrefix + origin, QStringLiteral("local"));
            const media::RTCRtpSenderPtr sender = co_await pc->addTrack(track, stream);
            if (!self || pcFor(peerId) != pc) co_return;
            leg = legOf(peerId);
            leg->forwards[origin] = sender;
            added = true;
            writeLog(kLog(u"Gossip: forwarded audio from %1 to %2").arg(origin, peerId));
        }
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Gossip: forwarding to %1 failed: %2").arg(peerId, what(e)));
    }
    // Only new senders need a cryptor. If an exception ended the loop midway, those added before
    // it are still bound here.
    if (!self || pcFor(peerId) != pc || !added) co_return;
    co_await bindForwardCryptors(peerId);
}

// Binds cryptors for the forwarded audio of one leg in both directions. Without a key it does
// nothing, and setSframeKey calls it again for the leg once the key is there.
QCoro::Task<void> VoiceChannelService::bindForwardCryptors(QString peerId) {
    Leg* leg = legOf(peerId);
    if (!leg || !hasFrameKey()) co_return;
    QPointer<VoiceChannelService> self(this);
    // Each forwarding sender is sealed as the member it forwards, each forwarded track received as
    // itself; the member's own media is sealed by the other seals.
    std::map<QString, QString> senders;  // sender id -> kind
    // Copied by sender id, so that the lambda below does not reach into the leg while the sealing
    // is suspended.
    for (const auto& [origin, sender] : leg->forwards)
        senders[sender->senderId()] = kForwardKindPrefix + origin;
    std::set<QString> tracks;
    for (const auto& [trackId, forwarded] : leg->forwardedTracks) tracks.insert(trackId);
    // The kind is the prefix plus the origin, the same name applyForwardsTo passes to
    // disableSender; the two must stay alike or a removed sender's cryptor would not be found.
    const SealKindOf senderKind = [senders](const MediaStreamTrackPtr&, const QString& id) {
        const auto it = senders.find(id);
        return it == senders.end() ? QString() : it->second;
    };
    // Received copies are named by track id instead of origin, so two tracks on one connection
    // keep separate kinds.
    const SealKindOf receiverKind = [tracks](const MediaStreamTrackPtr& track, const QString&) {
        return track && tracks.count(track->id()) ? kForwardKindPrefix + track->id() : QString();
    };
    RTCPeerConnectionNative* pc = leg->pc.get();
    try {
        if (!senders.empty()) co_await sealConnection(_cryptor.get(), pc, peerId, true, senderKind);
        if (!self || pcFor(peerId) != pc) co_return;
        if (!tracks.empty()) co_await sealConnection(_cryptor.get(), pc, peerId, false, receiverKind);
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Failed to seal forwarded audio for %1: %2").arg(peerId, what(e)));
    }
}

// Tells whether this track should be heard. Of several copies of one member's voice a single one
// is chosen, so that the voice is not played twice.
bool VoiceChannelService::playsForwardedCopy(const QString& peerId, const QString& trackId) const {
    const auto self =
        std::find_if(_legs.begin(), _legs.end(), [&](const auto& l) { return l.first == peerId; });
    if (self == _legs.end()) return false;
    const auto mine = self->second->forwardedTracks.find(trackId);
    // A track that is not listed as forwarded is the member's own and is played.
    if (mine == self->second->forwardedTracks.end()) return true;
    const QString& origin = mine->second.origin;
    // Outside gossip nobody forwards, and this user's own voice never comes back to them.
    if (!_gossipMode || origin == _selfPeerId) return false;
    for (const auto& [id, leg] : _legs) {
        if (id == origin && leg->ownAudio) return false;  // heard directly
    }
    // The first copy found in the order of the legs wins. If A's voice comes through B and C and
    // B's leg stands first, B's copy gives true and C's gives false.
    for (const auto& [id, leg] : _legs) {
        for (const auto& [track, forwarded] : leg->forwardedTracks)
            if (forwarded.origin == origin) return id == peerId && track == trackId;
    }
    return true;
}

}  // namespace tarvex
