#include "shell/calls/recording_binding.h"

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include <QPointer>

#include "ui/components/active_call_bar.h"
#include "tarvex/log_area.h"

namespace tarvex {

RecordingBinding::RecordingBinding(AppState& state, ActiveCallBar* bar, QObject* parent) : QObject(parent) {
    RecordingNotifier* rec = &state.recordingProvider();
    connect(bar, &ActiveCallBar::startRecordingRequested, this,
            [rec] { startDetached(rec->startRecording(), logs::rec(u"start failed: ")); });
    connect(bar, &ActiveCallBar::stopRecordingRequested, this,
            [rec] { startDetached(rec->stopRecording(), logs::rec(u"stop failed: ")); });
    connect(bar, &ActiveCallBar::lastErrorAcknowledged, this, [rec] { rec->acknowledgeLastError(); });
    connect(bar, &ActiveCallBar::lastFinishedAcknowledged, this, [rec] { rec->acknowledgeLastFinished(); });
    rec->observe(this, [this, bar = QPointer<ActiveCallBar>(bar)](const RecordingState& r) {
        if (!bar) return;
        CallRecordingState shown;
        shown.isMyRecording = r.isMyRecording;
        shown.myStartedAt = r.myStartedAt;
        shown.remoteRecorders = r.remoteRecorders.ids();
        // A new result gets a new id; the same one keeps it, so the bar announces it once.
        if (r.lastFinished != _lastResult) {
            _lastResult = r.lastFinished;
            ++_resultId;
        }
        if (r.lastFinished) shown.lastFinished = CallRecordingResult{_resultId, r.lastFinished->path};
        shown.lastError = r.lastError;
        bar->setRecordingState(shown);
    });
}

}  // namespace tarvex

#include "moc_recording_binding.cpp"
