/*
 * Draws the audio card of a message and runs its playback. The paint and hit-test functions work
 * from an AttachmentView and share one geometry, while AudioMessageBubbles keeps a card of state
 * per file id and copies it into the view through decorate. Once a file is on this device,
 * decorate schedules a probe that fills in the duration and waveform. A tap leads through play and
 * startPlayer to a player whose signals update the card, and changed is emitted so that the views
 * can follow. The app-wide audio and video slots decide which medium may sound: a playing card
 * that loses its slot is stopped.
 */
#include "audio_message_bubble.h"

#include <QDebug>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <cmath>

#include "clip_waveform_painter.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/providers/media/audio_playback_provider.h"
#include "app/media/voice_messages/audio_clip_player.h"
#include "app/media/voice_messages/audio_peaks_service.h"
#include "app/media/voice_messages/audio_probe_service.h"
#include "app/media/voice_messages/audio_transcode_service.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"

namespace tarvex {

namespace {

constexpr double kButton = 36;
// The bar height, as a peak value, that paintAudioCard gives the whole waveform until real peaks
// have been measured.
constexpr double kPlaceholderPeak = 0.12;

// Two bars, each a quarter of `size` wide, lie symmetrically about the centre. At size 14, h is 7,
// so they span -4.9 to -1.4 and 1.4 to 4.9.
void paintVoicePauseGlyph(QPainter& p, const QPointF& centre, double size, const QColor& color) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const double h = size / 2;
    p.drawRoundedRect(QRectF(centre.x() - h * 0.7, centre.y() - h, h * 0.5, 2 * h), 1, 1);
    p.drawRoundedRect(QRectF(centre.x() + h * 0.2, centre.y() - h, h * 0.5, 2 * h), 1, 1);
    p.restore();
}

void paintSpinner(QPainter& p, const QPointF& centre, double size, const QColor& color) {
    p.save();
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // therefore starts at the top and runs clockwise over three quarters of the circle.
    p.drawArc(QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size), 90 * 16, -270 * 16);
    p.restore();
}

// Total and position of the playing row: the player's duration, else the probed one, else 1.
std::pair<qint64, qint64> playingSpan(const AudioCardState& s) {
    const qint64 total = s.durationMs >= 1 ? s.durationMs : s.probedDurationMs.value_or(1);
    // Raising the total to 1 keeps the division in paintAudioCard defined and the clamp's bounds
    // in order. With no player duration, a probed 5000 and a position of 6000, the result is
    // {5000, 5000}.
    return {std::max<qint64>(1, total), std::clamp<qint64>(s.positionMs, 0, std::max<qint64>(1, total))};
}

}  // namespace

