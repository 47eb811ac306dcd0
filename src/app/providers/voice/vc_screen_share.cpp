#include "vc_screen_share.h"

#include <QDebug>
#include <QPointer>
#include <QRandomGenerator>
#include <qcoro/qcorosignal.h>

#include <algorithm>

#include "binding/video/rtc_video_renderer.h"
#include "app/detached_task.h"
#include "vc_share_signals.h"
#include "app/media/screen_share/screen_audio_renderer.h"
#include "app/media/screen_share/screen_share_quality.h"
#include "app/media/screen_share/share_audio_level.h"
#include "app/media/transport/connection_seal.h"
#include "voice_channel_notifier.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

constexpr const LogArea& kLog = logs::vc;
const QString kScreen = QStringLiteral("screen");

QString participantOf(const QString& peerId) {
    return QStringLiteral("screen:") + peerId;
}

QString flagText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// {"candidate", "sdpMid", "sdpMLineIndex", "role"} and the share's origin when there is one.
QString candidateJson(const LegCandidate& c, const QString& role, const std::optional<SignalOrigin>& origin) {
    return signal::write(VcScreenIceSignal{c.candidate, c.sdpMid, c.sdpMLineIndex, role, origin});
}

QString originOnly(const SignalOrigin& origin) {
    return signal::write(ForwarderAttachSignal{origin});
}

QString randomStreamId() {
    QString id;
    for (int i = 0; i < 4; ++i) id += QString::number(QRandomGenerator::system()->bounded(16), 16);
    return id;
}

}  // namespace

VcScreenShare::VcScreenShare(VoiceChannelNotifier& vc) : _vc(vc) {
    connect(&_trackPoller, &QTimer::timeout, this, [this] {
        if (_trackCheckFired) return;
        if (!_localStream) {
            _trackPoller.stop();
            return;
        }
        if (!trackEnded(_localStream)) return;
        _trackCheckFired = true;
        vcLog(kLog(u"Screen track ended — stopping share"));
        _trackPoller.stop();
        startDetached(stopScreenShare(), kLog());
    });
    newStreamId = &randomStreamId;
    makeReceiver = [] { return ScreenAudioReceiver::forPlatform(); };
}

VcScreenShare::~VcScreenShare() {
    for (auto& [key, receiver] : _receivers) {
        ShareAudioLevel::detach(receiver.get());
        receiver->stop();
    }
}

const VoiceChannelState& VcScreenShare::st() const {
    return _vc.state();
}

void VcScreenShare::setShareState(const VoiceChannelState::Changes& changes) {
    _vc.setState(_vc.state().copyWith(changes));
}

void VcScreenShare::vcLog(const QString& line) const {
    if (log)
        log(line);
    else
        qInfo().noquote() << line;
}

bool VcScreenShare::joined() const {
    return st().currentServerId.has_value() && st().currentChannelId.has_value();
}

bool VcScreenShare::sharing() const {
    return st().isScreenSharing && _localStream != nullptr;
}

QString VcScreenShare::ownId() const {
    return _vc.ownPeerId ? _vc.ownPeerId() : QString();
}

// Through the holder's own path: its replaceable sender where one is set, else the core.
void VcScreenShare::send(const QString& peerId, const QString& type, const QString& payload) {
    if (!joined()) return;
    _vc.send(peerId, type, payload);
}

void VcScreenShare::sendFwd(const QString& forwarder, const QString& type, const QString& payload) {
    if (!sendForwarder) return;
    startDetached(sendForwarder(forwarder, type, payload), kLog(type) + QStringLiteral(" send failed: "));
}

QCoro::Task<void> VcScreenShare::sendFwdAwaited(QString forwarder, QString type, QString payload) {
    if (!sendForwarder) co_return;
    try {
        co_await sendForwarder(forwarder, type, payload);
    } catch (const std::exception& e) {
        qInfo().noquote() << kLog(type) + QStringLiteral(" send failed: ") + what(e);
    }
}

QString VcScreenShare::originText(const SignalOrigin& origin) {
    return signal::write(origin);
}

std::optional<SignalOrigin> VcScreenShare::myShareOrigin() const {
    if (!_shareStreamId || !_sharePeerId || _sharePeerId->isEmpty()) return std::nullopt;
    return SignalOrigin{*_sharePeerId, kScreen, *_shareStreamId};
}

QString VcScreenShare::shareKeyOf(const QString& sender, const std::optional<SignalOrigin>& origin) {
    return origin && !origin->peer.isEmpty() ? origin->peer : sender;
}

void VcScreenShare::armTimer(TimerMap& timers, const QString& key, int ms, std::function<void()> fire) {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QTimer* raw = timer.get();
    connect(raw, &QTimer::timeout, this, [this, &timers, key, raw, fire = std::move(fire)] {
        const auto it = timers.find(key);
        if (it == timers.end() || it->second.get() != raw) return;
        std::unique_ptr<QTimer> done = std::move(it->second);
        timers.erase(it);
        done.release()->deleteLater();
        fire();
    });
    timers[key] = std::move(timer);
    raw->start(ms);
}

void VcScreenShare::cancelTimer(TimerMap& timers, const QString& key) {
    timers.erase(key);
}

QCoro::Task<void> VcScreenShare::closeLeg(std::unique_ptr<ScreenShareLeg> leg) {
    QPointer<VcScreenShare> self(this);
    if (leg) {
        try {
            co_await leg->close();
        } catch (const std::exception& e) {
            qInfo().noquote() << kLog(u"Share leg close failed: ") + what(e);
        }
    }
    if (!self) co_return;
    if (leg) _describedLegs.erase(leg->serial);
    // Its cryptors are being made on its connection: the leg stays until that step is over.
    if (leg && leg->serial == _sealingLeg) _closedWhileSealing.push_back(std::move(leg));
    leg.reset();
    co_await reseal();
}

std::map<QString, VcScreenShare::SealTarget> VcScreenShare::sealTargets() const {
    std::map<QString, SealTarget> targets;
    const auto add = [&](const QString& participant, bool sender, ScreenShareLeg* leg) {
        // Only a leg whose description is made has its senders or receivers.
        if (!_describedLegs.contains(leg->serial)) return;
        targets.emplace(participant + (sender ? QStringLiteral(" tx") : QStringLiteral(" rx")),
                        SealTarget{participant, sender, leg});
    };
    for (const auto& b : _branches)
        if (b->ingest) add(participantOf(b->forwarder), true, b->ingest.get());
    for (const auto& [viewer, leg] : _outgoing) add(participantOf(viewer), true, leg.get());
    for (const auto& [key, leg] : _incoming) add(participantOf(key), false, leg.get());
    return targets;
}

QCoro::Task<void> VcScreenShare::reseal() {
    if (_resealing) {
        _resealAgain = true;
        co_return;
    }
    QPointer<VcScreenShare> self(this);
    _resealing = true;
    // However the pass ends, the next call starts one again.
    struct Over {
        QPointer<VcScreenShare> share;
        ~Over() {
            if (!share) return;
            share->_resealing = false;
            share->_sealingLeg = 0;
            share->_closedWhileSealing.clear();
        }
    } over{self};
    do {
        _resealAgain = false;
        // The cryptors of a leg that went, or gave its slot to another leg, go first: one left in
        // place would take the new leg's place in the cryptor service.
        const std::map<QString, SealTarget> targets = sealTargets();
        std::vector<QString> stale;
        for (const auto& [slot, seal] : _seals) {
            const auto t = targets.find(slot);
            if (t == targets.end() || t->second.leg->serial != seal.leg) stale.push_back(slot);
        }
        for (const QString& slot : stale) {
            const auto it = _seals.find(slot);
            if (it == _seals.end()) continue;
            const Seal gone = it->second;
            _seals.erase(it);
            if (unsealLeg) co_await unsealLeg(gone.participant, gone.sender);
            if (!self) co_return;
        }
        if (!sealLeg) continue;
        std::vector<QString> order;
        for (const auto& [slot, target] : targets) order.push_back(slot);
        for (const QString& slot : order) {
            if (_seals.contains(slot)) continue;
            // Legs come and go while cryptors are made: each one is looked up again.
            const std::map<QString, SealTarget> now = sealTargets();
            const auto t = now.find(slot);
            if (t == now.end()) continue;
            const SealTarget target = t->second;
            const quint64 serial = target.leg->serial;
            _sealingLeg = serial;
            bool sealed = false;
            try {
                sealed = co_await sealLeg(target.leg, target.participant, target.sender);
            } catch (const std::exception& e) {
                if (self) vcLog(kLog(u"Failed to enable SFrame on screen share: ") + what(e));
            }
            if (!self) co_return;
            _sealingLeg = 0;
            _closedWhileSealing.clear();
            if (sealed) {
                // A leg that went meanwhile loses these cryptors in the next round.
                _seals[slot] = Seal{target.participant, target.sender, serial};
                vcLog(kLog(u"SFrame enabled on screen share (sender=%1, peer=%2)")
                          .arg(flagText(target.sender), target.participant.mid(7)));
                _sealWaiters.wake();
            } else if (unsealLeg) {
                // Nothing half made stays behind: no key yet, or a cryptor the engine refused.
                co_await unsealLeg(target.participant, target.sender);
                if (!self) co_return;
            }
        }
    } while (_resealAgain);
}

bool VcScreenShare::isSealed(quint64 leg) const {
    return std::any_of(_seals.begin(), _seals.end(), [leg](const auto& s) { return s.second.leg == leg; });
}

QCoro::Task<bool> VcScreenShare::untilSealed(quint64 leg) {
    if (!sealLeg) co_return true;  // nothing seals here
    const auto gone = [this, leg] {
        const auto targets = sealTargets();
        return std::none_of(targets.begin(), targets.end(),
                            [leg](const auto& t) { return t.second.leg->serial == leg; });
    };
    co_return co_await _sealWaiters.until(
        this, [this, leg] { return isSealed(leg); }, gone);
}

