/*
 * Caches avatars in the published map and keeps three records beside it: reads under way, peers
 * without a picture, and a generation number per peer. A load passes all the early checks, reads
 * from the core and publishes only if its generation is still current. Invalidation clears the
 * records and raises the generation, which lets a new read start while an old one is still
 * pending.
 */
#include "app/providers/people/avatar_provider.h"

#include <QDebug>
#include <QPointer>

#include "bridge/api/storage.h"
#include "tarvex/log_area.h"

namespace tarvex {

QCoro::Task<void> AvatarNotifier::loadAvatar(std::string peerId) {
    if (state().count(peerId) || _loading.count(peerId) || _missing.count(peerId)) co_return;
    QPointer<AvatarNotifier> self(this);
    _loading.insert(peerId);
    // A read that an invalidation overtook may carry the old picture: it is dropped.
    const quint64 generation = _generation[peerId];
    // `self` is tested first, since the generation map is gone with the holder. Example: a read
    // starts at generation 0, an invalidation makes it 1, and the late answer is dropped.
    const auto current = [&] { return self && self->_generation[peerId] == generation; };
    try {
        auto reading = api::getAvatar(peerId);
        const std::optional<wire::Bytes> bytes = co_await reading;
        if (!current()) co_return;
        if (bytes && !bytes->empty()) {
            // The last buffer survives invalidation, so an unchanged picture comes back as the
            // buffer shown before.
            const wire::Bytes shown = reuseIfUnchanged(_lastAvatar, peerId, *bytes);
            update([&](AvatarMap map) {
                map.insert_or_assign(peerId, shown);
                return map;
            });
        } else {
            _missing.insert(peerId);
        }
    } catch (const std::exception& e) {
        // An overtaken read must leave `_loading` alone: the mark there may belong to the newer
        // read.
        if (!current()) co_return;
        logs::app.warning() << QString::fromStdString("Failed to load avatar for " + peerId + ": ") +
                                   QString::fromUtf8(e.what());
    }
    _loading.erase(peerId);
}

void AvatarNotifier::setAvatar(const std::string& peerId, wire::Bytes bytes) {
    // The peer may have been recorded as having no avatar; that no longer holds.
    _missing.erase(peerId);
    update([&](AvatarMap map) {
        map.insert_or_assign(peerId, std::move(bytes));
        return map;
    });
}

void AvatarNotifier::invalidate(const std::string& peerId) {
    if (state().count(peerId)) {
        update([&](AvatarMap map) {
            map.erase(peerId);
            return map;
        });
    }
    _loading.erase(peerId);
    _missing.erase(peerId);
    ++_generation[peerId];
}

}  // namespace tarvex
