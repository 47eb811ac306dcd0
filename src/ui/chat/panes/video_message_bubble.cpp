/*
 * Runs at most one video at a time for its cards, moving from thumbnail through preparing to
 * playing, with dispose() as the way back from any point. tap() starts a local file directly or
 * first fetches it from the vault; both routes end in start(). The shared video slot is claimed on
 * starting and watched afterwards, so a claim by another video disposes of this one. decorate()
 * copies the current state into a view and changed() says it should be copied again. Answers that
 * arrive after a dispose() are recognised by _generation and dropped.
 */
#include "video_message_bubble.h"

#include <QAudioOutput>
#include <QDebug>
#include <QImage>
#include <QMediaPlayer>
#include <QUrl>
#include <QVariantAnimation>
#include <QVideoFrame>
#include <QVideoSink>

#include <QPointer>

#include "bridge/api/crdt.h"
#include "bridge/api/share.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/providers/media/audio_playback_provider.h"
#include "app/reduce_motion_controller.h"

namespace tarvex {

VideoMessageBubbles::VideoMessageBubbles(AppState& app, OpenFullscreen openFullscreen, QObject* parent)
    : QObject(parent), _app(app), _openFullscreen(std::move(openFullscreen)) {
    _hideTimer.setSingleShot(true);
    _hideTimer.setInterval(kHideMs);
    connect(&_hideTimer, &QTimer::timeout, this, [this] {
        // Set before the fade begins, so showControls() can turn the fade round while it is still
        // running.
        _controlsVisible = false;
        fadeTo(0);
    });
    _fade = new QVariantAnimation(this);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _opacity = value.toDouble();
        emit changed();
    });
    connect(&_app.currentlyPlayingVideoProvider(), &StateHolder::changed, this, [this] { onSlotsChanged(); });
    connect(&_app.currentlyPlayingAudioProvider(), &StateHolder::changed, this, [this] {
        // The state stays playing while the video is paused, so audio started elsewhere disposes
        // of a paused video too. A card still preparing is left alone.
        if (_app.currentlyPlayingAudioProvider().state() && _state == VideoPlaybackState::playing) dispose();
    });
    _vaultTimer.setSingleShot(true);
    _vaultTimer.setInterval(kVaultFetchTimeoutMs);
    connect(&_vaultTimer, &QTimer::timeout, this, [this] {
        if (_fetchingContentId.isEmpty()) return;
        qDebug().noquote() << "[VideoBubble] vault download of " + _fetchingContentId + " timed out";
        dispose();
    });
    // A waited-for vault fetch ends in the transfers; its phase shows meanwhile.
    connect(&_app.fileTransferProvider(), &StateHolder::changed, this, [this] {
        if (_fetchingContentId.isEmpty()) return;
        // The timer runs only after the vault call has returned without a path. Before that,
        // fetchAndStart() handles the outcome itself, and checking here as well could start the
        // card twice.
        if (_vaultTimer.isActive()) checkVaultFetch();
        emit changed();
    });
}

VideoMessageBubbles::~VideoMessageBubbles() {
    if (_player) _player->stop();
}

std::optional<QString> VideoMessageBubbles::activeFileId() const {
    // A card that is still preparing already counts as active.
    if (_state == VideoPlaybackState::thumbnail) return std::nullopt;
    return _fileId;
}

void VideoMessageBubbles::decorate(AttachmentView& view) const {
    if (view.kind != AttachmentKind::video) return;
    // A card that is not the active one gets a seed chip; the active one gets playback state and
    // no chip from here.
    if (_state == VideoPlaybackState::thumbnail || view.fileId != _fileId) {
        view.seedChip = seedChipFor(view);
        return;
    }
    VideoCardState s;
    if (!view.vaultContentId.isEmpty()) {
        const FileTransferState* fetch = _app.fileTransferProvider().vaultEntryFor(view.vaultContentId);
        s.caption = fetch && fetch->vaultPhase && !fetch->vaultPhase->isEmpty()
                        ? *fetch->vaultPhase
                        : QStringLiteral("Preparing video...");
    }
    s.preparing = _state == VideoPlaybackState::preparing;
    // Asked of the player, because _state does not tell playing from paused.
    s.isPlaying = _player && _player->playbackState() == QMediaPlayer::PlayingState;
    s.positionMs = _player ? _player->position() : 0;
    s.durationMs = _player ? _player->duration() : 0;
    s.controlsOpacity = _opacity;
    s.frame = _frame;
    view.video = s;
}

