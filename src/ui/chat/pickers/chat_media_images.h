#pragma once
// The pictures message bodies draw for emotes, stickers and GIFs: bytes from the shared byte
// cache, decoded off the UI thread under the decoder's limits at the size shown, animated frames
// chosen by a clock that runs while an animated picture is on screen. A missing picture is asked
// from the message's sender once.

#include <QHash>
#include <QObject>
#include <memory>

#include "app/providers/media/emote_provider.h"
#include "frame_clock.h"
#include "ui/chat/chat_media_frames.h"
#include "ui/components/animated_frame_cache.h"

namespace tarvex {

class ChatMediaImages : public QObject {
    Q_OBJECT
  public:
    explicit ChatMediaImages(EmoteLibrary& library, QObject* parent = nullptr);

    // Installs one provider for the process over `library` (later calls do nothing).
    static void install(EmoteLibrary& library);

    QImage frame(const ChatMediaRequest& request);
    bool isAnimating() const { return _clock.isRunning(); }

  private:
    struct Entry {
        std::shared_ptr<EmoteBytesNotifier> bytes;
        SharedFrames frames;
        qint64 totalMs = 0;
        bool decoding = false;
    };
    void onBytes(const QString& key, const ChatMediaRequest& request);

    EmoteLibrary& _library;
    QHash<QString, Entry> _entries;
    FrameClock _clock;
};

}  // namespace tarvex