// Cuts off the part second and keeps counting minutes past the hour: 65999 ms gives 1:05 and
// 3725000 ms gives 62:05. Negative input reads 0:00.
QString audioClockText(qint64 ms) {
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Rounds to the nearest second before formatting, where audioClockText alone would cut: 1500 ms
// gives 0:02 here and 0:01 there.
QString audioDurationText(qint64 ms) {
    return audioClockText(qint64(std::llround(double(std::max<qint64>(0, ms)) / 1000.0)) * 1000);
}

// The unit is chosen before rounding, so 1536 gives 1.5 KB, while 1048575 still counts as KB and
// reads 1024.0 KB.
QString audioBytesText(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576) return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

// A known duration leads the line whatever follows. A vault phase then wins over the download
// texts, and received bytes replace "Downloading..." from the first byte on. A probed 65000 ms
// with 1536 bytes received of "3.0 MB" gives "1:05  ·  1.5 KB / 3.0 MB".
QString audioIdleStatusText(const AttachmentView& v) {
    QString line;
    if (v.audio && v.audio->probedDurationMs)
        line = audioDurationText(*v.audio->probedDurationMs) + QStringLiteral("  ·  ");
    if (v.vaultPhase) return line + *v.vaultPhase + QStringLiteral("  ") + v.sizeText;
    if (v.downloading && v.receivedBytes >= 1)
        return line + audioBytesText(v.receivedBytes) + QStringLiteral(" / ") + v.sizeText;
    if (v.downloading) return line + QStringLiteral("Downloading... ") + v.sizeText;
    return line + v.sizeText;
}

// Painting and hit testing both call this, so a moved part moves its tap area too. The rows sit at
// fixed offsets from the top, while the button follows the height. In a 280 x 66 box at 0, 0 the
// button covers x 12 to 48 and y 14 to 50, and the rows start at x 58 and are 210 wide.
AudioCardGeometry audioCardGeometry(const QRectF& box) {
    AudioCardGeometry g;
    g.button = QRectF(box.left() + 12, box.top() + (box.height() - kButton) / 2 - 1, kButton, kButton);
    const double left = g.button.right() + 10;
    // A card too narrow for the text column gets width 0 instead of a negative one; audioCardHitAt
    // checks for that before dividing by it.
    const double width = std::max(0.0, box.right() - 12 - left);
    g.name = QRectF(left, box.top() + 7, width, 16);
    g.wave = QRectF(left, box.top() + 25, width, 16);
    g.status = QRectF(left, box.top() + 43, width, 14);
    return g;
}

// The tap areas are larger than what is drawn: 4 around the button, and 5 above and below the
// waveform, which reaches into the name and status rows. On a 280 wide card a tap at x 163 in the
// waveform gives (163 - 58) / 210 = 0.5.
AudioCardHit audioCardHitAt(QPointF point, QSizeF card) {
    const AudioCardGeometry g = audioCardGeometry(QRectF(QPointF(0, 0), card));
    if (g.button.adjusted(-4, -4, 4, 4).contains(point)) return {AudioCardHit::Kind::button, 0};
    if (g.wave.adjusted(0, -5, 0, 5).contains(point) && g.wave.width() > 0)
        return {AudioCardHit::Kind::wave, std::clamp((point.x() - g.wave.left()) / g.wave.width(), 0.0, 1.0)};
    return {};
}

void paintAudioCard(QPainter& p, const AttachmentView& v, const QRectF& box, const TarvexTheme& theme) {
    const AudioCardState state = v.audio.value_or(AudioCardState{});
    const AudioCardGeometry g = audioCardGeometry(box);
    p.setPen(QPen(theme.border, 1));
    p.setBrush(theme.surface);
    // The half-pixel inset keeps the one-pixel border inside the box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), theme.radiusMd, theme.radiusMd);

    const bool playable = v.complete && !v.path.isEmpty();
    const QPointF centre = g.button.center();
    p.setPen(Qt::NoPen);
    // A playing row keeps its playback button even if the view would offer a download.
    if (!state.playing && v.offersDownload()) {
        p.setBrush(theme.accent);
        p.drawEllipse(g.button);
        paintDownloadGlyph(p, centre, 18, theme.onAccent);
    } else {
        p.setBrush(state.playing || playable ? theme.accent : withAlpha(theme.accent, 0.4));
        p.drawEllipse(g.button);
        // Preparing comes first because play sets it while the card is not yet in the playing
        // state; without this order the spinner would give way to the play glyph.
        if (state.preparing)
            paintSpinner(p, centre, 16, theme.onAccent);
        else if (state.playing && state.isPlaying)
            paintVoicePauseGlyph(p, centre, 14, theme.onAccent);
        else
            paintPlayGlyph(p, centre + QPointF(1.5, 0), 14, theme.onAccent);
    }

    const QFont nameFont = TarvexTypography::body().withSize(13).withWeight(500).font();
    p.setFont(nameFont);
    p.setPen(theme.textPrimary);
    p.drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(nameFont).elidedText(v.fileName, Qt::ElideRight, g.name.width()));

    const std::vector<double> peaks =
        state.peaks.empty() ? std::vector<double>(AudioMessageBubbles::kWaveBars, kPlaceholderPeak)
                            : state.peaks;
    // Stays at -1 for a row that is not playing. Otherwise it is the played width in waveform
    // coordinates: 15000 of 60000 ms on a 210 wide waveform gives 52.5.
    double playedX = -1;
    if (state.playing) {
        const auto [total, position] = playingSpan(state);
        playedX = double(position) / double(total) * g.wave.width();
    }
    paintClipBars(p, clipWaveformBars(peaks, g.wave.size(), 0, playedX), theme.accent,
                  withAlpha(theme.textSecondary, 0.35), g.wave.topLeft());

    const QFont statusFont = TarvexTypography::caption().withSize(11).withTabularFigures().font();
    p.setFont(statusFont);
    p.setPen(theme.textSecondary);
    if (state.playing) {
        const auto [total, position] = playingSpan(state);
        Q_UNUSED(total);
        // Nothing divides by this value, so its fallback can be 0. Until a duration is known,
        // playingSpan limits the position to 1 ms, and both clocks read 0:00.
        const qint64 shown = state.durationMs >= 1 ? state.durationMs : state.probedDurationMs.value_or(0);
        p.drawText(g.status, Qt::AlignLeft | Qt::AlignVCenter, audioClockText(position));
        p.drawText(g.status, Qt::AlignRight | Qt::AlignVCenter,
                   audioClockText(shown) + QStringLiteral("  ·  ") + v.sizeText);
    } else {
        p.drawText(
            g.status, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(statusFont).elidedText(audioIdleStatusText(v), Qt::ElideRight, g.status.width()));
    }

    paintTransferBar(p, v, box, theme);
}

