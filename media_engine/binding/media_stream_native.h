#pragma once
// One engine stream: its id, the owner tag sent when a renderer is bound to it, and its tracks.

#include "binding/media_stream_track_native.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace tarvex::media {

class MediaStreamNative;
using MediaStreamPtr = std::shared_ptr<MediaStreamNative>;

class MediaStreamNative {
  public:
    MediaStreamNative(QString streamId, QString ownerTag);

    // Reads {"streamId", "ownerTag", "audioTracks", "videoTracks"}; the tracks take the owner tag as
    // their connection. Without "ownerTag" the stream is a local capture ("local"). Missing track
    // lists read as empty unless `requireTrackLists`.
    static MediaStreamPtr fromMap(const QVariantMap& map, bool requireTrackLists = false);

    const QString& streamId() const { return _streamId; }
    const QString& ownerTag() const { return _ownerTag; }
    const QList<MediaStreamTrackPtr>& audioTracks() const { return _audioTracks; }
    const QList<MediaStreamTrackPtr>& videoTracks() const { return _videoTracks; }
    QList<MediaStreamTrackPtr>& audioTracks() { return _audioTracks; }
    QList<MediaStreamTrackPtr>& videoTracks() { return _videoTracks; }

    // The audio tracks, then the video tracks.
    QList<MediaStreamTrackPtr> getTracks() const;

    // Appended locally first (audio list for "audio", else video), then added in the engine.
    QCoro::Task<void> addTrack(MediaStreamTrackPtr track, bool addToNative = true);

    QCoro::Task<void> dispose();

  private:
    QString _streamId;
    QString _ownerTag;
    QList<MediaStreamTrackPtr> _audioTracks;
    QList<MediaStreamTrackPtr> _videoTracks;
};

}  // namespace tarvex::media
