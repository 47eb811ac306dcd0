#include "recording_notifier.h"
#include "tarvex/log_area.h"

#include <QDebug>
#include <QPointer>

#include <exception>

namespace tarvex {

QCoro::Task<void> RecordingNotifier::startRecording() {
    if (state().isMyRecording) co_return;
    QPointer<RecordingNotifier> self(this);
    RecordingState next = state();
    next.isMyRecording = true;
    next.myStartedAt = QDateTime::currentDateTime();
    next.scope = detectScope();
    next.lastError.reset();
    next.lastFinished.reset();
    setState(next);
    QString failure;
    try {
        co_await service->start(captureDevice(), renderDevice());
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (!failure.isEmpty()) {
        RecordingState failed = state();
        failed.isMyRecording = false;
        failed.myStartedAt.reset();
        failed.myFilePath.reset();
        failed.scope = RecordingScope::none;
        failed.lastError = failure;
        setState(failed);
        logs::rec.warning() << QStringLiteral("start failed: ") + failure;
        co_return;
    }
    RecordingState running = state();
    running.myFilePath = service->outputPath();
    setState(running);
    broadcast(true);
}

QCoro::Task<void> RecordingNotifier::stopRecording() {
    if (!state().isMyRecording) co_return;
    QPointer<RecordingNotifier> self(this);
    broadcast(false);
    std::optional<RecordingResult> result;
    std::optional<QString> failure;
    try {
        result = co_await service->stop();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    RecordingState next = state();
    if (failure) {
        next.lastError = failure;
        logs::rec.warning() << QStringLiteral("stop failed: ") + *failure;
    }
    next.isMyRecording = false;
    next.myStartedAt.reset();
    next.myFilePath.reset();
    next.scope = RecordingScope::none;
    if (result) next.lastFinished = result;
    setState(next);
}

void RecordingNotifier::broadcast(bool recording) {
    const RecordingScope scope = state().scope != RecordingScope::none ? state().scope : detectScope();
    if (scope == RecordingScope::none) return;
    const QString payload = QStringLiteral("{\"recording\":%1,\"timestamp\":%2}")
                                .arg(recording ? QStringLiteral("true") : QStringLiteral("false"))
                                .arg(QDateTime::currentMSecsSinceEpoch());
    try {
        sendSignal(scope, recording ? QStringLiteral("recording_start") : QStringLiteral("recording_stop"),
                   payload);
    } catch (const std::exception& e) {
        logs::rec.warning() << QStringLiteral("signal send failed: ") + QString::fromUtf8(e.what());
    }
}

void RecordingNotifier::onRemoteRecordingStart(const QString& peerId) {
    if (state().remoteRecorders.contains(peerId)) return;
    RecordingState next = state();
    next.remoteRecorders.insert(peerId);
    setState(next);
}

void RecordingNotifier::onRemoteRecordingStop(const QString& peerId) {
    if (!state().remoteRecorders.contains(peerId)) return;
    RecordingState next = state();
    next.remoteRecorders.remove(peerId);
    setState(next);
}

void RecordingNotifier::acknowledgeLastError() {
    if (!state().lastError) return;
    RecordingState next = state();
    next.lastError.reset();
    setState(next);
}

void RecordingNotifier::acknowledgeLastFinished() {
    if (!state().lastFinished) return;
    RecordingState next = state();
    next.lastFinished.reset();
    setState(next);
}

}  // namespace tarvex

#include "moc_recording_notifier.cpp"
