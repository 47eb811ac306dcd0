// The channel's frame key: the cache of every group's last key, its rotation into the live
// session, the heal ladder of members whose cryptors fail and the keyless watchdog after a join.

#include <QDebug>
#include <QPointer>

#include <exception>

#include "bridge/api/network.h"
#include "app/detached_task.h"
#include "voice_channel_notifier.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

// States outside this list count as recovery: `onSframeCryptorState` clears the cryptor's failure
// on the first of them.
bool isFailure(media::CryptorState state) {
    return state == media::CryptorState::MissingKey || state == media::CryptorState::DecryptionFailed ||
           state == media::CryptorState::EncryptionFailed || state == media::CryptorState::InternalError;
}

// Cryptor keys read member|kind|direction, so "p1|audio|rx" gives "p1". This holds only while
// member ids contain no '|'.
QString memberOf(const QString& cryptorKey) {
    return cryptorKey.section(QLatin1Char('|'), 0, 0);
}

}  // namespace

// A server group's key keeps the separator with nothing after it: server "s1" alone gives "s1 ",
// its channel "c1" gives "s1 c1". The two kinds thus share one map without clashing.
QString VoiceChannelNotifier::cacheKey(const QString& serverId, const std::optional<QString>& channelId) {
    return serverId + QLatin1Char(' ') + channelId.value_or(QString());
}

// The channel's own entry comes first. A channel with a subgroup stops there and gets nothing when
// that entry is missing, since the server group's key is not the one its members encrypt with;
// other channels fall back to the server group's key.
std::optional<VoiceChannelNotifier::CachedKey> VoiceChannelNotifier::keyForJoined() const {
    if (!state().currentServerId || !state().currentChannelId) return std::nullopt;
    const QString serverId = *state().currentServerId;
    const QString channelId = *state().currentChannelId;
    if (auto it = _sframeKeyCache.find(cacheKey(serverId, channelId)); it != _sframeKeyCache.end())
        return it->second;
    if (channelUsesSubgroup(channelId)) return std::nullopt;
    if (auto it = _sframeKeyCache.find(cacheKey(serverId, std::nullopt)); it != _sframeKeyCache.end())
        return it->second;
    return std::nullopt;
}

QCoro::Task<void> VoiceChannelNotifier::applyKeyAtBringUp(quint64 generation, VoiceChannelSession* service) {
    if (!state().currentChannelId || joinSuperseded(generation, service)) co_return;
    const auto key = keyForJoined();
    if (key) {
        console(kLog(u"Applying cached SFrame key (epoch=%1) to new service").arg(key->epoch));
        QPointer<VoiceChannelNotifier> self(this);
        co_await service->setSframeKey(key->epoch, key->key);
        // During the await the notifier may have died or switched to another session. `self` is
        // tested first because reading `_service` needs a living object, and a key set on a
        // replaced session must not count for the present one.
        if (self && _service.get() == service) onFrameKeyApplied();
    } else if (channelUsesSubgroup(*state().currentChannelId)) {
        console(kLog(u"Restricted channel %1 — awaiting subgroup SFrame key").arg(*state().currentChannelId));
    }
}

QCoro::Task<void> VoiceChannelNotifier::onEpochChanged(QString serverId, std::int64_t epoch, QByteArray key,
                                                       std::optional<QString> channelId) {
    // Cached before the checks on the joined channel, so a key that arrives early is there for
    // `applyKeyAtBringUp`. The bytes are copied deeply: a shared buffer would detach on the fill
    // below, which would then wipe a fresh copy instead of the one passed in.
    _sframeKeyCache[cacheKey(serverId, channelId)] =
        CachedKey{epoch, QByteArray(key.constData(), key.size())};
    key.fill('\0');
    if (state().currentServerId != serverId || !state().isJoined() || !_service) co_return;
    const QString joined = *state().currentChannelId;
    // Only the group that the joined channel uses may rotate the live key. Joined to "c1", a key
    // for "c2" stays in the cache, and so does a server group key if "c1" has its own subgroup.
    if (channelId && *channelId != joined) co_return;
    if (!channelId && channelUsesSubgroup(joined)) co_return;
    console(kLog(u"MLS epoch changed: %1 (%2) — rotating SFrame key")
                .arg(epoch)
                .arg(channelId ? QStringLiteral("subgroup ") + *channelId : QStringLiteral("server group")));
    // A local copy, because another epoch may overwrite the cache entry while the session is still
    // taking this key.
    const CachedKey cached = _sframeKeyCache[cacheKey(serverId, channelId)];
    QPointer<VoiceChannelNotifier> self(this);
    co_await _service->setSframeKey(cached.epoch, cached.key);
    if (self) onFrameKeyApplied();
}

