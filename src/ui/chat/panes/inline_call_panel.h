#pragma once
// The running call with the peer of a direct-message pane, shown inside the pane between its
// header and its messages. The slider decides whether the panel shows (the call is with this
// pane's peer, rings out from this user, connects or runs) and slides it in and out. The panel is
// a control bar with the two participants' avatars while no camera runs, and a resizable camera
// area above the bar while either camera runs; while a screen share runs it is the bar alone (the
// share's view below shows the cameras). A right click during the call opens the peer's volume.

#include <QPointer>
#include <QWidget>
#include <array>
#include <optional>

#include "app/providers/calls/call_state.h"
#include "app/providers/voice/recording_notifier.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tarvex {

class AnimationController;
class AppState;
class CallDurationText;
class SpeakingBorder;
class TarvexPressable;

// The call's controls in this order: microphone, deafen, camera, screen share, record, end call;
// only those `wanted` are made (the others are none), their glyphs `glyphPx` (the end call's
// `endGlyphPx`) large. Deafen and camera work once the call is active.
std::array<TarvexPressable*, 6> makeCallControls(AppState& state, const CallState& call, bool recording,
                                                 QWidget* owner, int glyphPx, int endGlyphPx,
                                                 std::array<bool, 6> wanted);

class InlineCallPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kInitialCameraHeight = 200;
    static constexpr double kMinCameraHeight = 80;

    InlineCallPanel(AppState& state, QString peerId, QWidget* parent = nullptr);

    bool showsCameraArea() const { return _cameraArea != nullptr; }
    double cameraAreaHeight() const { return _cameraAreaHeight; }
    std::optional<QString> fullscreenSide() const { return _fullscreenSide; }
    double chosenVolume() const { return _remoteVolume; }
    QString statusText() const;
    TarvexPressable* muteButton() const { return _controls[0]; }
    TarvexPressable* deafenButton() const { return _controls[1]; }
    TarvexPressable* cameraButton() const { return _controls[2]; }
    TarvexPressable* shareButton() const { return _controls[3]; }
    TarvexPressable* recordButton() const { return _controls[4]; }
    TarvexPressable* endButton() const { return _controls[5]; }
    // The "REC" badge while this user or the peer records the call.
    QWidget* recordingBadge() const { return _recordingBadge; }
    // The volume popup while open.
    QWidget* volumePopup() const { return _popup; }

    // The volume popup at a point of this panel; only while the call is active.
    void openVolumePopup(const QPoint& at);
    // A drag on the resize handle by `dy` pixels.
    void dragCameraArea(double dy);
    void pickSide(const QString& side);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    void rebuild();
    QWidget* buildControlBar(const CallState& call, bool anyCamera);
    QWidget* buildAvatars(const CallState& call);
    QWidget* buildCameraArea(const CallState& call);
    QWidget* buildTile(const CallState& call, bool local);
    void buildControls(QHBoxLayout* row, const CallState& call);
    double maxCameraHeight() const;
    void onSpeaking();
    // The microphone button follows push-to-talk without a rebuild.
    void refreshMic();

    AppState& _state;
    QString _peerId;
    double _cameraAreaHeight = kInitialCameraHeight;
    double _remoteVolume = 1.0;
    std::optional<QString> _fullscreenSide;
    CallState _drawn;
    RecordingState _drawnRecording;
    bool _built = false;

    QVBoxLayout* _column;
    QWidget* _content = nullptr;
    QWidget* _cameraArea = nullptr;
    QLabel* _status = nullptr;
    CallDurationText* _duration = nullptr;
    SpeakingBorder* _speakingLocal = nullptr;
    SpeakingBorder* _speakingRemote = nullptr;
    TarvexPressable* _controls[6] = {};
    QWidget* _recordingBadge = nullptr;
    QPointer<QWidget> _popup;
};

class InlineCallPanelSlider : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSlideMs = 250;

    InlineCallPanelSlider(AppState& state, QString peerId, QWidget* parent = nullptr);

    bool wanted() const { return _wanted; }
    double value() const;
    InlineCallPanel* panel() const { return _panel; }
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    void onCall(const CallState& call);
    void apply();

    AppState& _state;
    QString _peerId;
    bool _wanted = false;
    AnimationController* _slide;
    InlineCallPanel* _panel = nullptr;
};

}  // namespace tarvex
