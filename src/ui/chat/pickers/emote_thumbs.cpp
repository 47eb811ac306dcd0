/*
 * Turns emote hashes and picture addresses into small images that a paint routine can ask for on
 * every repaint. The first request stores an entry and starts the reading, and later requests
 * return what that entry holds. When a picture is ready, `updated` tells the owner to paint again,
 * which brings it back to the same methods. Loads and decodes can finish after this object is
 * gone, so their callbacks go through a guarded pointer.
 */
#include "emote_thumbs.h"

#include <QPointer>

#include "app/services/gif_thumb_cache.h"
#include "frame_clock.h"
#include "ui/components/animated_frame_cache.h"

namespace tarvex {

namespace {

// The clock stops this long after the last animated frame was drawn.
constexpr qint64 kThumbIdleMs = 250;

}  // namespace

EmoteThumbs::EmoteThumbs(EmoteLibrary& library, int side, std::optional<QString> serverId, QObject* parent)
    : QObject(parent),
      _library(library),
      _side(side),
      _serverId(std::move(serverId)),
      _clock(kThumbIdleMs, [this] { emit updated(); }) {}

QImage EmoteThumbs::animatedFrameForUrl(const QString& url) {
    auto it = _animated.find(url);
    if (it == _animated.end()) {
        // Room is made only when a new address comes in: the 25th drops the entry with the
        // smallest drawing time. An address dropped this way is loaded again if it is drawn later.
        if (_animated.size() >= kMaxAnimated) {
            auto oldest = _animated.begin();
            for (auto at = _animated.begin(); at != _animated.end(); ++at)
                if (at->drawnAt < oldest->drawnAt) oldest = at;
            _animated.erase(oldest);
        }
        // The empty entry goes in before the load starts, so repaints in the meantime find it and
        // start no second load. After a failure it stays empty and shows nothing.
        it = _animated.insert(url, Animated{});
        QPointer<EmoteThumbs> self(this);
        [](QPointer<EmoteThumbs> self, QString url, int side) -> QCoro::Task<void> {
            auto loading = GifThumbCache::instance().load(url);
            const std::optional<QByteArray> bytes = co_await loading;
            // The owner may have been destroyed during the wait, so `self` has to be tested before
            // it is used.
            if (!self || !bytes) co_return;
            // Here the third argument is false and all the frames are kept; the still pictures
            // pass true and use the first frame.
            AnimatedFrameCache::instance().decode(*bytes, QSize(side, side), false,
                                                  [self, url](SharedFrames frames) {
                                                      if (!self || !frames || frames->frames.isEmpty())
                                                          return;
                                                      // The entry is looked up again because it may have
                                                      // been dropped to make room during the decoding; the
                                                      // frames are then discarded.
                                                      const auto found = self->_animated.find(url);
                                                      if (found == self->_animated.end()) return;
                                                      found->frames = frames;
                                                      found->totalMs = 0;
                                                      for (const GifFrame& f : frames->frames)
                                                          found->totalMs += f.durationMs;
                                                      emit self->updated();
                                                  });
        }(self, url, _side);
    }
    it->drawnAt = _clock.now();
    if (!it->frames) return {};
    const auto& frames = it->frames->frames;
    // One frame, or a total time of zero, leaves nothing to play, so drawn() is reached only for
    // pictures that move. Frames of 100, 50 and 50 ms make a total of 200.
    if (frames.size() == 1 || it->totalMs <= 0) return frames.first().image;
    return frameAtClock(frames, it->totalMs, _clock.drawn());
}

QImage EmoteThumbs::image(const QString& hash) {
    auto it = _entries.find(hash);
    if (it != _entries.end()) return it->image;
    Entry& entry = _entries[hash];
    entry.bytes = _library.emoteBytesProvider.watch(hash);
    connect(entry.bytes.get(), &StateHolder::changed, this, [this, hash] { onBytes(hash); });
    // The bytes may be there already, in which case no change signal would follow, so the present
    // state is handled at once.
    onBytes(hash);
    // Looked up anew instead of through `entry`: if a listener to `updated` asks for further
    // hashes, the table can grow and leave the reference dangling.
    return _entries[hash].image;
}

QImage EmoteThumbs::imageForUrl(const QString& url) {
    if (const auto it = _urlImages.constFind(url); it != _urlImages.constEnd()) return *it;
    // The null image marks the address as asked for. It also stays after a failure, so this object
    // does not try that address again.
    _urlImages.insert(url, QImage());
    QPointer<EmoteThumbs> self(this);
    const int side = _side;
    [](QPointer<EmoteThumbs> self, QString url, int side) -> QCoro::Task<void> {
        auto loading = GifThumbCache::instance().load(url);
        const std::optional<QByteArray> bytes = co_await loading;
        if (!self || !bytes) co_return;
        AnimatedFrameCache::instance().decode(*bytes, QSize(side, side), true,
                                              [self, url](SharedFrames frames) {
                                                  if (!self || !frames || frames->frames.isEmpty()) return;
                                                  self->_urlImages.insert(url, frames->frames.first().image);
                                                  emit self->updated();
                                              });
    }(self, url, side);
    return {};
}

void EmoteThumbs::onBytes(const QString& hash) {
    const auto it = _entries.find(hash);
    if (it == _entries.end()) return;
    const auto& value = it->bytes->state();
    // Runs once directly from image() and then on each change of the holder; a state that is still
    // loading is left to the next change.
    if (value.isLoading()) return;
    // Two layers are flattened here: the state may have no value, or a value that says there are
    // no bytes. Both lead to the request below, and bytes that arrive later come back through the
    // change signal.
    const std::optional<QByteArray> bytes = value.value ? *value.value : std::nullopt;
    if (!bytes) {
        requestEmoteOnce(hash, std::nullopt, _serverId);
        return;
    }
    QPointer<EmoteThumbs> self(this);
    AnimatedFrameCache::instance().decode(*bytes, QSize(_side, _side), true,
                                          [self, hash](SharedFrames frames) {
                                              if (!self || !frames || frames->frames.isEmpty()) return;
                                              const auto found = self->_entries.find(hash);
                                              if (found == self->_entries.end()) return;
                                              found->image = frames->frames.first().image;
                                              emit self->updated();
                                          });
}

}  // namespace tarvex

#include "moc_emote_thumbs.cpp"
