#pragma once
// The videos of a conversation's link preview cards playing in place. A tap on the picture of a
// large card whose video address is a video file (`previewPlaysInline`) plays it from that address
// inside the card (Qt Multimedia; the picture is taken from a video sink and painted by the list);
// a tap while it plays pauses and resumes it. One video or audio item plays at a time across the
// application: the card takes the video slot of `AppState` under "lp:" and its message id, and
// another video or any audio starting returns it to its poster. A video that cannot be loaded
// returns the card to its poster and opens the preview's page in the browser, so the user still
// reaches it. Closing the pane stops it.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "tarvex/wire/records.h"

class QAudioOutput;
class QImage;
class QMediaPlayer;
class QVideoSink;

namespace tarvex {

class AppState;

enum class PreviewVideoState { poster, preparing, playing };

class LinkPreviewVideos : public QObject {
    Q_OBJECT
  public:
    explicit LinkPreviewVideos(AppState& app, QObject* parent = nullptr);
    ~LinkPreviewVideos() override;

    // The play key of a card: "lp:" and the message id, or its page address without one.
    static QString playKey(const QString& messageId, const wire::LinkPreviewRef& preview);
    // A tap on the picture of the card `key` shows.
    void tap(const QString& key, const wire::LinkPreviewRef& preview);

    PreviewVideoState stateOf(const QString& key) const;
    // The picture of the playing card (none before its first picture, or for another card).
    std::shared_ptr<const QImage> frameOf(const QString& key) const;
    QMediaPlayer* player() const { return _player.get(); }
    // Where a video that failed to load sends the user (tests replace it).
    std::function<void(const QString& pageUrl)> openPage;

  signals:
    void changed();

  private:
    void start(const QString& key, const wire::LinkPreviewRef& preview);
    void failed(const QString& why);
    void stop();

    AppState& _app;
    PreviewVideoState _state = PreviewVideoState::poster;
    QString _key;
    QString _pageUrl;
    std::unique_ptr<QMediaPlayer> _player;
    QVideoSink* _sink = nullptr;
    QAudioOutput* _output = nullptr;
    std::shared_ptr<const QImage> _frame;
};

}  // namespace tarvex
