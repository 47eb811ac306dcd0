#pragma once
// The controls pill at the bottom of a live voice-channel stage: time in the channel,
// microphone, deafen, camera, screen share (where the share code is installed), the share volume
// while the user watches a share, and disconnect.

#include <QDateTime>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace tarvex {

class AppState;
class VoiceIconButton;

class VoiceControlsPill : public QWidget {
    Q_OBJECT
  public:
    explicit VoiceControlsPill(AppState& state, QWidget* parent = nullptr);

    // The share volume control, installed by the share code; none leaves it out.
    static inline std::function<QWidget*(AppState&, QWidget* parent)> shareVolumeFactory;

    QString timeText() const;
    VoiceIconButton* micButton() const { return _mic; }
    VoiceIconButton* deafenButton() const { return _deafen; }
    VoiceIconButton* cameraButton() const { return _camera; }
    VoiceIconButton* shareButton() const { return _share; }
    QWidget* shareVolumeButton() const { return _shareVolume; }
    VoiceIconButton* disconnectButton() const { return _disconnect; }
    // Replaces the wall clock (tests).
    void setClock(std::function<QDateTime()> clock) { _clock = std::move(clock); }
    void tick();

  signals:
    void hoverEntered();
    void hoverLeft();

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

  private:
    void refresh();

    AppState& _state;
    QLabel* _time;
    VoiceIconButton* _mic;
    VoiceIconButton* _deafen;
    VoiceIconButton* _camera;
    VoiceIconButton* _share;
    QWidget* _shareVolume = nullptr;
    VoiceIconButton* _disconnect;
    QTimer* _timer;
    std::function<QDateTime()> _clock = [] { return QDateTime::currentDateTime(); };
};

}  // namespace tarvex
