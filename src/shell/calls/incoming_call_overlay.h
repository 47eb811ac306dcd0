#pragma once
// The card through which the user answers a one-to-one call. While a call rings towards the user
// it shows who calls and whether it is a video or a voice call, warns when answering would leave
// the user's voice channel, counts the 30 seconds of ringing down, plays the ringtone and offers
// "Decline" and "Accept". It follows the call holder and acts on it only through `acceptCall` and
// `rejectCall`; with no call ringing it draws nothing.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;
class QMediaPlayer;
class QAudioOutput;

namespace tarvex {

class AnimationController;
class AppState;
class TarvexAvatar;
class TarvexButton;
struct CallState;

class CountdownRing : public QWidget {
  public:
    explicit CountdownRing(QWidget* parent = nullptr);
    void setSecondsLeft(int seconds);
    int secondsLeft() const { return _seconds; }
    QSize sizeHint() const override { return {36, 36}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int _seconds = 30;
};

class IncomingCallOverlay : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 320;
    static constexpr int kTopInset = 24;
    static constexpr int kRingSeconds = 30;
    static constexpr int kSlideMs = 250;
    static inline const char* kBuiltInRingtone = "sounds/default_ringtone.wav";

    // Lies over `host`, centred at its top.
    IncomingCallOverlay(AppState& state, QWidget* host);
    ~IncomingCallOverlay() override;

    bool isShowing() const { return _showing; }
    QString callerName() const;
    QString kindText() const;
    // "Answering will leave #<channel>" while the user is in a voice channel, else empty.
    QString leaveWarningText() const;
    int secondsLeft() const { return _secondsLeft; }
    bool ringtonePlaying() const { return _player != nullptr; }
    TarvexButton* declineButton() const { return _decline; }
    TarvexButton* acceptButton() const { return _accept; }

    // Where the built-in ringtone is looked for (beside the executable by default).
    static QString builtInRingtonePath();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    void onCall(const CallState& call);
    void fill(const CallState& call);
    void place();
    void startCountdown();
    void stopCountdown();
    void startRingtone();
    void stopRingtone();

    AppState& _state;
    QPointer<QWidget> _host;
    bool _showing = false;
    QString _peerId;
    bool _video = false;
    int _secondsLeft = kRingSeconds;
    QTimer _countdown;
    quint64 _ringSerial = 0;
    std::unique_ptr<QMediaPlayer> _player;
    std::unique_ptr<QAudioOutput> _output;
    AnimationController* _slide;

    TarvexAvatar* _avatar = nullptr;
    QWidget* _avatarSlot;
    QLabel* _name;
    QLabel* _kind;
    QLabel* _leaveWarning;
    CountdownRing* _ring;
    TarvexButton* _decline;
    TarvexButton* _accept;
};

}  // namespace tarvex
