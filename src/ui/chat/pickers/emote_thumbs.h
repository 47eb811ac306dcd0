#pragma once
// Small still pictures of emotes for the picker grids, by hash: read from the shared byte cache,
// decoded off the UI thread under the decoder's limits, and asked from peers once when missing;
// catalogue pictures by address through the thumbnail cache.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "core/providers/media/emote_provider.h"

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
    QHash<QString, QImage> _urlImages;  // a null image while loading or failed
};

}  // namespace tarvex