void VideoMessageBubbles::tap(const AttachmentView& view, std::optional<QPointF> at) {
    if (!view.playsVideo()) return;
    if (_state == VideoPlaybackState::thumbnail || view.fileId != _fileId) {
        if (view.vaultContentId.isEmpty()) {
            start(view.fileId, view.path);
        } else {
            // Comes before the fields are filled, since it clears the content id and the state. It
            // also raises _generation, which fetchAndStart() then reads as its own.
            dispose();
            _fileId = view.fileId;
            _path.clear();
            _fetchingContentId = view.vaultContentId;
            _state = VideoPlaybackState::preparing;
            // onSlotsChanged() compares the slot with _fileId, so _fileId has to be set before
            // this write or the card would dispose of itself.
            startVideoPlayback(_app.currentlyPlayingVideoProvider(), view.fileId.toStdString());
            emit changed();
            startDetached(fetchAndStart(view.fileId, view.vaultContentId));
        }
        // A pointer tap leaves the pointer over the card: its strip stays until the pointer goes.
        _hovering = at.has_value();
        return;
    }
    if (_state == VideoPlaybackState::preparing) return;
    // The controls count as visible only above half opacity, so a tap at 0.3 during a fade is
    // judged as if they were hidden.
    const VideoCardHit hit = at ? videoCardHitAt(*at, view.box, _opacity > 0.5) : VideoCardHit{};
    switch (hit.kind) {
        case VideoCardHit::Kind::fullscreen: {
            const QString path = _path;
            dispose();
            if (_openFullscreen && !path.isEmpty()) _openFullscreen(path);
            return;
        }
        case VideoCardHit::Kind::seek:
            // A seek needs the duration: fraction 0.25 of 80000 ms goes to 20000. While the
            // duration is unknown, the fraction waits in _pendingSeek for durationChanged.
            if (_player && _player->duration() > 0)
                _player->setPosition(qint64(hit.fraction * double(_player->duration())));
            else if (_player)
                _pendingSeek = hit.fraction;
            showControls();
            return;
        case VideoCardHit::Kind::toggle:
        case VideoCardHit::Kind::playPause:
            togglePlay();
            return;
    }
}

void VideoMessageBubbles::start(const QString& fileId, const QString& path) {
    // Ends whatever was active, including the vault wait that may have led here, before the new
    // card's fields are set.
    dispose();
    _fileId = fileId;
    _path = path;
    _state = VideoPlaybackState::preparing;
    // Written after the card is ours, so our own write does not stop it.
    startVideoPlayback(_app.currentlyPlayingVideoProvider(), fileId.toStdString());
    _player = std::make_unique<QMediaPlayer>();
    // The output and the sink are children of the player and are deleted with it, so these raw
    // pointers are valid only as long as the player is.
    _output = new QAudioOutput(_player.get());
    _player->setAudioOutput(_output);
    _sink = new QVideoSink(_player.get());
    _player->setVideoSink(_sink);
    _player->setLoops(1);
    connect(_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        // An invalid frame is skipped, so the last good picture stays on the card.
        if (!frame.isValid()) return;
        // Each frame becomes a new shared image, so a view still holding the previous one is not
        // changed under it.
        _frame = std::make_shared<const QImage>(frame.toImage());
        emit changed();
    });
    connect(_player.get(), &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& error) {
                qDebug().noquote() << "[VideoBubble] failed to initialize player: " + error;
                dispose();
            });
    connect(_player.get(), &QMediaPlayer::playbackStateChanged, this, [this] {
        // Also runs on pause and at the end, where scheduleHide() starts no timer and the controls
        // therefore stay up.
        showControls();
        emit changed();
    });
    // The card plays once the file is loaded, not at its first picture, which comes while it is still
    // loading: a pause then would leave the player standing at the start after it resumes.
    connect(_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia) {
            qDebug().noquote() << "[VideoBubble] failed to initialize player: the file cannot be played";
            dispose();
            return;
        }
        // Either status may come first and both may come; the state check lets only the first one
        // through.
        if (_state == VideoPlaybackState::preparing &&
            (status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::LoadedMedia)) {
            _state = VideoPlaybackState::playing;
            showControls();
            emit changed();
        }
    });
    connect(_player.get(), &QMediaPlayer::positionChanged, this, [this] { emit changed(); });
    connect(_player.get(), &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        // The exchange empties _pendingSeek, so a later duration change does not jump back to the
        // same place.
        if (_pendingSeek && duration > 0)
            _player->setPosition(qint64(*std::exchange(_pendingSeek, {}) * double(duration)));
        emit changed();
    });
    // The source is set after the handlers are connected, so no status or error from loading is
    // missed.
    _player->setSource(QUrl::fromLocalFile(path));
    _player->play();
    emit changed();
}

