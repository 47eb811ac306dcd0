#pragma once
// Small still pictures of emotes for the picker grids, by hash: read from the shared byte cache,
// decoded off the UI thread under the decoder's limits, and asked from peers once when missing;
// catalogue pictures by address through the thumbnail cache, still or animated. A clock runs
// while an animated picture is drawn and asks for repaints (`updated`) until none is.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "app/providers/media/emote_provider.h"
#include "frame_clock.h"
#include "ui/components/animated_frame_cache.h"

namespace tarvex {

class EmoteThumbs : public QObject {
    Q_OBJECT
  public:
    // `side` in device pixels; a missing medium is asked for with `serverId` as its scope.
    EmoteThumbs(EmoteLibrary& library, int side, std::optional<QString> serverId, QObject* parent = nullptr);

    // The picture, or a null image while it is missing or cannot be decoded; starts reading it.
    QImage image(const QString& hash);
    // A catalogue picture by its address, through the shared thumbnail cache.
    QImage imageForUrl(const QString& url);
    // The frame to show now of the animated picture at `url`, null while it loads or when it
    // cannot be had (it is not asked for again). At most `kMaxAnimated` are kept decoded; the one
    // drawn longest ago makes room.
    static constexpr int kMaxAnimated = 24;
    QImage animatedFrameForUrl(const QString& url);
    bool isAnimating() const { return _clock.isRunning(); }

  signals:
    void updated();

  private:
    struct Entry {
        std::shared_ptr<EmoteBytesNotifier> bytes;
        QImage image;
    };
    void onBytes(const QString& hash);

    EmoteLibrary& _library;
    int _side;
    std::optional<QString> _serverId;
    QHash<QString, Entry> _entries;
    struct Animated {
        SharedFrames frames;
        qint64 totalMs = 0;
        qint64 drawnAt = 0;
    };
    QHash<QString, QImage> _urlImages;  // a null image while loading or failed
    QHash<QString, Animated> _animated;
    FrameClock _clock;
};

}  // namespace tarvex
