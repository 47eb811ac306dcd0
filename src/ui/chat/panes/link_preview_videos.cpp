/*
 * Plays one link preview video at a time and reports changes to its listeners through changed(). A
 * tap on the active card toggles pause, while a tap on another card goes through start(), which
 * ends the old player before it makes a new one. Valid frames from the sink move the state from
 * preparing to playing, and the two error signals meet in failed(). Teardown during use goes
 * through stop(), which leaves _key as it was, so _state alone tells whether that card is still
 * active.
 */
#include "ui/chat/panes/link_preview_videos.h"

#include <QAudioOutput>
#include <QDesktopServices>
#include <QImage>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include "app/providers/app_state.h"
#include "app/providers/media/audio_playback_provider.h"
#include "tarvex/log_area.h"
#include "ui/chat/text/link_card_rules.h"

namespace tarvex {

LinkPreviewVideos::LinkPreviewVideos(AppState& app, QObject* parent) : QObject(parent), _app(app) {
    openPage = [](const QString& url) {
        if (opensInBrowser(url)) QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
    };
    // Runs for our own write to the slot too; a slot that holds another key, or none, ends the
    // playback.
    connect(&_app.currentlyPlayingVideoProvider(), &StateHolder::changed, this, [this] {
        if (_state != PreviewVideoState::poster &&
            _app.currentlyPlayingVideoProvider().state() != std::optional(_key.toStdString()))
            stop();
    });
    // An audio item in the slot ends the video, but the slot becoming empty does not.
    connect(&_app.currentlyPlayingAudioProvider(), &StateHolder::changed, this, [this] {
        if (_state != PreviewVideoState::poster && _app.currentlyPlayingAudioProvider().state()) stop();
    });
}

LinkPreviewVideos::~LinkPreviewVideos() {
    if (_player) _player->stop();
}

QString LinkPreviewVideos::playKey(const QString& messageId, const wire::LinkPreviewRef& preview) {
    return QStringLiteral("lp:") + (messageId.isEmpty() ? QString::fromStdString(preview.url) : messageId);
}

PreviewVideoState LinkPreviewVideos::stateOf(const QString& key) const {
    return key == _key ? _state : PreviewVideoState::poster;
}

// A paused card still counts as playing, because tap() pauses the player and leaves _state alone,
// so its last picture stays.
std::shared_ptr<const QImage> LinkPreviewVideos::frameOf(const QString& key) const {
    return key == _key && _state == PreviewVideoState::playing ? _frame : nullptr;
}

void LinkPreviewVideos::tap(const QString& key, const wire::LinkPreviewRef& preview) {
    if (key == _key && _player && _state != PreviewVideoState::poster) {
        if (_player->playbackState() == QMediaPlayer::PlayingState)
            _player->pause();
        else
            _player->play();
        emit changed();
        return;
    }
    start(key, preview);
}

void LinkPreviewVideos::start(const QString& key, const wire::LinkPreviewRef& preview) {
    // Both refusals come before stop(), so a preview that cannot play leaves the running card
    // untouched.
    if (!isDirectPlayableVideo(preview.videoUrl)) return;
    const QUrl source(QString::fromStdString(*preview.videoUrl), QUrl::StrictMode);
    if (!source.isValid()) return;
    stop();
    _key = key;
    _pageUrl = QString::fromStdString(preview.url);
    _state = PreviewVideoState::preparing;
    // Written after the card is ours, so our own write does not stop it.
    startVideoPlayback(_app.currentlyPlayingVideoProvider(), key.toStdString());
    _player = std::make_unique<QMediaPlayer>();
    // The player owns the output and the sink, so deleting it deletes them and stop() just clears
    // the pointers.
    _output = new QAudioOutput(_player.get());
    _player->setAudioOutput(_output);
    _sink = new QVideoSink(_player.get());
    _player->setVideoSink(_sink);
    connect(_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        if (!frame.isValid()) return;
        // A new image for each frame keeps a picture handed out by frameOf() intact while later
        // ones arrive.
        _frame = std::make_shared<const QImage>(frame.toImage());
        if (_state == PreviewVideoState::preparing) _state = PreviewVideoState::playing;
        emit changed();
    });
    connect(_player.get(), &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& error) { failed(error); });
    // A bad source can raise this as well as errorOccurred; the first to reach failed()
    // disconnects the other through stop().
    connect(_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia) failed(QStringLiteral("the video cannot be played"));
    });
    _player->setSource(source);
    _player->play();
    emit changed();
}

void LinkPreviewVideos::failed(const QString& why) {
    logs::app.warning() << "Link preview video failed: " + why;
    // Copied first, since a listener to the changed() that stop() emits may start another card and
    // replace _pageUrl.
    const QString page = _pageUrl;
    stop();
    if (openPage) openPage(page);
}

void LinkPreviewVideos::stop() {
    if (_player) {
        // Disconnected before the player stops, so its last signals cannot alter the state being
        // reset.
        _player->disconnect(this);
        _sink->disconnect(this);
        _player->stop();
        // Not deleted inside one of its own signals.
        _player.release()->deleteLater();
        _sink = nullptr;
        _output = nullptr;
    }
    const bool wasActive = _state != PreviewVideoState::poster;
    _state = PreviewVideoState::poster;
    _frame.reset();
    if (wasActive) emit changed();
}

}  // namespace tarvex

#include "moc_link_preview_videos.cpp"