// Ends in one of three ways: a path comes back and the card starts, an empty path means waiting
// for the transfers under _vaultTimer, or a failure disposes of the card. The arguments are taken
// by value because they are used after the wait.
QCoro::Task<void> VideoMessageBubbles::fetchAndStart(QString fileId, QString contentId) {
    QPointer<VideoMessageBubbles> self(this);
    // Tells this fetch from later ones: if it began at 5 and another card was tapped meanwhile,
    // dispose() has made it 6 and the answer is ignored.
    const int generation = _generation;
    const auto server = _app.selectedServerProvider().state();
    if (!server || server->isEmpty()) {
        dispose();
        co_return;
    }
    _app.fileTransferProvider().onVaultDownloadStarted(contentId);
    QString path;
    try {
        auto fetching = api::vaultDownloadFile(server->toStdString(), contentId.toStdString());
        path = QString::fromStdString(co_await fetching);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[VideoBubble] vault_download_file failed: " + QString::fromUtf8(e.what());
        if (self && self->_generation == generation) self->dispose();
        co_return;
    }
    if (!self || self->_generation != generation) co_return;
    if (!path.isEmpty()) {
        // Here already: the fetch is over (the core's event says so too).
        _app.fileTransferProvider().onVaultDownloadComplete(contentId, path);
        // _vaultTimer is not running at this point, so the transfer change reported just above
        // does not start the card as well.
        start(fileId, path);
        co_return;
    }
    // Being rebuilt from the members: the transfers say when it is here.
    _vaultTimer.start();
    // Checked at once, because the transfer may already have ended and would then report no
    // further change.
    checkVaultFetch();
}

void VideoMessageBubbles::checkVaultFetch() {
    const FileTransferState* fetch = _app.fileTransferProvider().vaultEntryFor(_fetchingContentId);
    if (!fetch) return;
    if (fetch->isComplete && fetch->diskPath && !fetch->diskPath->isEmpty()) {
        // Both are copied because start() takes references, and it resets and rewrites this
        // object's fields while using them.
        const QString fileId = _fileId;
        const QString path = *fetch->diskPath;
        start(fileId, path);
    } else if (fetch->error && !fetch->isDownloading) {
        qDebug().noquote() << "[VideoBubble] vault_download_file failed: " + *fetch->error;
        dispose();
    }
}

// Works from path to root hash to share item. The hash comes from the view, or else from the share
// item with the same disk path; without a hash there is no chip.
std::optional<SeedChipState> VideoMessageBubbles::seedChipFor(const AttachmentView& view) const {
    if (!view.playsVideo()) return std::nullopt;
    QString path = view.path;
    if (!view.vaultContentId.isEmpty()) {
        const FileTransferState* fetch = _app.fileTransferProvider().vaultEntryFor(view.vaultContentId);
        // A vault file has a usable path only when its transfer is complete; until then only a
        // hash in the view can give a chip.
        path = fetch && fetch->isComplete && fetch->diskPath ? *fetch->diskPath : QString();
    }
    const auto& items = _app.shareTabProvider().state().items;
    QString root = view.shareRootHash;
    if (root.isEmpty() && !path.isEmpty()) {
        const auto at = std::find_if(items.begin(), items.end(),
                                     [&](const ShareItemState& s) { return s.diskPath == path; });
        if (at != items.end()) root = at->rootHash;
    }
    if (root.isEmpty()) return std::nullopt;
    const auto item =
        std::find_if(items.begin(), items.end(), [&](const ShareItemState& s) { return s.rootHash == root; });
    const bool known = item != items.end();
    // Files in the vault cache are recognised by this part of their path. They may have a chip
    // without a share item; other files need a completed one.
    const bool cached = path.contains(QLatin1String("vault_cache"));
    // A share downloaded here is kept and seeds by itself: the chip pauses and resumes it.
    if (!cached && (!known || item->status != QLatin1String("completed"))) return std::nullopt;
    SeedChipState chip;
    chip.rootHash = root;
    chip.seeding = known && item->seeding;
    // Kept means kept through this object, or known at a path outside the vault cache. For an item
    // still in the cache and not in _kept, a tap first keeps and seeds it; later taps switch
    // seeding off and on.
    chip.kept = _kept.contains(root) ||
                (known && item->diskPath && !item->diskPath->contains(QLatin1String("vault_cache")));
    chip.busy = _seedBusy.contains(root);
    return chip;
}

void VideoMessageBubbles::tapSeedChip(const SeedChipState& chip) {
    // One change at a time for each root hash; further taps are ignored until toggleSeed() clears
    // the mark.
    if (_seedBusy.contains(chip.rootHash)) return;
    _seedBusy.insert(chip.rootHash);
    emit changed();
    startDetached(toggleSeed(chip));
}

