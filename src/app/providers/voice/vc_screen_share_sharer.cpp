// The own share: starting and stopping it, its preview and sound, and its direct legs to viewers.
#include "vc_screen_share.h"

#include <QPointer>

#include "binding/video/rtc_video_renderer.h"
#include "app/detached_task.h"
#include "app/models/qt_text.h"
#include "app/media/screen_share/screen_share_quality.h"
#include "app/media/screen_share/share_audio_level.h"
#include "vc_screen_share_parts.h"
#include "voice_channel_notifier.h"

namespace tarvex {

using namespace vc_screen_share_parts;

// ---- the own share ----

QCoro::Task<void> VcScreenShare::startScreenShare(ScreenShareSelection selection) {
    // The flags and state checked here refuse a second start at each stage: _startingShare covers
    // the time the capture is being opened, and isScreenSharing takes over once the share is up.
    // Both change between co_awaits, so a repeated click finds one of them set.
    if (!joined() || _vc._leaving || st().isScreenSharing || _startingShare) co_return;
    if (dmCallSharing()) {
        vcLog(kLog(u"Cannot share screen — already sharing in DM call"));
        co_return;
    }
    QPointer<VcScreenShare> self(this);
    vcLog(kLog(u"Starting screen share: %1 %2x%3 @%4fps")
              .arg(selection.sourceId)
              .arg(selection.width)
              .arg(selection.height)
              .arg(selection.fps));
    // Set before the first co_await, because other calls can run while this one is suspended. Each
    // exit below that leaves the object alive has to clear it, or no later share could start.
    _startingShare = true;
    _shareWidth = int(selection.width);
    _shareHeight = int(selection.height);
    _shareFrameRate = int(selection.fps);
    _shareAudio = selection.shareAudio;
    _sharePid = selection.pid;
    _shareWindowHwnd = selection.windowHwnd;
    _shareProfile = selection.profile;
    _shareStreamId = newStreamId();
    std::optional<QString> device;
    // Failing to learn the device id does not stop the share. Without one, the share goes out
    // under ownId().
    try {
        if (localDevicePeerId) device = co_await localDevicePeerId();
    } catch (...) {
    }
    if (!self) co_return;
    _sharePeerId = device.value_or(ownId());
    // The session's address is kept as a plain number and is only compared, never dereferenced. If
    // the user leaves and joins again while the capture opens, joined() is true once more, but the
    // session differs and the capture belongs to a call that is over.
    const quint64 session = reinterpret_cast<quintptr>(_vc.session());
    media::MediaStreamPtr stream;
    try {
        if (!capture) throw std::runtime_error("screen capture is not available");
        stream = co_await capture(selection.sourceId, _shareWidth, _shareHeight, _shareFrameRate);
    } catch (const std::exception& e) {
        // After each co_await the object may be gone, so self is tested before any member is
        // touched. Here the start is undone and the exception passed on, so the caller learns that
        // the capture failed.
        if (!self) co_return;
        _startingShare = false;
        _shareStreamId.reset();
        _sharePeerId.reset();
        vcLog(kLog(u"Failed to start screen share: ") + what(e));
        throw;
    }
    if (!self) co_return;
    if (!joined() || reinterpret_cast<quintptr>(_vc.session()) != session || _vc._leaving) {
        _startingShare = false;
        // The capture was opened for a session that has ended. It has not been stored in
        // _localStream yet, so stopScreenShare() could not find it and it has to be released here.
        if (releaseStream && stream) co_await releaseStream(stream);
        co_return;
    }
    _localStream = stream;
    // The preview is optional: if it cannot be made, the share goes on without a local picture.
    if (makePreview && stream) {
        try {
            auto preview = co_await makePreview(stream);
            if (!self) co_return;
            _localRenderer = std::move(preview);
        } catch (const std::exception& e) {
            if (!self) co_return;
            vcLog(kLog(u"Share preview failed: ") + what(e));
        }
    }
    // No co_await stands between this line and the state change below, so no other start can slip
    // in while neither flag is set.
    _startingShare = false;
    setShareState({.isScreenSharing = true,
                   .screenShareLabel = screenShareQualityLabel(_shareWidth, _shareHeight, _shareFrameRate),
                   .focusedScreenSharePeerId = ownId()});
    streamSound(true);
    if (_shareAudio) ShareAudioLevel::setSendingShareAudio(true);
    _voiceRedirectPid = 0;
    _voiceRedirectArmed = false;
    // The redirect is armed only for a share with sound that names neither a process nor a window.
    // For example, pid 0 with a window handle set skips this block, and so does pid 4120 with no
    // window.
    if (_shareAudio && _sharePid == 0 && _shareWindowHwnd == 0 && remoteAudioTrackIds && voiceRedirectStart) {
        try {
            const QStringList ids = co_await remoteAudioTrackIds();
            if (!self) co_return;
            if (ids.isEmpty()) {
                vcLog(logs::auScreen(u"VC: no remote audio tracks to redirect"));
            } else {
                const qint64 pid = co_await voiceRedirectStart(ids);
                if (!self) co_return;
                _voiceRedirectPid = pid;
                // A pid of 0 means that the redirect did not start. Only an armed redirect is
                // refreshed for later viewers and stopped with the share.
                _voiceRedirectArmed = pid != 0;
                vcLog(pid ? logs::auScreen(u"VC voice redirect armed (pid=%1, %2 track(s))")
                                .arg(pid)
                                .arg(ids.size())
                          : logs::auScreen(u"VC voice redirect did not start"));
            }
        } catch (const std::exception& e) {
            if (!self) co_return;
            vcLog(logs::auScreen(u"VC voice redirect failed to arm: ") + what(e));
        }
    }
    // The share may have been stopped during the awaits above. Announcing it now would put an "on"
    // after the "off" already sent, and the members would list a share that no longer exists.
    if (!sharing()) co_return;
    broadcastScreenState(true);
    _trackCheckFired = false;
    _trackPoller.start(timings.trackPollMs);
}

// The preview leaves the engine before it goes: a renderer dropped while bound would still be
// handed the capture's frame events.
QCoro::Task<void> VcScreenShare::releasePreview() {
    // Moving the renderer out first makes a second call return at once, and the signal lets the
    // views look again before the renderer is released.
    auto renderer = std::move(_localRenderer);
    if (!renderer) co_return;
    emit renderersChanged();
    try {
        co_await media::RTCVideoRenderer::release(std::move(renderer));
    } catch (const std::exception& e) {
        vcLog(kLog(u"Share preview dispose failed: ") + what(e));
    }
}

// Picks the next focus from the maps passed in, not from the state, since the caller has not
// stored its changes yet. The own share wins, then the first sharing peer that is also watched.
// With B and C sharing and only C watched, the result is C.
std::optional<QString> VcScreenShare::focusAfterShareEnds(const OrderedMap<bool>& sharingMap,
                                                          const PeerSet& watching) const {
    if (st().isScreenSharing) return ownId();
    for (const auto& [peer, on] : sharingMap)
        if (on && watching.contains(peer)) return peer;
    return std::nullopt;
}

// Tells each other participant whether the own share is on, with the quality label only when it
// is. The user can appear in the list under the account id or the session's peer id, so both are
// skipped.
void VcScreenShare::broadcastScreenState(bool enabled) {
    if (!joined()) return;
    const QString payload = signal::write(
        VcScreenStateSignal{enabled, enabled ? st().screenShareLabel : std::optional<QString>()});
    const QString self = _vc.session() ? _vc.session()->selfPeerId() : _vc.localPeerId();
    for (const QString& member : st().getParticipants(*st().currentServerId, *st().currentChannelId)) {
        if (member == ownId() || member == self) continue;
        send(member, QStringLiteral("screen_state"), payload);
    }
}

// Stops in a fixed order: viewers are forgotten, then branches and direct legs are closed, then
// the redirect, the preview and the capture go. The capture is released last so that no leg is
// still sending from it. The members are told only after that.
QCoro::Task<void> VcScreenShare::stopScreenShare() {
    if (!st().isScreenSharing || _stoppingShare) co_return;
    QPointer<VcScreenShare> self(this);
    _stoppingShare = true;
    vcLog(kLog(u"Stopping screen share"));
    streamSound(false);
    ShareAudioLevel::setSendingShareAudio(false);
    _trackPoller.stop();
    // These are emptied before the first co_await, so code that runs while the share is being
    // taken down finds no viewers left to serve.
    _shareWatchers = {};
    _viewerCaps = {};
    _viewerProfiles = {};
    _excluded = {};
    co_await teardownAllBranches();
    if (!self) co_return;
    _shareStreamId.reset();
    _sharePeerId.reset();
    // The legs are moved into a local map because the loop suspends at each close. A leg going
    // down meanwhile looks itself up in _outgoing and erases its entry there, which would upset a
    // loop over that same map.
    LegMap legs = std::move(_outgoing);
    _outgoing.clear();
    for (auto& [viewer, leg] : legs) {
        co_await closeLeg(std::move(leg));
        if (!self) co_return;
    }
    co_await disarmVoiceRedirect();
    if (!self) co_return;
    co_await releasePreview();
    if (!self) co_return;
    if (auto stream = std::move(_localStream)) {
        try {
            if (releaseStream) co_await releaseStream(stream);
        } catch (...) {
        }
        if (!self) co_return;
    }
    broadcastScreenState(false);
    // Runs while the focus may still name the own share. If that share had the focus and B is both
    // sharing and watched, the focus moves to B; with no such peer it is cleared. A focus on
    // somebody else's share is left alone.
    refocusAfterOwnShare();
    setShareState({.isScreenSharing = false, .clearScreenShareLabel = true});
    _stoppingShare = false;
}

void VcScreenShare::refocusAfterOwnShare() {
    if (st().focusedScreenSharePeerId != ownId()) return;
    for (const auto& [peer, on] : st().peerScreenSharing) {
        if (on && st().watchingScreenShares.contains(peer)) {
            setShareState({.focusedScreenSharePeerId = peer});
            return;
        }
    }
    setShareState({.clearFocusedSharer = true});
}

// The flags are reset before the stop is awaited, so a second call in the meantime does nothing.
// An error from the stop is swallowed so that the clean-up calling this can go on.
QCoro::Task<void> VcScreenShare::disarmVoiceRedirect() {
    if (!_voiceRedirectArmed) co_return;
    _voiceRedirectArmed = false;
    _voiceRedirectPid = 0;
    if (!voiceRedirectStop) co_return;
    try {
        co_await voiceRedirectStop();
    } catch (...) {
    }
}

// ---- direct legs ----

QCoro::Task<void> VcScreenShare::sendScreenShareToPeer(QString viewer) {
    // Without a running capture there is nothing to offer, so a request that comes before the
    // start or after the stop ends here quietly.
    if (!_localStream || !makeLeg) co_return;
    QPointer<VcScreenShare> self(this);
    auto made = makeLeg(_vc.iceConfiguration(), false);
    ScreenShareLeg* leg = made.get();
    leg->onIceCandidate = [this, self, viewer](const LegCandidate& c) {
        if (!self) return;
        send(viewer, QStringLiteral("screen_ice"),
             candidateJson(c, QStringLiteral("outgoing"), myShareOrigin()));
    };
    leg->onLegDown = [this, self, viewer, leg] {
        if (!self) return;
        const auto it = _outgoing.find(viewer);
        // The leg's address is compared because a newer leg for the same viewer may already hold
        // the slot. Without this check, the late end of an old leg would close its replacement.
        if (it == _outgoing.end() || it->second.get() != leg) return;
        vcLog(kLog(u"Direct share leg to %1 died — releasing its slot (its re-watch will "
                   "re-offer)")
                  .arg(viewer));
        auto dead = std::move(it->second);
        _outgoing.erase(it);
        startDetached(closeLeg(std::move(dead)), kLog());
    };
    // A viewer has at most one direct leg. A repeated watch takes the old one out of the map
    // before closing it, so its callbacks no longer match the slot.
    if (auto old = _outgoing.find(viewer); old != _outgoing.end()) {
        auto previous = std::move(old->second);
        _outgoing.erase(old);
        startDetached(closeLeg(std::move(previous)), kLog());
    }
    _outgoing[viewer] = std::move(made);
    // C++ does not allow co_await inside a catch block, and closing the leg has to be awaited. The
    // error text is therefore kept here and dealt with after the try.
    std::optional<QString> failure;
    try {
        const QSize cap = effectiveCapFor(viewer);
        const QString offer = co_await leg->createOfferFromStream(_localStream, cap.width(), cap.height(),
                                                                  _shareFrameRate, _shareProfile, false);
        if (!self) co_return;
        // The raw pointer is used after an await only if the map still holds that same leg. If the
        // viewer asks twice, the second call puts leg B in place of leg A; the first call then
        // resumes, sees that B is not A and leaves without sending an offer.
        if (_outgoing.find(viewer) == _outgoing.end() || _outgoing[viewer].get() != leg) co_return;
        // The serial is copied so that the wait for the key can name the leg without touching it,
        // since the leg may be closed during that wait.
        const quint64 serial = leg->serial;
        _describedLegs.insert(serial);
        co_await reseal();
        if (!self) co_return;
        // Nothing is offered before the leg's frames are sealed: without the key, not yet.
        const bool sealed = co_await untilSealed(serial);
        if (!self || !sealed || _outgoing.find(viewer) == _outgoing.end() || _outgoing[viewer].get() != leg)
            co_return;
        // Candidates the viewer sent before this leg existed were parked by handleScreenIce()
        // under the same "outgoing:" key.
        flushEarlyIce(QStringLiteral("outgoing:") + viewer, *leg);
        if (!joined()) co_return;
        send(viewer, QStringLiteral("screen_offer"),
             signal::write(VcScreenSdpSignal{offer, myShareOrigin()}));
        if (_shareAudio && _localStream) co_await startLegSound(viewer, leg);
    } catch (const std::exception& e) {
        failure = what(e);
    }
    // A failed leg gives up its slot, if it still holds it, and the error is then thrown again as
    // a runtime_error carrying the same text.
    if (!failure || !self) co_return;
    vcLog(kLog(u"_sendScreenShareToPeer(%1) failed: %2").arg(viewer, *failure));
    const auto it = _outgoing.find(viewer);
    if (it != _outgoing.end() && it->second.get() == leg) {
        auto dead = std::move(it->second);
        _outgoing.erase(it);
        co_await closeLeg(std::move(dead));
    }
    throw std::runtime_error(failure->toStdString());
}

QCoro::Task<void> VcScreenShare::startLegSound(QString viewer, ScreenShareLeg* leg) {
    QPointer<VcScreenShare> self(this);
    vcLog(logs::auScreen(u"Starting screen audio for peer %1 (hasDC=%2)")
              .arg(viewer, flagText(hasPeerChannel(viewer))));
    // The callback and the task are made in statements of their own: a temporary holding
    // captures inside a co_await expression was destroyed twice by the compiler, which wrecked
    // the heap once the capture ended.
    std::function<void(QByteArrayView)> onPacket = [this, self, viewer](QByteArrayView packet) {
        if (self) sendScreenAudio(viewer, packet.toByteArray());
    };
    QCoro::Task<bool> starting =
        leg->startScreenAudioCapture(_voiceRedirectPid, std::move(onPacket), _sharePid, _shareWindowHwnd);
    co_await starting;
    // The redirect was armed with the audio tracks present when the share began. A viewer who
    // comes later may have brought new ones, so the current list is handed over again. If two
    // tracks were armed and there are three now, all three ids are passed.
    if (!self || !_voiceRedirectArmed || !remoteAudioTrackIds || !voiceRedirectStart) co_return;
    try {
        const QStringList ids = co_await remoteAudioTrackIds();
        if (!self || ids.isEmpty()) co_return;
        co_await voiceRedirectStart(ids);
        if (self)
            vcLog(logs::auScreen(u"VC redirect refreshed for late peer %1 (%2 track(s))")
                      .arg(viewer)
                      .arg(ids.size()));
    } catch (const std::exception& e) {
        if (self) vcLog(logs::auScreen(u"late-peer redirect refresh failed: ") + what(e));
    }
}

// The answer belongs to the direct leg held for its sender. An empty answer, or one from a peer
// whose leg has gone, is dropped.
void VcScreenShare::handleScreenAnswer(const QString& from, const VcScreenSdpSignal& o) {
    const QString sdp = o.sdp;
    if (sdp.isEmpty()) return;
    vcLog(kLog(u"Received screen answer from ") + from);
    const auto it = _outgoing.find(from);
    if (it == _outgoing.end()) return;
    startDetached(it->second->handleAnswer(sdp), kLog(u"screen answer failed: "));
}

void VcScreenShare::handleScreenIce(const QString& from, const VcScreenIceSignal& o) {
    const LegCandidate c{o.candidate, o.sdpMid, o.sdpMLineIndex};
    // The role names the sender's end of the connection, so it is the reverse of ours. A candidate
    // from B marked "incoming" comes from B watching our share and goes to _outgoing[B]; any other
    // role is taken as coming from a sharer we watch.
    const bool fromViewer = o.role == QLatin1String("incoming");
    if (fromViewer) {
        const auto it = _outgoing.find(from);
        if (it != _outgoing.end())
            startDetached(it->second->handleIceCandidate(c.candidate, c.sdpMid, c.sdpMLineIndex), kLog());
        else
            _earlyShareIce[QStringLiteral("outgoing:") + from].push_back(c);
        return;
    }
    const QString key = shareKeyOf(from, o.origin);
    // Candidates for direct legs come from the sharer itself, so one that names another peer's
    // share is not applied to that share's leg.
    if (key != from) {
        vcLog(kLog(u"Ignored screen_ice from %1: origin names %2").arg(from, key));
        return;
    }
    const auto it = _incoming.find(key);
    if (it != _incoming.end())
        startDetached(it->second->handleIceCandidate(c.candidate, c.sdpMid, c.sdpMLineIndex), kLog());
    else
        _earlyShareIce[QStringLiteral("incoming:") + key].push_back(c);
}

}  // namespace tarvex
