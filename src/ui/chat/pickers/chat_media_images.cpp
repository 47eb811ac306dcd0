/*
 * Answers each draw at once with whatever is ready. frame() finds or creates an entry per hash and
 * rounded size, the entry watches its bytes, and onBytes() hands them to the decoder when they
 * arrive. The decoded frames are stored and a change is announced, so a caller that got a null
 * image has a reason to ask again. Entries are found again by key at each step, because the table
 * can be emptied between a request and its result.
 */
#include "chat_media_images.h"

#include <QPointer>

#include "app/reduce_motion_controller.h"
#include "frame_clock.h"

namespace tarvex {

namespace {

// The clock stops this long after the last animated picture was drawn.
constexpr qint64 kImageIdleMs = 1000;
// Decoded sizes are rounded up to steps, so a resize does not decode again at every pixel.
constexpr int kSizeStep = 32;
constexpr qsizetype kMaxEntries = 512;

// Each side goes up to the next multiple of 32 and is at least 32: 33 becomes (33 + 31) / 32 * 32
// = 64, while 20 becomes 32.
QSize bucket(QSize size) {
    const auto up = [](int v) { return std::max(kSizeStep, (v + kSizeStep - 1) / kSizeStep * kSizeStep); };
    return {up(size.width()), up(size.height())};
}

}  // namespace

ChatMediaImages::ChatMediaImages(EmoteLibrary& library, QObject* parent)
    : QObject(parent),
      _library(library),
      _clock(kImageIdleMs, [] { ChatMediaFrames::instance().announceChanged(); }) {}

void ChatMediaImages::install(EmoteLibrary& library) {
    static ChatMediaImages* installed = nullptr;
    if (installed) return;
    installed = new ChatMediaImages(library, qApp);
    ChatMediaFrames::instance().setProvider(
        [](const ChatMediaRequest& request) { return installed ? installed->frame(request) : QImage(); });
}

QImage ChatMediaImages::frame(const ChatMediaRequest& request) {
    // Refused before the table is touched, so a malformed hash or an empty size never takes up an
    // entry or starts a fetch.
    if (request.hash.size() != 64 || request.devicePixels.isEmpty()) return {};
    const QSize size = bucket(request.devicePixels);
    const QString key =
        request.hash + u'|' + QString::number(size.width()) + u'x' + QString::number(size.height());
    auto it = _entries.find(key);
    if (it == _entries.end()) {
        // Pictures of long sessions are decoded again rather than kept without bound.
        if (_entries.size() >= kMaxEntries) {
            // The bytes holders are shared with other views and outlive the entries.
            for (const Entry& entry : std::as_const(_entries))
                if (entry.bytes) disconnect(entry.bytes.get(), nullptr, this, nullptr);
            // The whole table goes, not just its oldest part. A decode still running then finds no
            // entry and is dropped, or finds a new one under the same key, which its result fits.
            _entries.clear();
        }
        it = _entries.insert(key, Entry{});
        it->bytes = _library.emoteBytesProvider.watch(request.hash);
        ChatMediaRequest sized = request;
        sized.devicePixels = size;
        connect(it->bytes.get(), &StateHolder::changed, this, [this, key, sized] { onBytes(key, sized); });
        // Bytes that are already loaded would bring no change signal, so the current state is
        // handled straight away.
        onBytes(key, sized);
        // onBytes() may lead to changes in the table, which would invalidate the earlier iterator.
        it = _entries.find(key);
    }
    if (!it->frames || it->frames->frames.isEmpty()) return {};
    const auto& frames = it->frames->frames;
    // Stills, pictures without a duration and reduced motion return before the clock is touched,
    // so they don't keep it running.
    if (frames.size() == 1 || it->totalMs <= 0 || ReduceMotionController::instance().isReduced())
        return frames.first().image;
    return frameAtClock(frames, it->totalMs, _clock.drawn());
}

void ChatMediaImages::onBytes(const QString& key, const ChatMediaRequest& request) {
    const auto it = _entries.find(key);
    // One decode per entry at a time: further change signals are ignored until the callback clears
    // the flag.
    if (it == _entries.end() || it->decoding) return;
    const auto& value = it->bytes->state();
    if (value.isLoading()) return;
    const std::optional<QByteArray> bytes = value.value ? *value.value : std::nullopt;
    // Loading has ended without bytes, so the picture is asked for; if it arrives later, the
    // holder's signal leads back here.
    if (!bytes) {
        const auto given = [](const QString& v) {
            return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
        };
        const std::optional<QString> peer = given(request.scope.peerHint),
                                     server = given(request.scope.serverId);
        if (request.kind == u"e")
            requestEmoteOnce(request.hash, peer, server);
        else
            requestAssetOnce(request.hash,
                             request.kind == u"g" ? QStringLiteral("gif") : QStringLiteral("sticker"), peer,
                             server);
        return;
    }
    it->decoding = true;
    // The result may arrive after this object is gone, so the callback holds a guarded pointer
    // instead of a bare `this`.
    QPointer<ChatMediaImages> self(this);
    AnimatedFrameCache::instance().decode(*bytes, request.devicePixels, false,
                                          [self, key](SharedFrames frames) {
                                              if (!self) return;
                                              const auto found = self->_entries.find(key);
                                              if (found == self->_entries.end()) return;
                                              found->decoding = false;
                                              found->frames = frames;
                                              // Starting from zero makes the sum cover just this
                                              // result: frames of 40, 60 and 100 ms give 200. A
                                              // failed decode leaves 0 and null frames, which
                                              // frame() answers with a null image.
                                              found->totalMs = 0;
                                              if (frames)
                                                  for (const GifFrame& f : frames->frames)
                                                      found->totalMs += f.durationMs;
                                              ChatMediaFrames::instance().announceChanged();
                                          });
}

}  // namespace tarvex

#include "moc_chat_media_images.cpp"