QCoro::Task<void> VideoMessageBubbles::toggleSeed(SeedChipState chip) {
    QPointer<VideoMessageBubbles> self(this);
    try {
        if (chip.kept) {
            auto switching = api::shareSetSeeding(chip.rootHash.toStdString(), !chip.seeding);
            co_await switching;
        } else {
            auto keeping = api::shareKeepAndSeed(chip.rootHash.toStdString());
            co_await keeping;
            // Remembered here so that the next tap switches seeding even if the share list still
            // gives the cache path.
            if (self) self->_kept.insert(chip.rootHash);
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "[VideoBubble] Keep & Seed toggle failed: " + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // Reached after a failure too, so the chip can be tapped again.
    self->_seedBusy.remove(chip.rootHash);
    emit self->changed();
}

// May be called in any state and more than once; changed() is emitted only if a card was active,
// and last, so that listeners find the thumbnail state.
void VideoMessageBubbles::dispose() {
    _hideTimer.stop();
    _vaultTimer.stop();
    _fetchingContentId.clear();
    // Makes fetches still under way stale, so their answers cannot start a player later.
    ++_generation;
    _fade->stop();
    _pendingSeek.reset();
    if (_player) {
        // Disconnected before stop(), whose signals would otherwise run the handlers in the middle
        // of this reset.
        _player->disconnect(this);
        _sink->disconnect(this);
        _player->stop();
        // Not deleted inside one of its own signals.
        _player.release()->deleteLater();
        _sink = nullptr;
        _output = nullptr;
    }
    const bool wasActive = _state != VideoPlaybackState::thumbnail;
    _state = VideoPlaybackState::thumbnail;
    _frame.reset();
    _controlsVisible = true;
    // tap() sets this again after starting a card, because starting passes through here.
    _hovering = false;
    _opacity = 1;
    if (wasActive) emit changed();
}

void VideoMessageBubbles::togglePlay() {
    if (!_player) return;
    if (_player->playbackState() == QMediaPlayer::PlayingState) {
        _player->pause();
    } else {
        // Claims the slot again on resuming. It names this same file, so onSlotsChanged() lets the
        // card go on.
        startVideoPlayback(_app.currentlyPlayingVideoProvider(), _fileId.toStdString());
        _player->play();
    }
    showControls();
}

void VideoMessageBubbles::setHovering(const QString& fileId, bool hovering) {
    if (_state != VideoPlaybackState::playing) return;
    // The pointer being over another card means it is not over this one.
    if (fileId != _fileId) hovering = false;
    // Without a hover to end there is nothing to do, and going on would bring the controls back
    // for no reason.
    if (!hovering && !_hovering) return;
    _hovering = hovering;
    showControls();
}

void VideoMessageBubbles::setVisibleFraction(const QString& fileId, double fraction) {
    if (fileId != _fileId || _state != VideoPlaybackState::playing) return;
    const bool visible = fraction >= 0.5;
    // Only the step from at least half visible to less pauses: 0.6 to 0.4 does, 0.4 to 0.3 does
    // not, so a video resumed while partly hidden keeps playing. Scrolling back does not resume
    // it.
    if (_visible && !visible && _player) _player->pause();
    _visible = visible;
}

void VideoMessageBubbles::showControls() {
    if (!_controlsVisible) {
        _controlsVisible = true;
        fadeTo(1);
    }
    // Runs even when the controls are already up, which restarts the full delay.
    scheduleHide();
}

void VideoMessageBubbles::scheduleHide() {
    _hideTimer.stop();
    // The controls stay up while the pointer is on the card or the video is not playing;
    // setHovering() and the playback signal lead back here when that changes.
    if (!_hovering && _player && _player->playbackState() == QMediaPlayer::PlayingState) _hideTimer.start();
}

void VideoMessageBubbles::fadeTo(double opacity) {
    _fade->stop();
    const int ms = ReduceMotionController::instance().isReduced() ? 0 : kFadeMs;
    if (ms == 0) {
        _opacity = opacity;
        emit changed();
        return;
    }
    // Starts from the current opacity, so a fade turned round at 0.4 goes on from there without a
    // jump.
    _fade->setStartValue(_opacity);
    _fade->setEndValue(opacity);
    _fade->setDuration(ms);
    _fade->start();
}

void VideoMessageBubbles::onSlotsChanged() {
    if (_state == VideoPlaybackState::thumbnail) return;
    // An empty slot differs from this file as well, so clearing the slot also ends the card.
    if (_app.currentlyPlayingVideoProvider().state() != std::optional(_fileId.toStdString())) dispose();
}

}  // namespace tarvex

#include "moc_video_message_bubble.cpp"
