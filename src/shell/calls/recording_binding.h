#pragma once
// The record control of the running call's bar: starts and stops the recording, and shows who
// records and how the last recording ended.

#include <QObject>

#include <optional>

#include "app/media/voice_channels/recording_service.h"

namespace tarvex {

class ActiveCallBar;
class AppState;

class RecordingBinding : public QObject {
    Q_OBJECT
  public:
    RecordingBinding(AppState& state, ActiveCallBar* bar, QObject* parent = nullptr);

  private:
    quint64 _resultId = 0;
    std::optional<RecordingResult> _lastResult;
};

}  // namespace tarvex