// Both slots are watched because a starting video has to silence an audio card just as another
// audio file does.
AudioMessageBubbles::AudioMessageBubbles(AppState& app, QObject* parent) : QObject(parent), _app(app) {
    connect(&_app.currentlyPlayingAudioProvider(), &StateHolder::changed, this, [this] { onSlotsChanged(); });
    connect(&_app.currentlyPlayingVideoProvider(), &StateHolder::changed, this, [this] { onSlotsChanged(); });
}

// Players are detached and stopped before the cards go, so no player signal reaches this object
// while it is being torn down.
AudioMessageBubbles::~AudioMessageBubbles() {
    for (auto& [id, card] : _cards) releasePlayer(*card);
}

// Creates the card on first use, so callers need no null check. Cards live behind unique_ptr, so a
// reference stays valid when other cards are added.
AudioMessageBubbles::Card& AudioMessageBubbles::cardFor(const QString& fileId) {
    auto& card = _cards[fileId];
    if (!card) card = std::make_unique<Card>();
    return *card;
}

// Looks up without creating, which lets decorate run for files that have no card yet and leave the
// map unchanged.
const AudioMessageBubbles::Card* AudioMessageBubbles::card(const QString& fileId) const {
    const auto it = _cards.find(fileId);
    return it == _cards.end() ? nullptr : it->second.get();
}

void AudioMessageBubbles::decorate(AttachmentView& view) {
    const Card* c = card(view.fileId);
    if (view.complete && !view.path.isEmpty() && (!c || !c->probed)) {
        // After the frame being painted: probing starts a process.
        QTimer::singleShot(0, this, [this, id = view.fileId, path = view.path] {
            Card& card = cardFor(id);
            // Several frames may be painted before the first timer fires, each queuing its own
            // call; the first one to run sets the flag and the rest stop here.
            if (card.probed) return;
            // Set before the work starts and left set when the probe fails, so later paints don't
            // start it again.
            card.probed = true;
            startDetached(probe(id, path), "[AudioBubble] ");
        });
    }
    AudioCardState s;
    if (c) {
        s.playing = c->state == AudioPlaybackState::playing;
        s.isPlaying = c->isPlaying;
        s.preparing = c->preparing;
        s.positionMs = c->positionMs;
        s.durationMs = c->durationMs;
        s.probedDurationMs = c->probedDurationMs;
        s.peaks = c->peaks;
    }
    view.audio = std::move(s);
}

// Works in stages, duration first and waveform last, emitting changed after each result so the
// card fills in gradually. The arguments are taken by value because the coroutine outlives the
// caller's strings.
QCoro::Task<void> AudioMessageBubbles::probe(QString fileId, QString path) {
    QPointer<AudioMessageBubbles> self(this);
    auto probing = AudioProbeService::probeDurationMs(path);
    const std::optional<qint64> ms = co_await probing;
    // This object may have been destroyed during the wait, so the pointer is checked before
    // members are touched. A missing duration, by contrast, does not end the probe.
    if (!self) co_return;
    if (ms) {
        cardFor(fileId).probedDurationMs = ms;
        emit changed();
    }
    // Made ready now, so that a tap later finds the playable copy waiting.
    startDetached(AudioTranscodeService::ensurePlayable(path), "[AudioBubble] transcode failed: ");
    auto measuring = AudioPeaksService::peaksOf(path, kWaveBars);
    const std::optional<std::vector<double>> peaks = co_await measuring;
    if (!self || !peaks) co_return;
    cardFor(fileId).peaks = *peaks;
    emit changed();
}

