#pragma once
// The record control of the running call's bar: starts and stops the recording, and shows who
// records and how the last recording ended; a toast says when another participant starts or
// stops recording the call.

#include <QObject>

#include <optional>

#include "app/media/voice_channels/recording_service.h"
#include "app/models/ordered_map.h"

class QWidget;

namespace tarvex {

class ActiveCallBar;
class AppState;

class RecordingBinding : public QObject {
    Q_OBJECT
  public:
    RecordingBinding(AppState& state, ActiveCallBar* bar, QObject* parent = nullptr);

  private:
    void announceRecorders(AppState& state, QWidget* context, const PeerSet& now);

    quint64 _resultId = 0;
    PeerSet _recorders;
    std::optional<RecordingResult> _lastResult;
};

}  // namespace tarvex