void VoiceChannelNotifier::onSframeCryptorState(const QString& peerId, const QString& kind, bool isReceiver,
                                                media::CryptorState cryptorState) {
    const QString key = peerId + QLatin1Char('|') + kind + QLatin1Char('|') +
                        (isReceiver ? QStringLiteral("rx") : QStringLiteral("tx"));
    if (isFailure(cryptorState)) {
        // Keeps the time of the first failure. Renewing it on each report would keep a cryptor
        // that fails repeatedly below the first threshold of the heal ladder.
        if (!_sframeFailing.contains(key)) _sframeFailing.set(key, now());
        if (!_sframeHealTimer.isActive()) {
            _sframeHealTimer.setInterval(timings.healTickMs);
            _sframeHealTimer.start();
        }
        // A receiver without a key asks the core at once instead of waiting for the ladder, at
        // most once per `missingKeyPingMs` for each peer. The ping leaves the peer's ladder step
        // as it is.
        if (cryptorState == media::CryptorState::MissingKey && isReceiver) {
            const auto last = _sframeMissingKeyPings.find(peerId);
            if (last != _sframeMissingKeyPings.end() && now() - last->second < timings.missingKeyPingMs)
                return;
            _sframeMissingKeyPings[peerId] = now();
            console(kLog(u"MissingKey fast-path: immediate heal ping for ") + peerId);
            healToCore(peerId, false);
        }
        return;
    }
    if (!_sframeFailing.remove(key)) return;
    // The member is healed only when its last failing cryptor recovers. If audio recovers while
    // video still fails, the ladder position and the escalation count stay.
    for (const QString& other : _sframeFailing.keys())
        if (memberOf(other) == peerId) return;
    const auto step = _sframeHealSteps.find(peerId);
    console(kLog(u"SFrame healed for %1 (step %2 was enough)")
                .arg(peerId)
                .arg(step == _sframeHealSteps.end() ? 0 : step->second.step));
    _sframeHealSteps.erase(peerId);
    _sframeEscalations.erase(peerId);
}

void VoiceChannelNotifier::healToCore(const QString& peerId, bool rebootstrap) {
    const VoiceChannelState& st = state();
    if (!st.currentServerId || !st.currentChannelId) return;
    // A set `healCore` takes the request in place of the core's API.
    if (healCore) {
        healCore(*st.currentServerId, *st.currentChannelId, peerId, rebootstrap);
        return;
    }
    try {
        startDetached(
            api::voiceSframeHeal(s(*st.currentServerId), s(*st.currentChannelId), s(peerId), rebootstrap),
            kLog(u"heal request failed: "));
    } catch (const std::exception&) {
    }
}