// Without a point, the tap counts as a press of the button. On a playing card the button toggles
// and the waveform seeks; on an idle card the waveform does nothing.
void AudioMessageBubbles::tap(const AttachmentView& view, std::optional<QPointF> at,
                              const std::function<void()>& download) {
    const AudioCardHit hit = at ? audioCardHitAt(*at, view.box) : AudioCardHit{AudioCardHit::Kind::button, 0};
    if (hit.kind == AudioCardHit::Kind::none) return;
    Card& c = cardFor(view.fileId);
    if (c.state == AudioPlaybackState::playing) {
        if (hit.kind == AudioCardHit::Kind::button) {
            togglePlayPause(view.fileId);
        } else if (c.player) {
            const qint64 total = c.durationMs >= 1 ? c.durationMs : c.probedDurationMs.value_or(1);
            // Half way along a 60000 ms clip this seeks to 30000. With no known duration the total
            // is 1 ms, so the target is at or next to the start.
            seek(view.fileId, qint64(hit.fraction * double(std::max<qint64>(1, total))));
        }
        return;
    }
    if (hit.kind != AudioCardHit::Kind::button) return;
    if (view.offersDownload()) {
        if (download) download();
        return;
    }
    if (view.complete && !view.path.isEmpty()) startDetached(play(view.fileId, view.path), "[AudioBubble] ");
}

