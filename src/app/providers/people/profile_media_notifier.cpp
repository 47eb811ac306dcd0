/*
 * Keeps media bytes in a map keyed by hash and fills it through asynchronous reads. A hash sits in
 * `_inFlight` from `schedule` until `load` ends; after a miss with a peer to ask, it moves on to
 * `_awaitingPeer`. The two event handlers go straight to `schedule`, because `ensure` turns away a
 * hash that is still awaited. Publishing replaces the whole map and ends the wait for that hash.
 */
#include "app/providers/people/profile_media_notifier.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include "bridge/api/emotes.h"
#include "app/detached_task.h"
#include "app/providers/media/emote_provider.h"
#include "tarvex/log_area.h"

namespace tarvex {

bool isProfileMediaHash(const QString& text) {
    if (text.size() != 64) return false;
    for (QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

ProfileMediaNotifier::ProfileMediaNotifier(QString kind, QString what, QObject* parent)
    : StateNotifier({}, parent), _kind(std::move(kind)), _what(std::move(what)) {}

std::optional<QByteArray> ProfileMediaNotifier::bytesOf(const QString& hash) const {
    const auto it = state().find(hash);
    return it == state().end() ? std::nullopt : std::optional<QByteArray>(it->second);
}

void ProfileMediaNotifier::ensure(const QString& hash, const std::optional<QString>& peerHint) {
    if (!isProfileMediaHash(hash)) return;
    // A hint passed while the hash is pending is dropped: the first peer asked stays the one
    // awaited.
    if (state().count(hash) || _inFlight.contains(hash) || _awaitingPeer.count(hash)) return;
    schedule(hash, peerHint);
}

void ProfileMediaNotifier::schedule(const QString& hash, std::optional<QString> peerHint) {
    // Marked before the timer fires, so a second `ensure` in the same turn of the event loop
    // starts no second read.
    _inFlight.insert(hash);
    // Views call `ensure` while they build; the holder changes only once the event loop runs.
    QPointer<ProfileMediaNotifier> self(this);
    QTimer::singleShot(0, this, [self, hash, peerHint] {
        if (self) startDetached(self->load(hash, peerHint));
    });
}

void ProfileMediaNotifier::publish(const QString& hash, QByteArray bytes) {
    // Erased before the new map is set, so whoever reacts to the change already finds `isAwaited`
    // false.
    _awaitingPeer.erase(hash);
    ProfileMediaMap next = state();
    next[hash] = std::move(bytes);
    setState(std::move(next));
}

QCoro::Task<void> ProfileMediaNotifier::load(QString hash, std::optional<QString> peerHint) {
    QPointer<ProfileMediaNotifier> self(this);
    try {
        auto reading = api::getEmoteBytes(hash.toStdString());
        const std::optional<wire::Bytes> bytes = co_await reading;
        if (!self) co_return;
        // An empty array counts as a miss. With no peer hint either, the hash ends up in neither
        // set, and a later `ensure` reads the store again.
        if (bytes && !bytes->empty()) {
            self->publish(hash, QByteArray(reinterpret_cast<const char*>(bytes->data()),
                                           static_cast<qsizetype>(bytes->size())));
        } else if (peerHint && !peerHint->isEmpty()) {
            // Recorded before the request goes out, since `onAssetsReceived` ignores hashes that
            // have no entry here.
            self->_awaitingPeer[hash] = *peerHint;
            requestAssetOnce(hash, self->_kind, peerHint);
        }
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to load " + (self ? self->_what : QString()) + " " + hash + ": " +
                                   QString::fromUtf8(e.what());
    }
    // Reached after a hit, a miss and a caught error alike; a mark left behind would make `ensure`
    // refuse the hash from then on.
    if (self) self->_inFlight.remove(hash);
}

void ProfileMediaNotifier::onProfileUpdated(const QString& peerId) {
    QStringList hashes;
    for (const auto& [hash, peer] : _awaitingPeer)
        if (peer == peerId) hashes << hash;
    if (hashes.isEmpty()) return;
    clearRequestedEmotes(hashes);
    for (const QString& hash : hashes) {
        _inFlight.remove(hash);
        // The entry in `_awaitingPeer` stays during this read, and the peer is passed as the hint,
        // so another miss asks the same peer again.
        schedule(hash, peerId);
    }
}

void ProfileMediaNotifier::onAssetsReceived(const QStringList& hashes) {
    for (const QString& hash : hashes) {
        if (!_awaitingPeer.count(hash)) continue;
        _awaitingPeer.erase(hash);
        _inFlight.remove(hash);
        // No hint this time: if the bytes are still not readable, no peer is asked, and the hash
        // is free for a new `ensure`.
        schedule(hash, std::nullopt);
    }
}

ProfileAnimNotifier::ProfileAnimNotifier(QObject* parent)
    : ProfileMediaNotifier(QStringLiteral("profile"), QStringLiteral("animated profile media"), parent) {}

AvatarFrameNotifier::AvatarFrameNotifier(QObject* parent)
    : ProfileMediaNotifier(QStringLiteral("frame"), QStringLiteral("avatar frame"), parent) {}

void AvatarFrameNotifier::seed(const QString& hash, QByteArray bytes) {
    publish(hash, std::move(bytes));
}

}  // namespace tarvex

#include "moc_profile_media_notifier.cpp"