void VcScreenShare::onFrameKey() {
    startDetached(reseal(), kLog(u"share reseal failed: "));
}

void VcScreenShare::flushEarlyIce(const QString& queue, ScreenShareLeg& leg) {
    const auto it = _earlyShareIce.find(queue);
    if (it == _earlyShareIce.end()) return;
    std::vector<LegCandidate> queued = std::move(it->second);
    _earlyShareIce.erase(it);
    if (queued.empty()) return;
    qInfo().noquote() << kLog(u"Flushing %1 early screen ICE for %2").arg(queued.size()).arg(queue);
    for (const LegCandidate& c : queued)
        startDetached(leg.handleIceCandidate(c.candidate, c.sdpMid, c.sdpMLineIndex), kLog());
}

QSize VcScreenShare::effectiveCapFor(const QString& viewer) const {
    return effectiveShareCap(QSize(_shareWidth, _shareHeight), _viewerCaps.value(viewer));
}

// ---- the own share ----

QCoro::Task<void> VcScreenShare::startScreenShare(ScreenShareSelection selection) {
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
    try {
        if (localDevicePeerId) device = co_await localDevicePeerId();
    } catch (...) {
    }
    if (!self) co_return;
    _sharePeerId = device.value_or(ownId());
    const quint64 session = reinterpret_cast<quintptr>(_vc.session());
    media::MediaStreamPtr stream;
    try {
        if (!capture) throw std::runtime_error("screen capture is not available");
        stream = co_await capture(selection.sourceId, _shareWidth, _shareHeight, _shareFrameRate);
    } catch (const std::exception& e) {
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
        if (releaseStream && stream) co_await releaseStream(stream);
        co_return;
    }
    _localStream = stream;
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
    _startingShare = false;
    setShareState({.isScreenSharing = true,
                   .screenShareLabel = screenShareQualityLabel(_shareWidth, _shareHeight, _shareFrameRate),
                   .focusedScreenSharePeerId = ownId()});
    streamSound(true);
    if (_shareAudio) ShareAudioLevel::setSendingShareAudio(true);
    _voiceRedirectPid = 0;
    _voiceRedirectArmed = false;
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
    if (!sharing()) co_return;
    broadcastScreenState(true);
    _trackCheckFired = false;
    _trackPoller.start(timings.trackPollMs);
}

// The preview leaves the engine before it goes: a renderer dropped while bound would still be
// handed the capture's frame events.
QCoro::Task<void> VcScreenShare::releasePreview() {
    auto renderer = std::move(_localRenderer);
    if (!renderer) co_return;
    emit renderersChanged();
    try {
        co_await media::RTCVideoRenderer::release(std::move(renderer));
    } catch (const std::exception& e) {
        vcLog(kLog(u"Share preview dispose failed: ") + what(e));
    }
}

std::optional<QString> VcScreenShare::focusAfterShareEnds(const OrderedMap<bool>& sharingMap,
                                                          const PeerSet& watching) const {
    if (st().isScreenSharing) return ownId();
    for (const auto& [peer, on] : sharingMap)
        if (on && watching.contains(peer)) return peer;
    return std::nullopt;
}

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

QCoro::Task<void> VcScreenShare::stopScreenShare() {
    if (!st().isScreenSharing || _stoppingShare) co_return;
    QPointer<VcScreenShare> self(this);
    _stoppingShare = true;
    vcLog(kLog(u"Stopping screen share"));
    streamSound(false);
    ShareAudioLevel::setSendingShareAudio(false);
    _trackPoller.stop();
    _shareWatchers = {};
    _viewerCaps = {};
    _viewerProfiles = {};
    _excluded = {};
    co_await teardownAllBranches();
    if (!self) co_return;
    _shareStreamId.reset();
    _sharePeerId.reset();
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
        if (it == _outgoing.end() || it->second.get() != leg) return;
        vcLog(kLog(u"Direct share leg to %1 died — releasing its slot (its re-watch will "
                   "re-offer)")
                  .arg(viewer));
        auto dead = std::move(it->second);
        _outgoing.erase(it);
        startDetached(closeLeg(std::move(dead)), kLog());
    };
    if (auto old = _outgoing.find(viewer); old != _outgoing.end()) {
        auto previous = std::move(old->second);
        _outgoing.erase(old);
        startDetached(closeLeg(std::move(previous)), kLog());
    }
    _outgoing[viewer] = std::move(made);
    std::optional<QString> failure;
    try {
        const QSize cap = effectiveCapFor(viewer);
        const QString offer = co_await leg->createOfferFromStream(_localStream, cap.width(), cap.height(),
                                                                  _shareFrameRate, _shareProfile, false);
        if (!self) co_return;
        if (_outgoing.find(viewer) == _outgoing.end() || _outgoing[viewer].get() != leg) co_return;
        const quint64 serial = leg->serial;
        _describedLegs.insert(serial);
        co_await reseal();
        if (!self) co_return;
        // Nothing is offered before the leg's frames are sealed: without the key, not yet.
        const bool sealed = co_await untilSealed(serial);
        if (!self || !sealed || _outgoing.find(viewer) == _outgoing.end() || _outgoing[viewer].get() != leg)
            co_return;
        flushEarlyIce(QStringLiteral("outgoing:") + viewer, *leg);
        if (!joined()) co_return;
        send(viewer, QStringLiteral("screen_offer"),
             signal::write(VcScreenSdpSignal{offer, myShareOrigin()}));
        if (_shareAudio && _localStream) co_await startLegSound(viewer, leg);
    } catch (const std::exception& e) {
        failure = what(e);
    }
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

// ---- signals ----

