#pragma once
// The main-pane view of a voice channel: its text chat while the user is not in it; once joined,
// the camera grid while a camera runs (with the chat sliding in from the right edge), and the
// controls pill over the stage, which fade out one second after the pointer stops moving.

#include <QPointer>
#include <QWidget>

#include <functional>

class QTimer;

namespace tarvex {

class AppState;
class ChatOverlayToggleButton;
class OverlaySlider;
class ScreenRegistry;
class VoiceControlsPill;

class VoiceChannelPane : public QWidget {
    Q_OBJECT
  public:
    VoiceChannelPane(AppState& state, QString serverId, QString channelId, QString channelName,
                     bool isConference = false, QWidget* parent = nullptr);

    // The screen-share view, installed by the share code; none keeps cameras or chat on the stage.
    static inline std::function<QWidget*(AppState&, QWidget* parent)> shareViewFactory;
    // The notice of members' shares the user watches none of, over the chat or the cameras; it
    // hides itself while there is nothing to offer.
    static inline std::function<QWidget*(AppState&, QWidget* parent)> shareBannerFactory;

    VoiceControlsPill* pill() const { return _pill; }
    QWidget* chat() const { return _chat; }
    QWidget* cameraGrid() const { return _grid; }
    QWidget* shareView() const { return _share; }
    QWidget* shareBanner() const { return _banner; }
    bool overlaysVisible() const { return _overlaysVisible; }
    bool chatOverlayOpen() const { return _chatOverlayOpen; }
    const QString& fullscreenPeerId() const { return _fullscreenPeerId; }
    // The overlays' visibility operations, also for the overlays of the share view.
    void resetOverlayTimer();
    void pinOverlays();

  signals:
    void overlaysVisibleChanged(bool visible);

  protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuild();
    void buildCameraGrid();
    void layoutStage();
    void setOverlaysVisible(bool visible);
    QWidget* videoTile(const QString& peerId, bool canTap);

    AppState& _state;
    QString _serverId;
    QString _channelId;
    QString _channelName;
    bool _isConference;
    QWidget* _chat = nullptr;
    QWidget* _grid = nullptr;
    QWidget* _share = nullptr;
    QWidget* _banner = nullptr;
    ChatOverlayToggleButton* _chatTab = nullptr;
    OverlaySlider* _chatSlider = nullptr;
    VoiceControlsPill* _pill = nullptr;
    QTimer* _overlayHideTimer;
    bool _overlaysVisible = true;
    bool _chatOverlayOpen = false;
    QString _fullscreenPeerId;
    QStringList _shownCameras;
    QList<const void*> _shownRenderers;  // the renderer each shown camera was drawn from
    int _shownContent = -1;
    bool _bannerPlacing = false;
};

// The voice-channel stage in the screens' registry.
void registerVoiceScreens(ScreenRegistry& registry);

}  // namespace tarvex
