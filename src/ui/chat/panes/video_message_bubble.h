#pragma once
// The video cards of one conversation list playing in place. A tap on a video that is here
// starts it inside its card (Qt Multimedia, the picture taken from a video sink and painted by
// the list); while it plays a tap toggles play and pause, the control strip along the bottom
// seeks, toggles and switches to the full-screen player, and the strip fades out one second after
// the pointer stops moving over a playing card. One video plays at a time across the application
// (the video slot of `AppState`): another video or an audio card starting returns the card to
// its poster; a card scrolled less than half into view pauses. Closing the pane stops it.
// A vault video (the message carries its still) is fetched from the selected server's vault
// first: the card shows the fetch's phase over its still, then plays, or goes back to its still
// when the fetch fails or takes over two minutes. The keep-and-seed chip on a poster keeps and
// seeds the share a video came by, or turns its seeding on and off.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QSet>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "ui/chat/attachment_view.h"

class QAudioOutput;
class QMediaPlayer;
class QVariantAnimation;
class QVideoSink;

namespace tarvex {

class AppState;

enum class VideoPlaybackState { thumbnail, preparing, playing };

class VideoMessageBubbles : public QObject {
    Q_OBJECT
  public:
    static constexpr int kHideMs = 1000;
    static constexpr int kFadeMs = 200;
    using OpenFullscreen = std::function<void(const QString& path)>;

    VideoMessageBubbles(AppState& app, OpenFullscreen openFullscreen, QObject* parent = nullptr);
    ~VideoMessageBubbles() override;

    // Adds the playback of the card being played to its view.
    void decorate(AttachmentView& view) const;
    // A tap on a video card that is here, at `at` in card coordinates when known.
    void tap(const AttachmentView& view, std::optional<QPointF> at);
    // The pointer over (true) or off (false) the card of `fileId`.
    void setHovering(const QString& fileId, bool hovering);
    void setVisibleFraction(const QString& fileId, double fraction);
    // A tap on the keep-and-seed chip; ignored while its request runs.
    void tapSeedChip(const SeedChipState& chip);

    static constexpr int kVaultFetchTimeoutMs = 120'000;

    VideoPlaybackState state() const { return _state; }
    // The card in the player (none on its poster).
    std::optional<QString> activeFileId() const;
    bool controlsVisible() const { return _controlsVisible; }
    QMediaPlayer* player() const { return _player.get(); }

  signals:
    void changed();

  private:
    void start(const QString& fileId, const QString& path);
    QCoro::Task<void> fetchAndStart(QString fileId, QString contentId);
    QCoro::Task<void> toggleSeed(SeedChipState chip);
    std::optional<SeedChipState> seedChipFor(const AttachmentView& view) const;
    void checkVaultFetch();
    void dispose();
    void togglePlay();
    void showControls();
    void scheduleHide();
    void fadeTo(double opacity);
    void onSlotsChanged();

    AppState& _app;
    OpenFullscreen _openFullscreen;
    VideoPlaybackState _state = VideoPlaybackState::thumbnail;
    QString _fileId;
    QString _path;
    // The vault video being fetched (empty when none); a new tap or a stop abandons the fetch.
    QString _fetchingContentId;
    int _generation = 0;
    // Keep-and-seed requests under way, and the shares kept from here.
    QSet<QString> _seedBusy;
    QSet<QString> _kept;
    std::unique_ptr<QMediaPlayer> _player;
    QVideoSink* _sink = nullptr;
    QAudioOutput* _output = nullptr;
    std::shared_ptr<const QImage> _frame;
    bool _controlsVisible = true;
    bool _hovering = false;
    bool _visible = true;
    double _opacity = 1;
    // A seek tapped before the player knew the length: taken once it does.
    std::optional<double> _pendingSeek;
    QTimer _hideTimer;
    QTimer _vaultTimer;
    QVariantAnimation* _fade = nullptr;
};

}  // namespace tarvex
