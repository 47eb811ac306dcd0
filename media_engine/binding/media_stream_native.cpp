/*
 * Builds streams with their tracks from engine maps and keeps the track lists on this side. Adding
 * a track changes those lists and, if asked, the engine; disposing only tells the engine and
 * leaves the lists as they are.
 */
#include "binding/media_stream_native.h"

#include "binding/engine_error.h"
#include "binding/web_rtc.h"

namespace tarvex::media {

namespace ev = engine_value;

MediaStreamNative::MediaStreamNative(QString streamId, QString ownerTag)
    : _streamId(std::move(streamId)), _ownerTag(std::move(ownerTag)) {}

MediaStreamPtr MediaStreamNative::fromMap(const QVariantMap& m, bool requireTrackLists) {
    auto stream = std::make_shared<MediaStreamNative>(
        ev::text(m, QStringLiteral("streamId")),
        ev::optText(m, QStringLiteral("ownerTag")).value_or(QStringLiteral("local")));
    const auto readTracks = [&](const QString& key, QList<MediaStreamTrackPtr>& into) {
        // A strict read goes through ev::list for the key, while a lenient one turns an absent
        // list into an empty one.
        const QVariantList list =
            requireTrackLists ? ev::list(m, key) : ev::optList(m, key).value_or(QVariantList{});
        for (const QVariant& t : list)
            into.push_back(MediaStreamTrackNative::fromMap(ev::asMap(t, key), stream->_ownerTag));
    };
    readTracks(QStringLiteral("audioTracks"), stream->_audioTracks);
    readTracks(QStringLiteral("videoTracks"), stream->_videoTracks);
    return stream;
}

QList<MediaStreamTrackPtr> MediaStreamNative::getTracks() const {
    return _audioTracks + _videoTracks;
}

QCoro::Task<void> MediaStreamNative::addTrack(MediaStreamTrackPtr track, bool addToNative) {
    (track->kind() == QLatin1String("audio") ? _audioTracks : _videoTracks).push_back(track);
    // The track is already in the local list here, and a failing engine call below does not take
    // it out again. Passing false suits a track the engine's stream already holds.
    if (!addToNative) co_return;
    const QVariantMap args{{QStringLiteral("streamId"), _streamId}, {QStringLiteral("trackId"), track->id()}};
    co_await WebRTC::invokeMethod(QStringLiteral("mediaStreamAddTrack"), args);
}

QCoro::Task<void> MediaStreamNative::dispose() {
    const QVariantMap args{{QStringLiteral("streamId"), _streamId}};
    co_await WebRTC::invokeMethod(QStringLiteral("streamDispose"), args);
}

}  // namespace tarvex::media
