/*
 * Joins the call bar to the recording holder in both directions. The bar's signals start or stop a
 * recording and acknowledge its outcome, while each state the holder reports is copied into the
 * form the bar displays. Between two reports the binding remembers the last recorders and the last
 * result, and so can tell a change from a repeat.
 */
#include "shell/calls/recording_binding.h"

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include <QPointer>
#include <utility>

#include "ui/components/active_call_bar.h"
#include "ui/components/tarvex_toast.h"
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
    // Seeded before observing, so whoever already records when the binding is made counts as known
    // and raises no toast.
    _recorders = rec->state().remoteRecorders;
    AppState* app = &state;
    rec->observe(this, [this, app, bar = QPointer<ActiveCallBar>(bar)](const RecordingState& r) {
        // The bar can be gone before this binding; the report is then dropped and `_recorders`
        // stays unchanged.
        if (!bar) return;
        announceRecorders(*app, bar->parentWidget() ? bar->parentWidget() : bar.data(), r.remoteRecorders);
        CallRecordingState shown;
        shown.isMyRecording = r.isMyRecording;
        shown.myStartedAt = r.myStartedAt;
        shown.remoteRecorders = r.remoteRecorders.ids();
        // A new result gets a new id; the same one keeps it, so the bar announces it once.
        if (r.lastFinished != _lastResult) {
            _lastResult = r.lastFinished;
            // A cleared result counts as a change too: a first result gets id 1, clearing it moves
            // the counter to 2, and the next result gets 3.
            ++_resultId;
        }
        if (r.lastFinished) shown.lastFinished = CallRecordingResult{_resultId, r.lastFinished->path};
        shown.lastError = r.lastError;
        bar->setRecordingState(shown);
    });
}

// Stores the new set and compares it with the old one. From {A, B} to {B, C}, C is announced as
// started and A as stopped, while B stays silent.
void RecordingBinding::announceRecorders(AppState& state, QWidget* context, const PeerSet& now) {
    // Who started and who stopped since the last change, each in the order the set keeps.
    const PeerSet before = std::exchange(_recorders, now);
    const auto nameOf = [&state](const QString& peer) {
        return state.peerDirectory().displayNameFor(state.peerDirectory().identityOf(peer));
    };
    for (const QString& peer : now)
        if (!before.contains(peer))
            TarvexToast::show(context, nameOf(peer) + QStringLiteral(" started recording the call"),
                              TarvexToastType::info, 4000);
    for (const QString& peer : before)
        if (!now.contains(peer))
            TarvexToast::show(context, nameOf(peer) + QStringLiteral(" stopped recording"));
}

}  // namespace tarvex

#include "moc_recording_binding.cpp"
