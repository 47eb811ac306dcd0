#pragma once
// The red "REC" badge of a recorded call, pulsing, with the time the recording has run. It pulses
// and counts only while shown: a hidden badge (every call bar has one) costs no frames.

#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <optional>

namespace tarvex {

class AnimationController;

class RecordingIndicator : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPulseMs = 900;

    RecordingIndicator(std::optional<QDateTime> startedAt, double dotDiameter = 8, double textSize = 11,
                       QWidget* parent = nullptr);

    // An equal start keeps the running count; another one restarts it.
    void setStartedAt(std::optional<QDateTime> startedAt);
    QString text() const;
    double dotOpacity() const;
    bool isPulsing() const;

    // mm:ss below an hour, hh:mm:ss from then on.
    static QString formatElapsed(std::chrono::microseconds elapsed);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void tick();

    std::optional<QDateTime> _startedAt;
    double _dot, _textSize;
    std::chrono::microseconds _elapsed{0};
    QTimer _timer;
    AnimationController* _pulse;
};

}  // namespace tarvex
