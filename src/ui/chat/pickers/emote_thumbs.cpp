#include "emote_thumbs.h"

#include <QPointer>

#include "core/services/gif_thumb_cache.h"
#include "ui/components/animated_frame_cache.h"

namespace tarvex {

EmoteThumbs::EmoteThumbs(EmoteLibrary& library, int side, std::optional<QString> serverId, QObject* parent)
    : QObject(parent), _library(library), _side(side), _serverId(std::move(serverId)) {}

QImage EmoteThumbs::image(const QString& hash) {
    auto it = _entries.find(hash);
    if (it != _entries.end()) return it->image;
    Entry& entry = _entries[hash];
    entry.bytes = _library.emoteBytesProvider.watch(hash);
    connect(entry.bytes.get(), &StateHolder::changed, this, [this, hash] { onBytes(hash); });
    onBytes(hash);
    return _entries[hash].image;
}

QImage EmoteThumbs::imageForUrl(const QString& url) {
    if (const auto it = _urlImages.constFind(url); it != _urlImages.constEnd()) return *it;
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
    if (value.isLoading()) return;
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