// Moves each failing member at most one rung per tick: 0 untouched, 1 key re-applied, 2 core asked
// for the key, 3 re-bootstrap requested, 4 given up. A member rests on 4 until it heals, is
// forgotten or the whole state is reset.
QCoro::Task<void> VoiceChannelNotifier::sframeHealTick() {
    if (!state().isJoined() || !_service) {
        resetSframeHeal();
        co_return;
    }
    if (_sframeFailing.isEmpty()) {
        _sframeHealTimer.stop();
        co_return;
    }
    QPointer<VoiceChannelNotifier> self(this);
    const std::int64_t at = now();
    // Several cryptors of one member share one ladder, timed from the oldest failure: audio
    // failing since 900 and video since 400 give 400. Being a local copy, the map also stays valid
    // when failures change during the awaits below.
    OrderedMap<std::int64_t> members;  // member -> earliest first failure
    for (const auto& [key, since] : _sframeFailing) {
        const QString member = memberOf(key);
        if (const std::int64_t* known = members.find(member))
            members.set(member, std::min(*known, since));
        else
            members.set(member, since);
    }
    for (const auto& [peerId, since] : members) {
        if (!self) co_return;
        if (at - since < timings.healStep1Ms) continue;
        const auto found = _sframeHealSteps.find(peerId);
        const int step = found == _sframeHealSteps.end() ? 0 : found->second.step;
        const std::int64_t stepAt = found == _sframeHealSteps.end() ? 0 : found->second.at;
        int next = step;
        if (step == 4) continue;
        if (step == 0) {
            console(kLog(u"SFrame heal 1/3 for %1 — re-applying key + rebinding receivers").arg(peerId));
            co_await sframeHealReapply(peerId);
            if (!self) co_return;
            next = 1;
        } else if (step == 1 && at - stepAt >= timings.healStep2Ms) {
            console(kLog(u"SFrame heal 2/3 for %1 — asking the core to re-emit the MLS key").arg(peerId));
            healToCore(peerId, false);
            next = 2;
        } else if ((step == 2 || step == 3) && at - stepAt >= timings.healStep3Ms) {
            // Two re-bootstraps are allowed per member. The first raises the count to 1 and the
            // second to 2, each followed by a wait of `healStep3Ms`; the next due tick finds 2 and
            // gives up.
            const int n = _sframeEscalations.count(peerId) ? _sframeEscalations[peerId] : 0;
            if (n >= 2) {
                console(kLog(u"SFrame heal for %1 exhausted (%2 escalations) — giving up on this peer")
                            .arg(peerId)
                            .arg(n));
                next = 4;
            } else if (!_sframeLastRebootstrap ||
                       at - *_sframeLastRebootstrap >= timings.rebootstrapSpacingMs) {
                console(kLog(u"SFrame heal 3/3 for %1 — requesting MLS re-bootstrap").arg(peerId));
                // This time is shared by all members, so one member's re-bootstrap also holds back
                // the others'.
                _sframeLastRebootstrap = at;
                _sframeEscalations[peerId] = n + 1;
                healToCore(peerId, true);
                next = 3;
            } else {
                // Too soon for another re-bootstrap, so the core gets a plain request. The
                // escalation count does not grow, and the member tries again after a further
                // `healStep3Ms`.
                healToCore(peerId, false);
                next = 2;
            }
        } else {
            continue;
        }
        // Takes the time anew rather than reusing `at`, as the re-apply may have taken a while and
        // the next wait should start after it.
        _sframeHealSteps[peerId] = HealStep{now(), next};
    }
}

QCoro::Task<void> VoiceChannelNotifier::sframeHealReapply(QString peerId) {
    if (!state().isJoined() || !_service) co_return;
    QPointer<VoiceChannelNotifier> self(this);
    if (const auto key = keyForJoined()) {
        co_await _service->setSframeKey(key->epoch, key->key);
        // The channel may have been left during the await, so both the notifier and its session
        // are checked again before use.
        if (!self || !_service) co_return;
        onFrameKeyApplied();
    }
    co_await _service->rebindReceiversFor(peerId);
}

// If this empties the failures, the heal timer stops itself on its next tick.
void VoiceChannelNotifier::forgetHealOf(const QString& peerId) {
    for (const QString& key : _sframeFailing.keys())
        if (memberOf(key) == peerId) _sframeFailing.remove(key);
    _sframeHealSteps.erase(peerId);
    _sframeEscalations.erase(peerId);
    _sframeMissingKeyPings.erase(peerId);
}

// Leaves the time of the last re-bootstrap alone, so its spacing is not cut short by this reset.
void VoiceChannelNotifier::resetSframeHeal() {
    _sframeHealTimer.stop();
    _sframeKeylessTimer.stop();
    _sframeKeylessTicks = 0;
    _sframeFailing = {};
    _sframeHealSteps.clear();
    _sframeEscalations.clear();
    _sframeMissingKeyPings.clear();
}

void VoiceChannelNotifier::armSframeKeylessWatchdog() {
    _sframeKeylessTimer.stop();
    _sframeKeylessTicks = 0;
    _sframeKeylessTimer.setInterval(timings.keylessTickMs);
    _sframeKeylessTimer.start();
}

void VoiceChannelNotifier::sframeKeylessTick() {
    if (!state().isJoined() || !_service || _service->hasFrameKey()) {
        _sframeKeylessTimer.stop();
        return;
    }
    // Counts before comparing: with a maximum of 3, ticks 1 to 3 nudge the core and the fourth
    // only stops the timer.
    if (++_sframeKeylessTicks > timings.keylessMaxTicks) {
        _sframeKeylessTimer.stop();
        return;
    }
    console(kLog(u"SFrame keyless after join (tick %1) — nudging the core for the group key")
                .arg(_sframeKeylessTicks));
    healToCore(QString(), false);
}

}  // namespace tarvex