QCoro::Task<void> AudioMessageBubbles::play(QString fileId, QString path) {
    Card& c = cardFor(fileId);
    // A second tap during preparation ends here, so the same card is not prepared twice at once.
    if (c.preparing || !QFileInfo::exists(path)) co_return;
    // Comes before the slow preparation: startPlayer later compares the slots with this id and
    // gives way if another medium has started meanwhile.
    startAudioPlayback(_app.currentlyPlayingAudioProvider(), _app.currentlyPlayingVideoProvider(),
                       fileId.toStdString());
    c.preparing = true;
    emit changed();
    QPointer<AudioMessageBubbles> self(this);
    std::optional<QString> playable;
    try {
        auto preparing = AudioTranscodeService::ensurePlayable(path);
        playable = co_await preparing;
    } catch (const std::exception& e) {
        qDebug().noquote() << "[AudioBubble] transcode failed for " + path + ": " +
                                  QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // Reached after an exception as well, since it is caught above, so the spinner cannot stay on
    // after a failed preparation.
    cardFor(fileId).preparing = false;
    emit changed();
    if (!playable) {
        qDebug().noquote() << "[AudioBubble] transcode failed for " + path;
        co_return;
    }
    auto starting = startPlayer(fileId, *playable);
    co_await starting;
}

QCoro::Task<void> AudioMessageBubbles::startPlayer(QString fileId, QString path) {
    Card& c = cardFor(fileId);
    // A player that ran to its end is still held by the card, so it is released before a new one
    // takes its place.
    releasePlayer(c);
    const std::optional<std::string> device = _app.audioOutputDeviceProvider().valueOr(std::nullopt);
    c.player = std::make_unique<AudioClipPlayer>(device ? std::optional(QString::fromStdString(*device))
                                                        : std::nullopt);
    AudioClipPlayer* player = c.player.get();
    // The handlers capture the file id and look the card up on each signal. They end with
    // releasePlayer, which disconnects the player from this object.
    connect(player, &AudioClipPlayer::positionChanged, this, [this, fileId](qint64 ms) {
        cardFor(fileId).positionMs = ms;
        emit changed();
    });
    connect(player, &AudioClipPlayer::durationChanged, this, [this, fileId](qint64 ms) {
        cardFor(fileId).durationMs = ms;
        emit changed();
    });
    connect(player, &AudioClipPlayer::completed, this, [this, fileId] {
        // The player stays until the next start or until the card goes.
        Card& card = cardFor(fileId);
        // With the state back at idle, the next button tap goes through play and builds a new
        // player instead of toggling this one.
        card.state = AudioPlaybackState::idle;
        card.isPlaying = false;
        card.positionMs = 0;
        emit changed();
    });
    connect(player, &AudioClipPlayer::failed, this, [this, fileId](const QString& reason) {
        qDebug().noquote() << "[AudioBubble] play failed: " + reason;
        stopCard(fileId, cardFor(fileId));
    });
    QPointer<AudioMessageBubbles> self(this);
    QPointer<AudioClipPlayer> guard(player);
    try {
        auto playing = player->play(path);
        co_await playing;
    } catch (const std::exception& e) {
        qDebug().noquote() << "[AudioBubble] play failed: " + QString::fromUtf8(e.what());
        if (!self) co_return;
        Card& card = cardFor(fileId);
        // Another start may have replaced the player during the wait. Only the player that failed
        // is released, not its successor.
        if (guard && card.player.get() == guard.data()) releasePlayer(card);
        emit changed();
        co_return;
    }
    if (!self || !guard) co_return;
    Card& card = cardFor(fileId);
    // Another medium started while this one was starting: it keeps the slot.
    if (_app.currentlyPlayingAudioProvider().state() != std::optional(fileId.toStdString()) ||
        _app.currentlyPlayingVideoProvider().state()) {
        stopCard(fileId, card);
        co_return;
    }
    // Set after the slot check, so a start that lost its slot does not show as playing.
    card.state = AudioPlaybackState::playing;
    card.isPlaying = true;
    emit changed();
}

// Clears the card's pointer first, then disconnects before stopping, so signals sent by the stop
// cannot change the card or call back into it.
void AudioMessageBubbles::releasePlayer(Card& card) {
    if (!card.player) return;
    AudioClipPlayer* player = card.player.release();
    player->disconnect(this);
    player->stop();
    // It may be what is calling.
    player->deleteLater();
}

// Resets state and position but keeps both durations and the peaks, so the idle card still shows
// its length and waveform.
void AudioMessageBubbles::stopCard(const QString&, Card& card) {
    releasePlayer(card);
    card.state = AudioPlaybackState::idle;
    card.isPlaying = false;
    card.positionMs = 0;
    emit changed();
}

void AudioMessageBubbles::onSlotsChanged() {
    const auto& audio = _app.currentlyPlayingAudioProvider().state();
    const bool video = _app.currentlyPlayingVideoProvider().state().has_value();
    for (auto& [id, card] : _cards) {
        // Cards still starting are passed over; startPlayer makes the same slot check for them
        // once its player runs.
        if (card->state != AudioPlaybackState::playing) continue;
        // Any video stops the card, as does an audio slot that is empty or holds another id.
        // stopCard adds and removes no cards, so the loop can go on.
        if (video || audio != std::optional(id.toStdString())) stopCard(id, *card);
    }
}

void AudioMessageBubbles::togglePlayPause(const QString& fileId) {
    Card& c = cardFor(fileId);
    if (!c.player) return;
    // Pausing leaves the state at playing, so the row keeps its position and can still be sought.
    // Resuming takes the audio slot again before sound starts.
    if (c.isPlaying) {
        c.player->pause();
        c.isPlaying = false;
    } else {
        startAudioPlayback(_app.currentlyPlayingAudioProvider(), _app.currentlyPlayingVideoProvider(),
                           fileId.toStdString());
        c.player->resume();
        c.isPlaying = true;
    }
    emit changed();
}

// The card's position is not written here; it follows when the player reports positionChanged.
void AudioMessageBubbles::seek(const QString& fileId, qint64 positionMs) {
    Card& c = cardFor(fileId);
    if (c.player) c.player->seek(positionMs);
}

void AudioMessageBubbles::setVisibleFraction(const QString& fileId, double fraction) {
    const auto it = _cards.find(fileId);
    if (it == _cards.end()) return;
    Card& c = *it->second;
    const bool was = c.visible;
    c.visible = fraction >= 0.5;
    // Acts on the step from visible to hidden, not on every report below one half, so audio
    // resumed while hidden is not paused again by the next report. Scrolling back does not resume
    // it. A fraction of exactly 0.5 counts as visible.
    if (was && !c.visible && c.isPlaying && c.player) {
        c.player->pause();
        c.isPlaying = false;
        emit changed();
    }
}

}  // namespace tarvex

#include "moc_audio_message_bubble.cpp"
