#pragma once
// The bar that takes the composer row's place while a voice message is recorded: a discard
// button, a box with a pulsing dot, the elapsed time and the live waveform of the microphone
// level, and a send button. It starts recording as soon as it is shown; each use ends with
// exactly one of its two actions (the finished recording, or close), and neither runs once the
// bar is gone. A recording still running when the bar goes is cancelled and its file deleted.

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QLineF>
#include <QSizeF>
#include <QWidget>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "app/media/voice_messages/voice_message_recorder.h"

class QLabel;
class QVariantAnimation;

namespace tarvex {

class AppState;
class TarvexPressable;

// "mm:ss" below an hour, then "h:mm:ss".
QString formatRecordingElapsed(std::chrono::milliseconds elapsed);
// The error toast's text for a failed start.
QString recorderStartFailureText(const std::exception& error);
// The waveform's lines: the levels fill the rightmost of `slots` slots, newest last.
std::vector<QLineF> recorderWaveformLines(const std::deque<double>& amplitudes, QSizeF area,
                                          int slotCount = 48);

class VoiceRecorderBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSlots = 48;
    // 34 hours; a recording that reaches it is sent as if the user had pressed send.
    static constexpr std::chrono::seconds kLimit{122'400};
    static constexpr int kPulseMs = 900;

    using RecordedAction = std::function<void(VoiceRecordingResult)>;
    using CloseAction = std::function<void()>;

    // `recorder` none: a recorder of the platform's microphone.
    VoiceRecorderBar(AppState& state, RecordedAction recorded, CloseAction close, QWidget* parent = nullptr,
                     std::shared_ptr<VoiceMessageRecorder> recorder = {});
    ~VoiceRecorderBar() override;

    // The send button (also the time limit) and the discard button.
    QCoro::Task<void> send();
    QCoro::Task<void> discard();

    TarvexPressable* discardButton() const { return _discard; }
    TarvexPressable* sendButton() const { return _sendButton; }
    const std::deque<double>& amplitudes() const { return _amplitudes; }
    QString elapsedText() const;
    bool isStarted() const { return _started; }
    bool isFinished() const { return _finished; }
    bool isPulsing() const;
    double dotOpacity() const;

  private:
    QCoro::Task<void> start();
    void subscribe();
    void unsubscribe();
    void onAmplitude(double level);
    void onElapsed(std::chrono::milliseconds elapsed);
    void failStart(const std::exception& error);

    AppState& _state;
    RecordedAction _recorded;
    CloseAction _close;
    std::shared_ptr<VoiceMessageRecorder> _recorder;
    QVariantAnimation* _pulse = nullptr;
    std::chrono::milliseconds _elapsed{0};
    std::deque<double> _amplitudes;
    bool _finished = false;
    bool _started = false;
    QMetaObject::Connection _amplitudeSubscription;
    QMetaObject::Connection _elapsedSubscription;
    TarvexPressable* _discard = nullptr;
    TarvexPressable* _sendButton = nullptr;
    QWidget* _dot = nullptr;
    QLabel* _time = nullptr;
    QWidget* _wave = nullptr;
};

}  // namespace tarvex
