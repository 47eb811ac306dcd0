#pragma once
// The recording of the screen during a call or in a voice channel: whether this user records,
// since when, into which file and what it covers, who else announced a recording, and the
// outcome of the last one. The start and stop are announced to the call's peer or the channel.

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

#include "app/providers/base/state_holder.h"
#include "app/media/voice_channels/recording_service.h"
#include "app/models/ordered_map.h"

namespace tarvex {

enum class RecordingScope { none, dmCall, voiceChannel };

struct RecordingState {
    bool isMyRecording = false;
    std::optional<QDateTime> myStartedAt;
    std::optional<QString> myFilePath;
    RecordingScope scope = RecordingScope::none;
    PeerSet remoteRecorders;
    std::optional<RecordingResult> lastFinished;
    std::optional<QString> lastError;
    bool operator==(const RecordingState&) const = default;
};

class RecordingNotifier : public StateNotifier<RecordingState> {
    Q_OBJECT
  public:
    explicit RecordingNotifier(QObject* parent = nullptr) : StateNotifier(RecordingState{}, parent) {}

    QCoro::Task<void> startRecording();
    QCoro::Task<void> stopRecording();
    void onRemoteRecordingStart(const QString& peerId);
    void onRemoteRecordingStop(const QString& peerId);
    void onPeerDisconnected(const QString& peerId) { onRemoteRecordingStop(peerId); }
    void acknowledgeLastError();
    void acknowledgeLastFinished();

    // ---- seams the application fills ----
    std::function<RecordingScope()> detectScope = [] { return RecordingScope::none; };
    // The chosen microphone and playback device (none: the system's).
    std::function<std::optional<QString>()> captureDevice = [] { return std::optional<QString>(); };
    std::function<std::optional<QString>()> renderDevice = [] { return std::optional<QString>(); };
    // Sends "recording_start"/"recording_stop" to the call's peer or the whole channel.
    std::function<void(RecordingScope scope, const QString& type, const QString& payload)> sendSignal =
        [](RecordingScope, const QString&, const QString&) {};
    RecordingService* service = &RecordingService::instance();

  private:
    void broadcast(bool recording);
};

}  // namespace tarvex
