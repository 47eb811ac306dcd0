#pragma once
// The card of an audio attachment (voice messages above all) in a conversation list: a round
// button (download, play, pause, or a spinner while the file is made playable), the file name,
// the clip's waveform (which doubles as the seek bar while playing, the played part in the
// accent colour) and a status line with the duration and size, or the position and duration.
// The list paints it from `AttachmentView::audio`; `AudioMessageBubbles`, one per pane, holds
// each card's playback state by file id, probes the duration and waveform once the file is on
// disk, and plays one card at a time through the application-wide playing slots: starting a card
// stops every other audio card and any video, and a video that starts stops the card. Closing the
// pane stops its cards.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "attachment_view.h"

class QPainter;

namespace tarvex {

class AppState;
class AudioClipPlayer;
struct TarvexTheme;

// Minutes (not padded, not limited), ":" and two-digit seconds, the rest dropped.
QString audioClockText(qint64 ms);
// The same after rounding to whole seconds.
QString audioDurationText(qint64 ms);
// " B" below 1024, " KB" below 1048576, " MB" from there, with one decimal above bytes.
QString audioBytesText(qint64 bytes);
// The idle card's line under the name.
QString audioIdleStatusText(const AttachmentView& view);

struct AudioCardGeometry {
    QRectF button;  // the round button
    QRectF name;
    QRectF wave;  // the waveform, also the seek bar
    QRectF status;
};
AudioCardGeometry audioCardGeometry(const QRectF& box);

struct AudioCardHit {
    enum class Kind { none, button, wave };
    Kind kind = Kind::none;
    double fraction = 0;  // across the waveform, 0..1
};
// What a point in card coordinates (the card's top-left at 0, 0) falls on.
AudioCardHit audioCardHitAt(QPointF point, QSizeF card);

void paintAudioCard(QPainter& painter, const AttachmentView& view, const QRectF& box,
                    const TarvexTheme& theme);
// The 3-pixel download bar along a card's bottom while the file is on its way (every file card).
void paintTransferBar(QPainter& painter, const AttachmentView& view, const QRectF& box,
                      const TarvexTheme& theme);

enum class AudioPlaybackState { idle, playing };

class AudioMessageBubbles : public QObject {
    Q_OBJECT
  public:
    static constexpr int kWaveBars = 40;

    struct Card {
        AudioPlaybackState state = AudioPlaybackState::idle;
        std::unique_ptr<AudioClipPlayer> player;
        qint64 positionMs = 0;
        qint64 durationMs = 0;
        bool isPlaying = false;
        bool visible = true;
        bool preparing = false;
        std::optional<qint64> probedDurationMs;
        bool probed = false;
        std::vector<double> peaks;
    };

    explicit AudioMessageBubbles(AppState& app, QObject* parent = nullptr);
    ~AudioMessageBubbles() override;

    // Puts the card's playback into `view` (an audio attachment's) and, once its file is on disk,
    // schedules the one duration probe and waveform measurement of the card.
    void decorate(AttachmentView& view);
    // A tap at `at` in card coordinates, or on the button when none; `download` asks for the file.
    void tap(const AttachmentView& view, std::optional<QPointF> at, const std::function<void()>& download);
    // The share of the card on screen; below half a playing card pauses.
    void setVisibleFraction(const QString& fileId, double fraction);

    QCoro::Task<void> play(QString fileId, QString path);
    void togglePlayPause(const QString& fileId);
    void seek(const QString& fileId, qint64 positionMs);
    const Card* card(const QString& fileId) const;

  signals:
    // A card's look changed: the list repaints.
    void changed();

  private:
    Card& cardFor(const QString& fileId);
    QCoro::Task<void> probe(QString fileId, QString path);
    QCoro::Task<void> startPlayer(QString fileId, QString path);
    void releasePlayer(Card& card);
    void stopCard(const QString& fileId, Card& card);
    void onSlotsChanged();

    AppState& _app;
    std::map<QString, std::unique_ptr<Card>> _cards;
};

}  // namespace tarvex