QCoro::Task<void> VcScreenShare::handleSignal(QString from, QString type, QString payload, QString serverId,
                                              QString channelId) {
    // Only the joined channel's members take part in its shares.
    if (!joined() || *st().currentServerId != serverId || *st().currentChannelId != channelId) {
        vcLog(kLog(u"Ignored %1 from %2: not the joined channel").arg(type, from));
        co_return;
    }
    if (from.isEmpty() || from == ownId() || !st().getParticipants(serverId, channelId).contains(from)) {
        vcLog(kLog(u"Ignored %1 from %2: not a member of the channel").arg(type, from));
        co_return;
    }
    // A payload that is not its signal's record changes nothing.
    try {
        if (type == QLatin1String("screen_state")) {
            handleScreenState(from, signal::read<VcScreenStateSignal>(payload));
        } else if (type == QLatin1String("screen_watch")) {
            co_await handleScreenWatch(from, signal::read<VcScreenWatchSignal>(payload));
        } else if (type == QLatin1String("screen_offer")) {
            co_await handleScreenOffer(from, signal::read<VcScreenSdpSignal>(payload));
        } else if (type == QLatin1String("screen_answer")) {
            handleScreenAnswer(from, signal::read<VcScreenSdpSignal>(payload));
        } else if (type == QLatin1String("screen_ice")) {
            handleScreenIce(from, signal::read<VcScreenIceSignal>(payload));
        } else if (type == QLatin1String("screen_assign")) {
            co_await handleScreenAssign(from, signal::read<ScreenAssignSignal>(payload));
        } else if (type == QLatin1String("screen_feed_state")) {
            // Only about the own share, and counted only from the feeder of one of its branches.
            const auto feed = signal::read<ScreenFeedStateSignal>(payload);
            if (!feed.origin.peer.isEmpty() && _sharePeerId && feed.origin.peer == *_sharePeerId)
                co_await handleFeedState(from, feed.forwarder, feed.up);
        }
    } catch (const signal::BadSignal& e) {
        vcLog(kLog(u"Ignored %1 from %2: %3").arg(type, from, QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> VcScreenShare::handleForwarderSignal(QString from, QString type, QString payload) {
    if (from.isEmpty()) co_return;
    try {
        const auto o = signal::read<ForwarderSignal>(payload);
        if (type == QLatin1String("fwd_ingest_answer")) {
            // Only the forwarder of a branch answers that branch's ingest.
            Branch* b = mutableBranchFor(from);
            if (!o.sdp.isEmpty() && b && b->ingest) co_await b->ingest->handleAnswer(o.sdp);
        } else if (type == QLatin1String("fwd_egress_offer")) {
            co_await handleFwdEgressOffer(from, o);
        } else if (type == QLatin1String("fwd_error")) {
            handleFwdError(from, o);
        } else if (type == QLatin1String("fwd_feed_up")) {
            const QString s = o.origin ? o.origin->peer : QString();
            const auto it = _suppliedFeeds.find(s);
            if (!s.isEmpty() && it != _suppliedFeeds.end() && it->second == from) {
                vcLog(kLog(u"Feed leg into %1 admitted — reporting up").arg(from));
                sendFeedState(s, from, true);
            }
        }
    } catch (const signal::BadSignal& e) {
        vcLog(kLog(u"Ignored %1 from %2: %3").arg(type, from, QString::fromUtf8(e.what())));
    }
}

// ---- placement ----

const VcScreenShare::Branch* VcScreenShare::branchFor(const QString& forwarder) const {
    for (const auto& b : _branches)
        if (b->forwarder == forwarder) return b.get();
    return nullptr;
}

VcScreenShare::Branch* VcScreenShare::mutableBranchFor(const QString& forwarder) {
    return const_cast<Branch*>(branchFor(forwarder));
}

const VcScreenShare::Branch* VcScreenShare::branchOf(const QString& viewer) const {
    for (const auto& b : _branches)
        if (b->viewers.contains(viewer)) return b.get();
    return nullptr;
}

VcScreenShare::Branch* VcScreenShare::mutableBranchOf(const QString& viewer) {
    return const_cast<Branch*>(branchOf(viewer));
}

std::optional<QString> VcScreenShare::forwardedWatch(const QString& shareKey) const {
    const auto it = _forwardedWatches.find(shareKey);
    if (it == _forwardedWatches.end()) return std::nullopt;
    return it->second.forwarder;
}

bool VcScreenShare::canOpenDirect(const QString& viewer) const {
    return _vc._connectedPeers.contains(viewer) && !_outgoing.contains(viewer) &&
           int(_outgoing.size()) < kMaxDirectLegs;
}

QCoro::Task<void> VcScreenShare::handleScreenWatch(QString viewer, VcScreenWatchSignal o) {
    const bool want = o.want;
    // A display side is at most a few thousand pixels; anything else counts as unknown.
    const auto side = [](std::optional<qint64> v) { return v && *v > 0 && *v <= 65535 ? int(*v) : 0; };
    const int width = side(o.viewerWidth);
    const int height = side(o.viewerHeight);
    ViewerProfile profile{o.fwdCapable.value_or(false), o.fwdFeed.value_or(false),
                          o.fwdSimulcast.value_or(false), o.relayPrivate.value_or(false),
                          o.route.value_or(QString())};
    qInfo().noquote() << kLog(
                             u"Screen watch from %1: want=%2 viewer=%3x%4 route=%5 "
                             "fwd_capable=%6 relay_private=%7 fwd_simulcast=%8 fwd_feed=%9")
                             .arg(viewer, flagText(want))
                             .arg(width)
                             .arg(height)
                             .arg(profile.route, flagText(profile.fwdCapable), flagText(profile.relayPrivate),
                                  flagText(profile.fwdSimulcast), flagText(profile.fwdFeed));
    QPointer<VcScreenShare> self(this);
    if (!want) {
        _shareWatchers.remove(viewer);
        _viewerCaps.remove(viewer);
        _viewerProfiles.remove(viewer);
        if (const Branch* b = branchOf(viewer)) co_await removeViewerFromBranch(b->forwarder, viewer);
        if (!self) co_return;
        if (branchFor(viewer)) {
            vcLog(kLog(u"Peer forwarder %1 stopped watching — reverting its branch").arg(viewer));
            co_await revertBranchViewersToDirect(viewer);
            if (!self) co_return;
        }
        if (auto it = _outgoing.find(viewer); it != _outgoing.end()) {
            auto leg = std::move(it->second);
            _outgoing.erase(it);
            qInfo().noquote() << kLog(u"Stopped sending share to %1 (viewer opted out)").arg(viewer);
            co_await closeLeg(std::move(leg));
        }
        co_return;
    }
    if (!sharing()) co_return;
    _shareWatchers.insert(viewer);
    _viewerCaps.set(viewer, QSize(width, height));
    _viewerProfiles.set(viewer, profile);
    const QString& route = profile.route;
    if (route == QLatin1String("relay") || route == QLatin1String("direct_failed")) {
        if (route == QLatin1String("direct_failed") && branchFor(viewer)) {
            vcLog(kLog(u"Forwarder %1 reported direct_failed — demoting its branch").arg(viewer));
            co_await revertBranchViewersToDirect(viewer);
            if (!self) co_return;
        }
        const Branch* b = branchOf(viewer);
        if (route == QLatin1String("direct_failed") && b) {
            const QString forwarder = b->forwarder;
            PeerSet excluded = _excluded.value(viewer);
            excluded.insert(forwarder);
            _excluded.set(viewer, excluded);
            co_await removeViewerFromBranch(forwarder, viewer);
            if (!self) co_return;
        }
        if (route == QLatin1String("relay")) {
            if (branchFor(viewer)) {
                co_await reofferIngest(viewer);
                co_return;
            }
            if (const Branch* on = branchOf(viewer)) {
                co_await reofferIngest(on->forwarder);
                co_return;
            }
        }
        if (const auto forwarder = pickForwarderFor(viewer)) {
            co_await assignViewerToForwarder(viewer, *forwarder);
            co_return;
        }
    }
    if (route == QLatin1String("direct") && branchOf(viewer) && !_outgoing.empty()) {
        co_await reofferIngest(branchOf(viewer)->forwarder);
        co_return;
    }
    if (const Branch* b = branchOf(viewer)) {
        co_await removeViewerFromBranch(b->forwarder, viewer);
        if (!self) co_return;
    }
    if (co_await maybeRebalanceOntoCandidate(viewer)) co_return;
    if (!self || !sharing()) co_return;
    const auto existing = _outgoing.find(viewer);
    if (existing == _outgoing.end()) {
        std::optional<QString> target;
        if (route == QLatin1String("direct") && !_outgoing.empty()) target = pickSpreadTargetFor(viewer);
        if (target) {
            const qsizetype copies = qsizetype(_outgoing.size());
            vcLog(
                kLog(u"Upload spreading: direct viewer %1 → %2 (%3 direct cop%4 running)")
                    .arg(viewer, *target == viewer ? QStringLiteral("own branch (self-promotion)") : *target)
                    .arg(copies)
                    .arg(copies == 1 ? QStringLiteral("y") : QStringLiteral("ies")));
            co_await assignViewerToForwarder(viewer, *target);
        } else if (int(_outgoing.size()) < kMaxDirectLegs) {
            if (_vc._connectedPeers.contains(viewer)) co_await sendScreenShareToPeer(viewer);
        } else {
            qInfo().noquote() << kLog(u"Watch request from %1 ignored — outgoing cap (%2) reached")
                                     .arg(viewer)
                                     .arg(kMaxDirectLegs);
        }
        co_return;
    }
    const QSize cap = effectiveCapFor(viewer);
    const bool applied = co_await existing->second->updateResolutionCap(cap.width(), cap.height());
    if (!self || applied) co_return;
    qInfo().noquote() << kLog(u"Live cap change rejected for %1 — re-offering share at %2x%3")
                             .arg(viewer)
                             .arg(cap.width())
                             .arg(cap.height());
    co_await sendScreenShareToPeer(viewer);
}

std::optional<QString> VcScreenShare::peerBranchWithRoom(const QString& viewer,
                                                         const PeerSet& excluded) const {
    for (const auto& b : _branches)
        if (b->isPeer && b->forwarder != viewer && !excluded.contains(b->forwarder) &&
            b->load() < kPeerForwarderLoad)
            return b->forwarder;
    return std::nullopt;
}

std::optional<QString> VcScreenShare::pickForwarderFor(const QString& viewer) const {
    if (branchFor(viewer)) return std::nullopt;
    const PeerSet excluded = _excluded.value(viewer);
    if (excluded.size() >= kMaxExcluded) return std::nullopt;
    if (!_viewerProfiles.value(viewer).relayPrivate) {
        if (const auto peer = peerBranchWithRoom(viewer, excluded)) return peer;
        for (const auto& [member, p] : _viewerProfiles)
            if (member != viewer && !excluded.contains(member) && p.fwdCapable &&
                p.route == QLatin1String("direct") && _shareWatchers.contains(member) && !branchFor(member))
                return member;
    }
    const ForwarderInfo infra = forwarderInfo();
    if (infra.usable() && !excluded.contains(infra.peerId)) return infra.peerId;
    return std::nullopt;
}

bool VcScreenShare::isPromotable(const QString& member, const PeerSet& excluded) const {
    const ViewerProfile* p = _viewerProfiles.find(member);
    return p && p->fwdCapable && p->route == QLatin1String("direct") && _shareWatchers.contains(member) &&
           !branchFor(member) && !branchOf(member) && !excluded.contains(member);
}

std::optional<QString> VcScreenShare::pickSpreadTargetFor(const QString& viewer) const {
    const PeerSet excluded = _excluded.value(viewer);
    if (excluded.size() >= kMaxExcluded) return std::nullopt;
    if (!_viewerProfiles.value(viewer).relayPrivate) {
        if (const auto peer = peerBranchWithRoom(viewer, excluded)) return peer;
        for (const auto& [holder, leg] : _outgoing)
            if (holder != viewer && isPromotable(holder, excluded)) return holder;
        if (isPromotable(viewer, excluded)) return viewer;
        for (const auto& [member, p] : _viewerProfiles)
            if (member != viewer && isPromotable(member, excluded)) return member;
    }
    const ForwarderInfo infra = forwarderInfo();
    if (infra.usable() && !excluded.contains(infra.peerId)) {
        const Branch* b = branchFor(infra.peerId);
        if (b && !b->isPeer && b->ingest) return infra.peerId;
    }
    return std::nullopt;
}

QCoro::Task<bool> VcScreenShare::maybeRebalanceOntoCandidate(QString candidate) {
    if (!sharing()) co_return false;
    const ViewerProfile* p = _viewerProfiles.find(candidate);
    if (!p || !p->fwdCapable || p->route != QLatin1String("direct") || p->relayPrivate) co_return false;
    if (!_shareWatchers.contains(candidate) || branchFor(candidate) || branchOf(candidate)) co_return false;
    const QString infra = forwarderInfo().peerId;
    if (infra.isEmpty() || infra == candidate) co_return false;
    const Branch* b = branchFor(infra);
    if (!b || b->isPeer || b->viewers.isEmpty()) co_return false;
    QStringList taken;
    for (const QString& v : b->viewers) {
        if (taken.size() >= kRebalanceBatch) break;
        if (_shareWatchers.contains(v) && !_viewerProfiles.value(v).relayPrivate &&
            !_excluded.value(v).contains(candidate))
            taken << v;
    }
    if (taken.isEmpty()) co_return false;
    vcLog(kLog(u"Opportunistic rebalance: promoting %1 — migrating %2/%3 viewer(s) off the VPS "
               "branch")
              .arg(candidate)
              .arg(taken.size())
              .arg(b->viewers.size()));
    QPointer<VcScreenShare> self(this);
    for (const QString& v : taken) {
        co_await assignViewerToForwarder(v, candidate);
        if (!self) co_return true;
        if (Branch* infraBranch = mutableBranchFor(infra)) infraBranch->viewers.remove(v);
    }
    if (Branch* infraBranch = mutableBranchFor(infra); infraBranch && infraBranch->viewers.isEmpty())
        armIdleTimer(*infraBranch);
    co_return true;
}

QCoro::Task<void> VcScreenShare::assignViewerToForwarder(QString viewer, QString forwarder) {
    const auto origin = myShareOrigin();
    if (!origin) co_return;
    QPointer<VcScreenShare> self(this);
    bool createdPeer = false;
    if (!branchFor(forwarder)) {
        auto b = std::make_unique<Branch>();
        b->forwarder = forwarder;
        b->isPeer = _shareWatchers.contains(forwarder);
        b->simulcast = b->isPeer ? _viewerProfiles.value(forwarder).fwdSimulcast : true;
        const bool simulcast = b->simulcast;
        createdPeer = b->isPeer;
        _branches.push_back(std::move(b));
        if (joinForwarderRoom) {
            try {
                co_await joinForwarderRoom(forwarder);
            } catch (...) {
            }
            if (!self) co_return;
        }
        if (createdPeer)
            vcLog(kLog(u"Promoted %1 to peer forwarder%2")
                      .arg(forwarder, simulcast ? QStringLiteral(" (simulcast)") : QString()));
    }
    Branch* b = mutableBranchFor(forwarder);
    if (!b) co_return;
    b->idleTimer.reset();
    if (viewer != forwarder) b->viewers.insert(viewer);
    // Register the viewers at a running ingest; a new ingest registers them itself.
    if (b->ingest)
        co_await registerStreamAtForwarder(forwarder);
    else
        co_await ensureIngestLeg(forwarder);
    if (!self) co_return;
    if (createdPeer) {
        send(forwarder, QStringLiteral("screen_assign"),
             signal::write(ScreenAssignSignal{*origin, forwarder, std::nullopt}));
        if (auto it = _outgoing.find(forwarder); it != _outgoing.end()) {
            auto leg = std::move(it->second);
            _outgoing.erase(it);
            co_await closeLeg(std::move(leg));
            if (!self) co_return;
        }
    }
    if (viewer == forwarder) {
        vcLog(kLog(u"Self-promoted %1 — its display rides its own branch (0 remote viewer(s) yet)")
                  .arg(forwarder));
        co_return;
    }
    if (!joined()) co_return;
    const Branch* placed = branchFor(forwarder);
    send(viewer, QStringLiteral("screen_assign"),
         signal::write(ScreenAssignSignal{*origin, forwarder, std::nullopt}));
    vcLog(kLog(u"Viewer %1 assigned to %2 forwarder (%3 viewer(s) on that branch)")
              .arg(viewer, placed && placed->isPeer ? QStringLiteral("peer") : QStringLiteral("infra"))
              .arg(placed ? placed->viewers.size() : 0));
    co_await maybeElectFeeder();
}

void VcScreenShare::armIdleTimer(Branch& branch) {
    const QString forwarder = branch.forwarder;
    branch.idleTimer = std::make_unique<QTimer>();
    branch.idleTimer->setSingleShot(true);
    connect(branch.idleTimer.get(), &QTimer::timeout, this, [this, forwarder] {
        const Branch* b = branchFor(forwarder);
        if (!b || !b->viewers.isEmpty()) return;
        startDetached(teardownBranch(forwarder, true, true), kLog());
    });
    branch.idleTimer->start(timings.branchIdleMs);
}

QCoro::Task<void> VcScreenShare::removeViewerFromBranch(QString forwarder, QString viewer) {
    Branch* b = mutableBranchFor(forwarder);
    if (!b || !b->viewers.remove(viewer)) co_return;
    if (b->viewers.isEmpty()) armIdleTimer(*b);
    const auto origin = myShareOrigin();
    if (!origin) co_return;
    FwdStreamAuthSignal record{*origin, {}, {}};
    record.remove << viewer;
    co_await sendFwdAwaited(forwarder, QStringLiteral("fwd_stream_auth"), signal::write(record));
}

QCoro::Task<void> VcScreenShare::revertBranchViewersToDirect(QString forwarder) {
    const Branch* b = branchFor(forwarder);
    if (!b) co_return;
    QPointer<VcScreenShare> self(this);
    const auto origin = myShareOrigin();
    const QStringList viewers = b->viewers.ids();
    co_await teardownBranch(forwarder, true, false);
    if (!self) co_return;
    for (const QString& v : viewers) {
        PeerSet excluded = _excluded.value(v);
        excluded.insert(forwarder);
        _excluded.set(v, excluded);
        if (!_shareWatchers.contains(v)) continue;
        if (origin)
            send(v, QStringLiteral("screen_assign"),
                 signal::write(ScreenAssignSignal{*origin, QString(), std::nullopt}));
        if (canOpenDirect(v)) {
            try {
                co_await sendScreenShareToPeer(v);
            } catch (...) {
            }
            if (!self) co_return;
        }
    }
}

QCoro::Task<void> VcScreenShare::teardownBranch(QString forwarder, bool revert, bool unregister) {
    const auto at = std::find_if(_branches.begin(), _branches.end(),
                                 [&](const auto& b) { return b->forwarder == forwarder; });
    if (at == _branches.end()) co_return;
    QPointer<VcScreenShare> self(this);
    std::unique_ptr<Branch> b = std::move(*at);
    _branches.erase(at);
    b->idleTimer.reset();
    b->feedTimer.reset();
    if (!b->feedTarget.isEmpty()) {
        const QString target = b->feedTarget;
        const bool wasUp = b->feedUp;
        b->feedTarget.clear();
        b->feedUp = false;
        co_await sendFeedAssign(forwarder, QString());
        if (!self) co_return;
        if (branchFor(target)) {
            if (wasUp) {
                vcLog(
                    kLog(u"Feeder %1 is going away — resuming our own ingest to %2").arg(forwarder, target));
                co_await registerStreamAtForwarder(target);
                if (!self) co_return;
                co_await ensureIngestLeg(target);
            } else {
                co_await registerStreamAtForwarder(target);
            }
            if (!self) co_return;
        }
    }
    if (const QString feeder = feederFor(*b); !feeder.isEmpty()) {
        co_await withdrawFeed(feeder);
        if (!self) co_return;
    }
    co_await closeLeg(std::move(b->ingest));
    if (!self) co_return;
    if (unregister) {
        if (const auto origin = myShareOrigin())
            co_await sendFwdAwaited(forwarder, QStringLiteral("fwd_stream_unregister"), originOnly(*origin));
        if (!self) co_return;
    }
    maybeLeaveFwdRoom(forwarder);
    if (revert && b->isPeer && _shareWatchers.contains(forwarder)) {
        if (const auto origin = myShareOrigin())
            send(forwarder, QStringLiteral("screen_assign"),
                 signal::write(ScreenAssignSignal{*origin, QString(), std::nullopt}));
        if (canOpenDirect(forwarder)) co_await sendScreenShareToPeer(forwarder);
    }
}

QCoro::Task<void> VcScreenShare::teardownAllBranches() {
    QPointer<VcScreenShare> self(this);
    QStringList forwarders;
    for (const auto& b : _branches) forwarders << b->forwarder;
    for (const QString& f : forwarders) {
        co_await teardownBranch(f, false, true);
        if (!self) co_return;
    }
}

void VcScreenShare::maybeLeaveFwdRoom(const QString& forwarder) {
    if (forwarder.isEmpty() || forwarder == _vc.localPeerId() || branchFor(forwarder)) return;
    for (const auto& [key, watch] : _forwardedWatches)
        if (watch.forwarder == forwarder) return;
    leaveForwarderRoom(forwarder);
}

// ---- ingest, registration, feeders ----

QSize VcScreenShare::ingestCap(const Branch& branch) const {
    QStringList consumers = branch.viewers.ids();
    if (branch.isPeer) consumers << branch.forwarder;
    QSize kept;
    for (const QString& c : consumers) {
        const QSize cap = effectiveCapFor(c);
        if (qint64(cap.width()) * cap.height() >= qint64(kept.width()) * kept.height()) kept = cap;
    }
    if (kept.width() <= 0 || kept.height() <= 0) return QSize(_shareWidth, _shareHeight);
    return kept;
}

bool VcScreenShare::wantsLowLayer(const Branch& branch, const QString& viewer) const {
    const QSize cap = effectiveCapFor(viewer);
    if (cap.width() <= 0 || cap.height() <= 0) return false;
    const QSize ingest = ingestCap(branch);
    return std::max(ingest.width(), ingest.height()) >= 2 * std::max(cap.width(), cap.height());
}

QString VcScreenShare::feederFor(const Branch& branch) const {
    for (const auto& b : _branches)
        if (b->isPeer && b->feedTarget == branch.forwarder) return b->forwarder;
    return QString();
}

QCoro::Task<void> VcScreenShare::registerStreamAtForwarder(QString forwarder) {
    const Branch* b = branchFor(forwarder);
    const auto origin = myShareOrigin();
    if (!b || !origin) co_return;
    FwdStreamRegisterSignal record{*origin, b->viewers.ids(), std::nullopt, std::nullopt};
    if (b->isPeer) record.allowedViewers << b->forwarder;
    if (!b->feedTarget.isEmpty()) record.allowedViewers << b->feedTarget;
    if (b->simulcast) {
        record.lowViewers.emplace();
        for (const QString& v : record.allowedViewers)
            if (wantsLowLayer(*b, v)) *record.lowViewers << v;
    }
    if (const QString feeder = feederFor(*b); !feeder.isEmpty()) record.feeder = feeder;
    co_await sendFwdAwaited(forwarder, QStringLiteral("fwd_stream_register"), signal::write(record));
}

QCoro::Task<void> VcScreenShare::ensureIngestLeg(QString forwarder) {
    Branch* b = mutableBranchFor(forwarder);
    if (!b || b->ingest || !_localStream || !myShareOrigin() || !makeLeg) co_return;
    QPointer<VcScreenShare> self(this);
    b->simulcast = b->isPeer ? _viewerProfiles.value(forwarder).fwdSimulcast : true;
    co_await registerStreamAtForwarder(forwarder);
    if (!self) co_return;
    b = mutableBranchFor(forwarder);
    if (!b || b->ingest || !_localStream) co_return;
    auto made = makeLeg(QVariantMap{{QStringLiteral("iceServers"), QVariantList{}}}, true);
    ScreenShareLeg* leg = made.get();
    leg->onLegDown = [this, self, forwarder, leg] {
        if (!self) return;
        const Branch* now = branchFor(forwarder);
        if (!now || now->ingest.get() != leg) return;
        vcLog(kLog(u"Ingest leg to %1 disconnected — reverting its viewers").arg(forwarder));
        startDetached(revertBranchViewersToDirect(forwarder), kLog());
    };
    b->ingest = std::move(made);
    const bool simulcast = b->simulcast;
    const QSize cap = ingestCap(*b);
    std::optional<QString> failure;
    try {
        co_await leg->createOfferFromStream(_localStream, cap.width(), cap.height(), _shareFrameRate,
                                            _shareProfile, simulcast);
        if (!self) co_return;
        const quint64 serial = leg->serial;
        _describedLegs.insert(serial);
        co_await reseal();
        if (!self) co_return;
        // Nothing is offered before the leg's frames are sealed: without the key, not yet.
        const bool sealed = co_await untilSealed(serial);
        if (!self || !sealed) co_return;
        const auto sdp = co_await leg->gatheredLocalSdp();
        if (!self) co_return;
        if (!sdp || sdp->isEmpty()) throw std::runtime_error("ingest SDP gathering produced nothing");
        const auto origin = myShareOrigin();
        if (!origin) throw std::runtime_error("the share ended before its ingest was offered");
        const QString payload = signal::write(FwdIngestOfferSignal{*origin, *sdp});
        if (sendForwarder) co_await sendForwarder(forwarder, QStringLiteral("fwd_ingest_offer"), payload);
        if (!self) co_return;
        vcLog(kLog(u"Ingest leg to %1 offered (%2x%3)").arg(forwarder).arg(cap.width()).arg(cap.height()));
    } catch (const std::exception& e) {
        failure = what(e);
    }
    if (!failure || !self) co_return;
    vcLog(kLog(u"Ingest leg setup failed: ") + *failure);
    Branch* now = mutableBranchFor(forwarder);
    if (now && now->ingest.get() == leg) co_await closeLeg(std::move(now->ingest));
}

QCoro::Task<void> VcScreenShare::reofferIngest(QString forwarder) {
    QPointer<VcScreenShare> self(this);
    co_await registerStreamAtForwarder(forwarder);
    if (!self) co_return;
    Branch* b = mutableBranchFor(forwarder);
    if (!b) co_return;
    if (b->ingest) {
        const QSize cap = ingestCap(*b);
        ScreenShareLeg* leg = b->ingest.get();
        const bool applied = co_await leg->updateResolutionCap(cap.width(), cap.height());
        if (!self) co_return;
        if (applied) co_return;
        vcLog(kLog(u"Live ingest cap change rejected — re-offering at %1x%2")
                  .arg(cap.width())
                  .arg(cap.height()));
        b = mutableBranchFor(forwarder);
        if (b && b->ingest.get() == leg) co_await closeLeg(std::move(b->ingest));
        if (!self) co_return;
    }
    co_await ensureIngestLeg(forwarder);
}

QCoro::Task<void> VcScreenShare::maybeElectFeeder() {
    if (!sharing()) co_return;
    const QString infra = forwarderInfo().peerId;
    if (infra.isEmpty()) co_return;
    const Branch* ib = branchFor(infra);
    if (!ib || ib->isPeer || ib->viewers.isEmpty() || !feederFor(*ib).isEmpty()) co_return;
    for (const QString& v : ib->viewers)
        if (_viewerProfiles.value(v).relayPrivate) co_return;
    Branch* candidate = nullptr;
    for (const auto& b : _branches)
        if (b->isPeer && b->feedTarget.isEmpty() && b->ingest &&
            _viewerProfiles.value(b->forwarder).fwdFeed && !_failedFeeders.contains(b->forwarder) &&
            b->load() < kPeerForwarderLoad) {
            candidate = b.get();
            break;
        }
    if (!candidate) co_return;
    const QString feeder = candidate->forwarder;
    vcLog(
        kLog(u"Feeder election: delegating %1 to feed the VPS forwarder (2 upload copies → 1)").arg(feeder));
    candidate->feedTarget = infra;
    candidate->feedUp = false;
    QPointer<VcScreenShare> self(this);
    co_await registerStreamAtForwarder(infra);
    if (!self) co_return;
    co_await registerStreamAtForwarder(feeder);
    if (!self) co_return;
    co_await sendFeedAssign(feeder, infra);
    if (!self) co_return;
    Branch* b = mutableBranchFor(feeder);
    if (!b) co_return;
    b->feedTimer = std::make_unique<QTimer>();
    b->feedTimer->setSingleShot(true);
    connect(b->feedTimer.get(), &QTimer::timeout, this, [this, feeder] {
        const Branch* now = branchFor(feeder);
        if (!now || now->feedUp) return;
        vcLog(kLog(u"Feeder %1 never reported up — reverting to our own VPS ingest").arg(feeder));
        _failedFeeders.insert(feeder);
        startDetached(revokeFeed(feeder), kLog());
    });
    b->feedTimer->start(timings.feedUpMs);
}

QCoro::Task<void> VcScreenShare::sendFeedAssign(QString peerForwarder, QString target) {
    const auto origin = myShareOrigin();
    if (!joined() || !origin) co_return;
    send(peerForwarder, QStringLiteral("screen_assign"),
         signal::write(ScreenAssignSignal{*origin, peerForwarder, target}));
}

QCoro::Task<void> VcScreenShare::handleFeedState(QString feeder, QString target, bool up) {
    Branch* b = mutableBranchFor(feeder);
    if (!b || b->feedTarget.isEmpty() || b->feedTarget != target) co_return;
    if (!up) {
        vcLog(kLog(u"Feeder %1 reported its leg DOWN — resuming our own ingest to %2").arg(feeder, target));
        _failedFeeders.insert(feeder);
        co_await revokeFeed(feeder);
        co_return;
    }
    if (b->feedUp) co_return;
    b->feedUp = true;
    b->feedTimer.reset();
    Branch* t = mutableBranchFor(target);
    if (t && t->ingest) {
        vcLog(kLog(u"Feed to %1 is up — closing our own ingest there (sharer down to one upload "
                   "copy)")
                  .arg(target));
        co_await closeLeg(std::move(t->ingest));
    }
}

QCoro::Task<void> VcScreenShare::withdrawFeed(QString feeder) {
    Branch* b = mutableBranchFor(feeder);
    if (!b) co_return;
    QPointer<VcScreenShare> self(this);
    b->feedTimer.reset();
    b->feedTarget.clear();
    b->feedUp = false;
    co_await sendFeedAssign(feeder, QString());
    if (!self) co_return;
    co_await registerStreamAtForwarder(feeder);
}

QCoro::Task<void> VcScreenShare::revokeFeed(QString forwarder) {
    Branch* b = mutableBranchFor(forwarder);
    if (!b || b->feedTarget.isEmpty()) co_return;
    QPointer<VcScreenShare> self(this);
    const QString target = b->feedTarget;
    co_await withdrawFeed(forwarder);
    if (!self || !branchFor(target)) co_return;
    co_await registerStreamAtForwarder(target);
    if (!self) co_return;
    co_await ensureIngestLeg(target);
}

void VcScreenShare::onMemberConnectionUp(const QString& peerId) {
    if (_vc._leaving || _stoppingShare) return;
    if (st().watchingScreenShares.contains(peerId)) scheduleRouteReprobe(peerId, timings.reprobeMs);
    if (!sharing() || !_shareWatchers.contains(peerId) || branchOf(peerId) || branchFor(peerId)) return;
    if (_outgoing.contains(peerId) || int(_outgoing.size()) >= kMaxDirectLegs) return;
    startDetached(sendScreenShareToPeer(peerId), kLog(u"direct leg failed: "));
}

void VcScreenShare::onIceRepaired(const QString& peerId, bool direct) {
    if (direct && st().watchingScreenShares.contains(peerId))
        scheduleRouteReprobe(peerId, timings.reprobeAfterRepairMs);
}

// ---- the viewer ----

void VcScreenShare::handleScreenState(const QString& from, const VcScreenStateSignal& o) {
    const bool enabled = o.enabled;
    qInfo().noquote() << kLog(u"Screen state from %1: enabled=%2 quality=%3")
                             .arg(from, flagText(enabled), o.quality.value_or(QString()));
    if (enabled != st().peerScreenSharing.value(from, false) && !st().isDeafened) streamSound(enabled);
    OrderedMap<bool> sharingMap = st().peerScreenSharing;
    OrderedMap<QString> labels = st().peerScreenShareLabels;
    if (enabled) {
        sharingMap.set(from, true);
        if (o.quality) labels.set(from, *o.quality);
        setShareState({.peerScreenSharing = sharingMap, .peerScreenShareLabels = labels});
        return;
    }
    sharingMap.remove(from);
    labels.remove(from);
    cancelTimer(_watchTimers, from);
    PeerSet watching = st().watchingScreenShares;
    watching.remove(from);
    const bool focused = st().focusedScreenSharePeerId == from;
    startDetached(cleanupPeerScreenShare(from), kLog());
    VoiceChannelState::Changes changes{
        .peerScreenSharing = sharingMap, .peerScreenShareLabels = labels, .watchingScreenShares = watching};
    if (focused) {
        const std::optional<QString> focus = focusAfterShareEnds(sharingMap, watching);
        if (focus)
            changes.focusedScreenSharePeerId = *focus;
        else
            changes.clearFocusedSharer = true;
    }
    setShareState(changes);
}

bool VcScreenShare::canForwardShares() const {
    if (_vc.alwaysRelayCalls && _vc.alwaysRelayCalls()) return false;
    return peerForwarding();
}

QString VcScreenShare::watchPayload(const QString& shareKey, const QString& route) {
    const QSize display = largestDisplay();
    const bool forward = canForwardShares();
    const bool relay = _vc.alwaysRelayCalls && _vc.alwaysRelayCalls();
    if (forward) setForwarderExpectation(shareKey, true);
    _lastRouteHint[shareKey] = route;
    return signal::write(VcScreenWatchSignal{true, display.width(), display.height(), route, forward, relay,
                                             forward, forward});
}

QCoro::Task<void> VcScreenShare::watchScreenShare(QString shareKey) {
    if (!joined() || !st().peerScreenSharing.value(shareKey, false) ||
        st().watchingScreenShares.contains(shareKey))
        co_return;
    if (int(_incoming.size()) >= kMaxIncomingLegs) {
        _vc.toast(QStringLiteral("Watch limit reached (10 shares)"));
        co_return;
    }
    PeerSet watching = st().watchingScreenShares;
    watching.insert(shareKey);
    setShareState({.focusedScreenSharePeerId = shareKey,
                   .focusedSourceType = kScreen,
                   .watchingScreenShares = watching});
    QPointer<VcScreenShare> self(this);
    const QString hint = co_await routeHintTo(shareKey);
    if (!self || !joined() || !st().watchingScreenShares.contains(shareKey)) co_return;
    send(shareKey, QStringLiteral("screen_watch"), watchPayload(shareKey, hint));
    scheduleRouteReprobe(shareKey, timings.reprobeMs);
    armTimer(_watchTimers, shareKey, timings.watchMs, [this, shareKey] {
        if (!st().watchingScreenShares.contains(shareKey) || getScreenShareRenderer(shareKey)) return;
        if (_forwardedWatches.contains(shareKey) && _fallbackAttempts[shareKey] < kMaxFallbacks) {
            startDetached(fallbackToDirect(shareKey), kLog());
            return;
        }
        revertWatch(shareKey, kLog(u"Watch of %1 timed out — reverting").arg(shareKey));
    });
}

void VcScreenShare::revertWatch(const QString& shareKey, const QString& line) {
    qInfo().noquote() << line;
    startDetached(stopWatchingScreenShare(shareKey), kLog());
    _vc.toast(QStringLiteral("Couldn't connect to the screen share"));
}

media::RTCVideoRenderer* VcScreenShare::getScreenShareRenderer(const QString& shareKey) const {
    const auto it = _incoming.find(shareKey);
    return it == _incoming.end() ? nullptr : it->second->remoteRenderer();
}

QCoro::Task<void> VcScreenShare::handleScreenOffer(QString from, VcScreenSdpSignal o) {
    const QString sdp = o.sdp;
    if (sdp.isEmpty()) co_return;
    const QString key = shareKeyOf(from, o.origin);
    const std::optional<SignalOrigin> origin = o.origin;
    qInfo().noquote() << kLog(u"Received screen offer from %1 (origin=%2)").arg(from, key);
    // A direct offer comes from the sharer itself.
    if (key != from) {
        vcLog(kLog(u"Ignored screen offer from %1: origin names %2").arg(from, key));
        co_return;
    }
    if (!st().watchingScreenShares.contains(key)) {
        qInfo().noquote() << kLog(u"Ignoring unsolicited screen offer for %1 (not watching)").arg(key);
        co_return;
    }
    if (auto it = _forwardedWatches.find(key); it != _forwardedWatches.end()) {
        const QString forwarder = it->second.forwarder;
        _forwardedWatches.erase(it);
        maybeLeaveFwdRoom(forwarder);
    }
    QPointer<VcScreenShare> self(this);
    const auto answer = co_await attachIncomingShare(from, sdp, key, origin, false);
    if (!self || !answer) co_return;
    send(from, QStringLiteral("screen_answer"), signal::write(VcScreenSdpSignal{*answer, origin}));
}

QCoro::Task<std::optional<QString>> VcScreenShare::attachIncomingShare(QString deliverer, QString offer,
                                                                       QString shareKey,
                                                                       std::optional<SignalOrigin> origin,
                                                                       bool forwarderLeg) {
    if (!_incoming.contains(shareKey) && int(_incoming.size()) >= kMaxIncomingLegs) {
        qInfo().noquote() << kLog(u"Rejecting screen offer for %1 — incoming cap (%2) reached")
                                 .arg(shareKey)
                                 .arg(kMaxIncomingLegs);
        co_return std::nullopt;
    }
    if (!makeLeg) co_return std::nullopt;
    QPointer<VcScreenShare> self(this);
    OrderedMap<bool> sharingMap = st().peerScreenSharing;
    sharingMap.set(shareKey, true);
    setShareState({.peerScreenSharing = sharingMap});
    const QVariantMap ice =
        forwarderLeg ? QVariantMap{{QStringLiteral("iceServers"), QVariantList{}}} : _vc.iceConfiguration();
    if (auto old = _incoming.find(shareKey); old != _incoming.end()) {
        auto previous = std::move(old->second);
        _incoming.erase(old);
        startDetached(closeLeg(std::move(previous)), kLog());
    }
    auto made = makeLeg(ice, forwarderLeg);
    ScreenShareLeg* leg = made.get();
    leg->audioOutputDeviceId = audioOutputDevice();
    if (!forwarderLeg)
        leg->onIceCandidate = [this, self, deliverer, origin](const LegCandidate& c) {
            if (!self) return;
            send(deliverer, QStringLiteral("screen_ice"),
                 candidateJson(c, QStringLiteral("incoming"), origin));
        };
    leg->onRemoteStream = [this, self, shareKey] {
        if (!self) return;
        qInfo().noquote() << kLog(u"Screen share track ready from ") + shareKey;
        cancelTimer(_watchTimers, shareKey);
        if (!st().focusedScreenSharePeerId) setShareState({.focusedScreenSharePeerId = shareKey});
        emit renderersChanged();
    };
    leg->onLegDown = [this, self, shareKey, leg, forwarderLeg] {
        if (!self) return;
        const auto it = _incoming.find(shareKey);
        if (it == _incoming.end() || it->second.get() != leg) return;
        if (forwarderLeg) {
            vcLog(kLog(u"Forwarder leg for %1 disconnected — walking the fallback ladder").arg(shareKey));
            startDetached(fallbackToDirect(shareKey), kLog());
        } else {
            startDetached(rerequestDirectShare(shareKey), kLog());
        }
    };
    _incoming[shareKey] = std::move(made);
    _incomingOrigins[shareKey] = ShareOrigin{deliverer, origin ? origin->kindOrScreen() : kScreen,
                                             origin ? origin->stream : QString()};
    const QString answer = co_await leg->handleOffer(offer);
    if (!self) co_return std::nullopt;
    const auto current = _incoming.find(shareKey);
    if (current == _incoming.end() || current->second.get() != leg) co_return std::nullopt;
    const quint64 serial = leg->serial;
    _describedLegs.insert(serial);
    co_await reseal();
    if (!self) co_return std::nullopt;
    // Nothing is answered before the leg's frames can be opened: without the key, not yet.
    const bool sealed = co_await untilSealed(serial);
    if (!self || !sealed) co_return std::nullopt;
    if (!forwarderLeg) {
        const auto again = _incoming.find(shareKey);
        if (again != _incoming.end() && again->second.get() == leg)
            flushEarlyIce(QStringLiteral("incoming:") + shareKey, *leg);
    }
    co_return answer;
}

void VcScreenShare::armWatchNoShowTimer(const QString& shareKey) {
    if (!st().watchingScreenShares.contains(shareKey) || getScreenShareRenderer(shareKey)) return;
    armTimer(_watchTimers, shareKey, timings.watchMs, [this, shareKey] {
        if (!st().watchingScreenShares.contains(shareKey) || getScreenShareRenderer(shareKey)) return;
        if (_fallbackAttempts[shareKey] >= kMaxFallbacks) {
            revertWatch(shareKey, kLog(u"Watch of %1 timed out — reverting").arg(shareKey));
            return;
        }
        startDetached(fallbackToDirect(shareKey), kLog());
    });
}

QCoro::Task<void> VcScreenShare::rerequestDirectShare(QString shareKey) {
    if (!st().watchingScreenShares.contains(shareKey) || !st().peerScreenSharing.value(shareKey, false) ||
        !joined() || _forwardedWatches.contains(shareKey))
        co_return;
    int& count = _directRerequests[shareKey];
    if (count >= kMaxRerequests) {
        vcLog(kLog(u"Direct share from %1 died again — giving up").arg(shareKey));
        co_return;
    }
    ++count;
    vcLog(kLog(u"Direct share leg from %1 died — re-requesting (attempt %2, receiver-initiates)")
              .arg(shareKey)
              .arg(count));
    QPointer<VcScreenShare> self(this);
    const QString hint = co_await routeHintTo(shareKey);
    if (!self || !st().watchingScreenShares.contains(shareKey) || !joined()) co_return;
    send(shareKey, QStringLiteral("screen_watch"), watchPayload(shareKey, hint));
    armWatchNoShowTimer(shareKey);
}

SignalOrigin VcScreenShare::forwardedOrigin(const QString& shareKey) const {
    const auto it = _forwardedWatches.find(shareKey);
    return SignalOrigin{shareKey, it != _forwardedWatches.end() ? it->second.kind : kScreen,
                        it != _forwardedWatches.end() ? it->second.stream : QString()};
}

QCoro::Task<void> VcScreenShare::fallbackToDirect(QString shareKey) {
    if (auto it = _forwardedWatches.find(shareKey); it != _forwardedWatches.end()) {
        const QString forwarder = it->second.forwarder;
        const SignalOrigin origin = forwardedOrigin(shareKey);
        _forwardedWatches.erase(it);
        sendFwd(forwarder, QStringLiteral("fwd_detach"), originOnly(origin));
        maybeLeaveFwdRoom(forwarder);
    }
    if (!st().watchingScreenShares.contains(shareKey)) co_return;
    int& count = _fallbackAttempts[shareKey];
    if (count >= kMaxFallbacks) co_return;
    ++count;
    if (!joined()) co_return;
    vcLog(kLog(u"Forwarder path failed for %1 — re-watching (attempt %2)").arg(shareKey).arg(count));
    send(shareKey, QStringLiteral("screen_watch"), watchPayload(shareKey, QStringLiteral("direct_failed")));
    armTimer(_watchTimers, shareKey, timings.watchMs, [this, shareKey] {
        if (!st().watchingScreenShares.contains(shareKey) || getScreenShareRenderer(shareKey)) return;
        revertWatch(shareKey, kLog(u"Direct fallback for %1 timed out — reverting").arg(shareKey));
    });
}

QCoro::Task<void> VcScreenShare::stopWatchingScreenShare(QString shareKey) {
    if (!st().watchingScreenShares.contains(shareKey)) co_return;
    QPointer<VcScreenShare> self(this);
    cancelTimer(_watchTimers, shareKey);
    cancelTimer(_reprobeTimers, shareKey);
    _lastRouteHint.erase(shareKey);
    _earlyShareIce.erase(QStringLiteral("incoming:") + shareKey);
    PeerSet watching = st().watchingScreenShares;
    watching.remove(shareKey);
    VoiceChannelState::Changes changes{.watchingScreenShares = watching};
    if (st().focusedScreenSharePeerId == shareKey && st().focusedSourceType == kScreen) {
        std::optional<QString> focus;
        QString type = kScreen;
        for (const auto& [peer, on] : st().peerScreenSharing)
            if (on && watching.contains(peer)) {
                focus = peer;
                break;
            }
        if (!focus && st().isScreenSharing) focus = ownId();
        if (!focus) {
            if (st().isCameraOn) {
                focus = ownId();
                type = QStringLiteral("camera");
            } else {
                for (const auto& [peer, on] : st().peerCameraOn)
                    if (on) {
                        focus = peer;
                        type = QStringLiteral("camera");
                        break;
                    }
            }
        }
        if (focus) {
            changes.focusedScreenSharePeerId = *focus;
            changes.focusedSourceType = type;
        } else {
            changes.clearFocusedSharer = true;
        }
    }
    setShareState(changes);
    if (auto receiver = _receivers.find(shareKey); receiver != _receivers.end()) {
        ShareAudioLevel::detach(receiver->second.get());
        receiver->second->stop();
        _receivers.erase(receiver);
    }
    _incomingOrigins.erase(shareKey);
    if (auto it = _incoming.find(shareKey); it != _incoming.end()) {
        auto leg = std::move(it->second);
        _incoming.erase(it);
        co_await closeLeg(std::move(leg));
        if (!self) co_return;
    }
    setForwarderExpectation(shareKey, false);
    _fallbackAttempts.erase(shareKey);
    _directRerequests.erase(shareKey);
    _selfAttachRetried.remove(shareKey);
    if (auto it = _forwardedWatches.find(shareKey); it != _forwardedWatches.end()) {
        const QString forwarder = it->second.forwarder;
        const SignalOrigin origin = forwardedOrigin(shareKey);
        _forwardedWatches.erase(it);
        sendFwd(forwarder, QStringLiteral("fwd_detach"), originOnly(origin));
        maybeLeaveFwdRoom(forwarder);
    }
    if (joined()) send(shareKey, QStringLiteral("screen_watch"), QStringLiteral("{\"want\":false}"));
}

QCoro::Task<void> VcScreenShare::handleScreenAssign(QString from, ScreenAssignSignal o) {
    const SignalOrigin origin = o.origin;
    const QString share = origin.peer;
    const QString forwarder = o.forwarder;
    const QString feedTarget = o.feedTarget.value_or(QString());
    if (share.isEmpty() || !st().watchingScreenShares.contains(share)) co_return;
    // Only the sharer places its viewers.
    if (share != from) {
        vcLog(kLog(u"Ignored screen_assign from %1 for %2's share").arg(from, share));
        co_return;
    }
    QPointer<VcScreenShare> self(this);
    const QString current = forwardedWatch(share).value_or(QString());
    if (handleFeedDelegation(share, origin, feedTarget) && forwarder == current) co_return;
    if (forwarder.isEmpty()) {
        if (auto it = _forwardedWatches.find(share); it != _forwardedWatches.end()) {
            const QString old = it->second.forwarder;
            _forwardedWatches.erase(it);
            maybeLeaveFwdRoom(old);
        }
        armWatchNoShowTimer(share);
        co_return;
    }
    const ForwarderInfo infra = forwarderInfo();
    if (_vc.alwaysRelayCalls && _vc.alwaysRelayCalls() &&
        (infra.peerId.isEmpty() || forwarder != infra.peerId)) {
        vcLog(
            kLog(u"screen_assign names a peer forwarder while Always-relay is on — refusing, "
                 "walking the ladder"));
        co_await fallbackToDirect(share);
        co_return;
    }
    if (_vc._localPeerId.isEmpty() && localDevicePeerId) {
        try {
            const auto id = co_await localDevicePeerId();
            if (!self) co_return;
            if (id) _vc._localPeerId = *id;
        } catch (...) {
        }
    }
    const bool ownEngine = !_vc._localPeerId.isEmpty() && forwarder == _vc._localPeerId;
    _selfAttachRetried.remove(share);
    _forwardedWatches[share] = ShareOrigin{forwarder, origin.kindOrScreen(), origin.stream};
    if (auto it = _incoming.find(share); it != _incoming.end()) {
        auto leg = std::move(it->second);
        _incoming.erase(it);
        _incomingOrigins.erase(share);
        co_await closeLeg(std::move(leg));
        if (!self) co_return;
    }
    if (!ownEngine && joinForwarderRoom) {
        try {
            co_await joinForwarderRoom(forwarder);
        } catch (...) {
        }
        if (!self) co_return;
    }
    co_await sendFwdAwaited(forwarder, QStringLiteral("fwd_attach"), originOnly(origin));
    if (!self) co_return;
    if (!current.isEmpty() && current != forwarder) maybeLeaveFwdRoom(current);
    armWatchNoShowTimer(share);
    vcLog(kLog(u"Assigned to %1 for %2 — attaching")
              .arg(ownEngine ? QStringLiteral("OUR OWN engine") : QStringLiteral("forwarder"), share));
}

bool VcScreenShare::handleFeedDelegation(const QString& shareKey, const SignalOrigin& origin,
                                         const QString& target) {
    const QString current = _suppliedFeeds.contains(shareKey) ? _suppliedFeeds[shareKey] : QString();
    if (target == current) return false;
    if (!target.isEmpty()) {
        if (_vc.alwaysRelayCalls && _vc.alwaysRelayCalls()) {
            vcLog(kLog(u"Refusing feeder delegation — Always relay calls is on"));
            return false;
        }
        if (!canForwardShares()) return false;
    }
    const QString kind = origin.kindOrScreen();
    const QString stream = origin.stream;
    if (!current.isEmpty()) {
        vcLog(kLog(u"Stopping feed of %1 for %2").arg(current, shareKey));
        setForwarderFeed(shareKey, kind, stream, current, false);
        _suppliedFeeds.erase(shareKey);
    }
    if (!target.isEmpty()) {
        vcLog(kLog(u"Elected as FEEDER for %1 → %2 (re-emitting our copy into its ingest)")
                  .arg(shareKey, target));
        _suppliedFeeds[shareKey] = target;
        setForwarderFeed(shareKey, kind, stream, target, true);
    }
    return true;
}

QCoro::Task<void> VcScreenShare::handleFwdEgressOffer(QString from, ForwarderSignal o) {
    const QString share = o.origin ? o.origin->peer : QString();
    const QString offer = o.sdp;
    if (share.isEmpty() || offer.isEmpty() || forwardedWatch(share) != from ||
        !st().watchingScreenShares.contains(share))
        co_return;
    QPointer<VcScreenShare> self(this);
    const std::optional<SignalOrigin> origin = o.origin;
    const auto answer = co_await attachIncomingShare(from, offer, share, origin, true);
    if (!self || !answer) co_return;
    std::optional<QString> gathered;
    if (auto it = _incoming.find(share); it != _incoming.end())
        gathered = co_await it->second->gatheredLocalSdp();
    if (!self) co_return;
    const QString sdp = gathered && !gathered->isEmpty() ? *gathered : *answer;
    co_await sendFwdAwaited(from, QStringLiteral("fwd_egress_answer"),
                            signal::write(ForwarderEgressAnswerSignal{origin, sdp}));
}

void VcScreenShare::handleFwdError(const QString& from, const ForwarderSignal& o) {
    const QString share = o.origin ? o.origin->peer : QString();
    const QString code = o.code;
    if (auto it = _suppliedFeeds.find(share); it != _suppliedFeeds.end() && it->second == from) {
        vcLog(kLog(u"Fed forwarder %1 refused our ingest (%2) — reporting the feed down").arg(from, code));
        sendFeedState(share, from, false);
        _suppliedFeeds.erase(share);
        return;
    }
    if (branchFor(from) && _sharePeerId && share == *_sharePeerId) {
        vcLog(kLog(u"Forwarder %1 refused our stream (%2) — reverting its viewers").arg(from, code));
        startDetached(revertBranchViewersToDirect(from), kLog());
        return;
    }
    if (forwardedWatch(share) != from) return;
    if (code == QLatin1String("unknown_stream") && from == _vc._localPeerId &&
        !_selfAttachRetried.contains(share)) {
        _selfAttachRetried.insert(share);
        vcLog(kLog(u"Self-attach raced the register for %1 — retrying once").arg(share));
        QPointer<VcScreenShare> self(this);
        QTimer::singleShot(timings.selfAttachRetryMs, this, [this, self, share, from] {
            if (!self || forwardedWatch(share) != from || !st().watchingScreenShares.contains(share)) return;
            sendFwd(from, QStringLiteral("fwd_attach"), originOnly(forwardedOrigin(share)));
        });
        return;
    }
    startDetached(fallbackToDirect(share), kLog());
}

void VcScreenShare::sendFeedState(const QString& shareKey, const QString& forwarder, bool up) {
    if (!joined()) return;
    send(shareKey, QStringLiteral("screen_feed_state"),
         signal::write(ScreenFeedStateSignal{forwardedOrigin(shareKey), forwarder, up}));
}

// ---- routes ----

QCoro::Task<QString> VcScreenShare::routeHintTo(QString shareKey) {
    if (_forwardedWatches.contains(shareKey)) co_return QStringLiteral("relay");
    if (qEnvironmentVariable("TARVEX_FORCE_RELAY_ROUTE") == QLatin1String("1"))
        vcLog(kLog(u"route hint forced to relay (TARVEX_FORCE_RELAY_ROUTE)"));
    co_return co_await probeRouteFresh(shareKey);
}

QCoro::Task<QString> VcScreenShare::probeRouteFresh(QString shareKey) {
    if (qEnvironmentVariable("TARVEX_FORCE_RELAY_ROUTE") == QLatin1String("1"))
        co_return QStringLiteral("relay");
    if (_vc.alwaysRelayCalls && _vc.alwaysRelayCalls()) co_return QStringLiteral("relay");
    if (!probeRoute) co_return QString();
    try {
        co_return co_await probeRoute(shareKey);
    } catch (...) {
        co_return QString();
    }
}

bool VcScreenShare::canReprobeRoute(const QString& shareKey) const {
    return joined() && st().watchingScreenShares.contains(shareKey) &&
           !(_vc.alwaysRelayCalls && _vc.alwaysRelayCalls());
}

void VcScreenShare::scheduleRouteReprobe(const QString& shareKey, int delayMs) {
    if (!canReprobeRoute(shareKey)) return;
    armTimer(_reprobeTimers, shareKey, delayMs, [this, shareKey] {
        if (!canReprobeRoute(shareKey)) return;
        QPointer<VcScreenShare> self(this);
        [](QPointer<VcScreenShare> self, QString key) -> QCoro::Task<void> {
            const QString route = co_await self->probeRouteFresh(key);
            if (!self) co_return;
            const auto last = self->_lastRouteHint.find(key);
            const QString lastHint = last != self->_lastRouteHint.end() ? last->second : QString();
            if (route.isEmpty() || route == lastHint || route != QLatin1String("direct")) co_return;
            if (!self->canReprobeRoute(key)) co_return;
            self->vcLog(kLog(u"Route re-probe for %1: %2 → direct — re-sending watch")
                            .arg(key, last != self->_lastRouteHint.end() ? lastHint : QStringLiteral("?")));
            self->send(key, QStringLiteral("screen_watch"),
                       self->watchPayload(key, QStringLiteral("direct")));
        }(self, shareKey);
    });
}

// ---- clean-up ----

QCoro::Task<void> VcScreenShare::cleanupPeerScreenShare(QString peerId) {
    QPointer<VcScreenShare> self(this);
    cancelTimer(_watchTimers, peerId);
    cancelTimer(_reprobeTimers, peerId);
    _lastRouteHint.erase(peerId);
    _shareWatchers.remove(peerId);
    _viewerCaps.remove(peerId);
    _viewerProfiles.remove(peerId);
    setForwarderExpectation(peerId, false);
    _fallbackAttempts.erase(peerId);
    _directRerequests.erase(peerId);
    if (const Branch* b = branchOf(peerId)) {
        co_await removeViewerFromBranch(b->forwarder, peerId);
        if (!self) co_return;
    }
    if (const Branch* b = branchFor(peerId)) {
        if (!b->ingest) {
            co_await revertBranchViewersToDirect(peerId);
            if (!self) co_return;
        } else {
            vcLog(kLog(u"Presence drop for forwarder %1 ignored — its ingest leg is alive "
                       "(ghost-eviction flap tolerance)")
                      .arg(peerId));
        }
    }
    QStringList concerned;
    if (_incoming.contains(peerId)) concerned << peerId;
    for (const auto& [key, origin] : _incomingOrigins)
        if (origin.forwarder == peerId && key != peerId) concerned << key;
    for (const QString& key : concerned) {
        const auto it = _incoming.find(key);
        if (it == _incoming.end()) continue;
        if (key != peerId && it->second->remoteRenderer() && st().watchingScreenShares.contains(key)) {
            vcLog(kLog(u"Presence drop for deliverer %1 ignored — stream from %2 still rendering")
                      .arg(peerId, key));
            continue;
        }
        auto leg = std::move(it->second);
        _incoming.erase(it);
        _incomingOrigins.erase(key);
        co_await closeLeg(std::move(leg));
        if (!self) co_return;
        if (key != peerId && st().watchingScreenShares.contains(key) &&
            st().peerScreenSharing.value(key, false)) {
            co_await fallbackToDirect(key);
            if (!self) co_return;
        }
    }
    if (auto receiver = _receivers.find(peerId); receiver != _receivers.end()) {
        ShareAudioLevel::detach(receiver->second.get());
        receiver->second->stop();
        _receivers.erase(receiver);
    }
    if (auto it = _outgoing.find(peerId); it != _outgoing.end()) {
        auto leg = std::move(it->second);
        _outgoing.erase(it);
        co_await closeLeg(std::move(leg));
        if (!self) co_return;
    }
    PeerSet watching = st().watchingScreenShares;
    const bool wasWatched = watching.remove(peerId);
    if (st().peerScreenSharing.contains(peerId)) {
        OrderedMap<bool> sharingMap = st().peerScreenSharing;
        sharingMap.remove(peerId);
        VoiceChannelState::Changes changes{.peerScreenSharing = sharingMap, .watchingScreenShares = watching};
        if (st().focusedScreenSharePeerId == peerId) {
            const std::optional<QString> focus = focusAfterShareEnds(sharingMap, watching);
            if (focus)
                changes.focusedScreenSharePeerId = *focus;
            else
                changes.clearFocusedSharer = true;
        }
        setShareState(changes);
    } else if (wasWatched) {
        setShareState({.watchingScreenShares = watching});
    }
}

QCoro::Task<void> VcScreenShare::cleanupAllScreenShares() {
    QPointer<VcScreenShare> self(this);
    _trackPoller.stop();
    _watchTimers.clear();
    _reprobeTimers.clear();
    _lastRouteHint.clear();
    _shareWatchers = {};
    _viewerCaps = {};
    _viewerProfiles = {};
    _excluded = {};
    for (const auto& [key, forwarder] : _suppliedFeeds)
        setForwarderFeed(key, kScreen, QString(), forwarder, false);
    _suppliedFeeds.clear();
    _failedFeeders = {};
    co_await teardownAllBranches();
    if (!self) co_return;
    for (const auto& [key, watch] : _forwardedWatches) setForwarderExpectation(key, false);
    for (const QString& key : st().watchingScreenShares) setForwarderExpectation(key, false);
    QStringList forwarders;
    for (const auto& [key, watch] : _forwardedWatches) forwarders << watch.forwarder;
    _forwardedWatches.clear();
    _fallbackAttempts.clear();
    _directRerequests.clear();
    _selfAttachRetried = {};
    for (const QString& f : forwarders) maybeLeaveFwdRoom(f);
    for (auto& [key, receiver] : _receivers) {
        ShareAudioLevel::detach(receiver.get());
        receiver->stop();
    }
    _receivers.clear();
    if (st().isScreenSharing) {
        streamSound(false);
        ShareAudioLevel::setSendingShareAudio(false);
    }
    LegMap outgoing = std::move(_outgoing);
    LegMap incoming = std::move(_incoming);
    _outgoing.clear();
    _incoming.clear();
    _incomingOrigins.clear();
    _shareStreamId.reset();
    _sharePeerId.reset();
    for (auto& [peer, leg] : outgoing) {
        co_await closeLeg(std::move(leg));
        if (!self) co_return;
    }
    for (auto& [peer, leg] : incoming) {
        co_await closeLeg(std::move(leg));
        if (!self) co_return;
    }
    co_await releasePreview();
    if (!self) co_return;
    if (auto stream = std::move(_localStream)) {
        try {
            if (releaseStream) co_await releaseStream(stream);
        } catch (...) {
        }
        if (!self) co_return;
    }
    co_await disarmVoiceRedirect();
    if (!self) co_return;
    _earlyShareIce.clear();
    _stoppingShare = false;
    setShareState({.isScreenSharing = false,
                   .peerScreenSharing = OrderedMap<bool>{},
                   .watchingScreenShares = PeerSet{},
                   .isGridView = false,
                   .clearScreenShareLabel = true,
                   .clearFocusedSharer = true});
}

// ---- share sound ----

void VcScreenShare::handleScreenAudioPacket(const QString& sender, const QByteArray& packet) {
    // Only from a sharer whose share this user watches over a direct leg from that sharer.
    if (!joined() || !st().watchingScreenShares.contains(sender)) return;
    const auto origin = _incomingOrigins.find(sender);
    if (origin == _incomingOrigins.end() || origin->second.forwarder != sender) return;
    auto it = _receivers.find(sender);
    if (it == _receivers.end()) {
        if (!makeReceiver) return;
        auto receiver = makeReceiver();
        if (!receiver || !receiver->start()) return;
        ShareAudioLevel::attach(receiver.get());
        it = _receivers.emplace(sender, std::move(receiver)).first;
    }
    it->second->pushPacket(packet);
}

}  // namespace tarvex

#include "moc_vc_screen_share.cpp"
