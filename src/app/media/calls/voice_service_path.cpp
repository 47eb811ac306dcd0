// The call's route: the watch that notices a connection no longer hears the other side, and the
// replaced connection that carries the sound until its successor connects.
#include "app/media/calls/voice_service.h"

#include <QPointer>
#include <QTimer>

#include <exception>

#include "app/detached_task.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "app/models/qt_text.h"
#include "app/media/calls/voice_service_parts.h"

namespace tarvex {

using namespace voice_service_parts;

// Both members are moved out before the first await, so a second call made while this one runs
// finds them empty and returns. The coroutine then owns the connection and the cryptor, and they
// stay valid through the awaits even if the service goes away.
QCoro::Task<void> VoiceService::closeRetiringLeg() {
    auto pc = std::move(_retiring.pc);
    auto cryptor = std::move(_retiring.cryptor);
    if (!pc && !cryptor) co_return;
    QPointer<VoiceService> self(this);
    if (pc) {
        try {
            co_await pc->close();
            co_await pc->dispose();
        } catch (const std::exception& e) {
            if (self) voice(QStringLiteral("replaced connection close failed (ignored): ") + what(e));
        }
        if (!self) co_return;
    }
    if (cryptor) {
        try {
            co_await cryptor->dispose();
        } catch (const std::exception& e) {
            if (self) voice(QStringLiteral("replaced frame cryptor dispose failed (ignored): ") + what(e));
        }
    }
}

// The new connection's sound plays once its jitter buffer let the first packets through, a
// moment after they arrive: the replaced connection is closed only then, so nothing falls silent.
void VoiceService::handOverOnceHeard(const QList<media::StatsEntry>& stats) {
    // Sums the bytes of the audio receivers; an entry without the value adds 0. Nothing received
    // yet means no decision.
    qint64 bytes = 0;
    for (const auto& entry : stats)
        if (entry.type == QLatin1String("inbound-rtp") &&
            entry.values.value(QStringLiteral("kind")).toString() == QLatin1String("audio"))
            bytes += entry.values.value(QStringLiteral("bytesReceived")).toLongLong();
    if (bytes <= 0) return;
    const qint64 now = _clock.elapsed();
    // The wait counts from the first reading that shows sound: if that is at 5000 on the clock,
    // the close comes with the first reading at or after 5000 + kHandOverMs.
    if (_newLegHeardMs < 0) _newLegHeardMs = now;
    if (now - _newLegHeardMs < kHandOverMs) return;
    voice(QStringLiteral("New connection to %1 carries the sound — closing the one it replaces")
              .arg(text(_peerId)));
    // The task runs at once up to its first await, which empties _retiring, so the next reading
    // doesn't hand over again.
    startDetached(closeRetiringLeg(), kLog(u"closing the replaced connection failed: "));
    if (_pathTimer) _pathTimer->setInterval(kPathPollMs);
}

void VoiceService::startPathWatch() {
    _newLegHeardMs = -1;
    _receipts.reset();
    _pathDropReported = false;
    // Timer and connection are made once; later calls reset the state and set the interval, so
    // ticks never double.
    if (!_pathTimer) {
        _pathTimer = std::make_unique<QTimer>();
        _pathTimer->setInterval(kPathPollMs);
        connect(_pathTimer.get(), &QTimer::timeout, this, [this] {
            // A reading can outlast the interval; the flag keeps a second from starting beside it.
            if (!_pathReading) startDetached(checkPath(), kLog(u"path check failed: "));
        });
    }
    // Read more often while a replaced connection waits to be closed.
    _pathTimer->setInterval(_retiring.pc ? kHandOverPollMs : kPathPollMs);
    _pathTimer->start();
}

void VoiceService::stopPathWatch() {
    if (_pathTimer) _pathTimer->stop();
    _receipts.reset();
}

QCoro::Task<void> VoiceService::checkPath() {
    RTCPeerConnectionNative* pc = _pc.get();
    // After a reported drop, readings go on just while a replaced connection still waits for its
    // hand-over.
    if (!pc || !_peerId || (_pathDropReported && !_retiring.pc)) co_return;
    QPointer<VoiceService> self(this);
    _pathReading = true;
    QList<media::StatsEntry> stats;
    try {
        stats = co_await pc->getStats();
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    _pathReading = false;
    // During the await the connection may have been replaced or the watch stopped; old numbers
    // must not reach the new count.
    if (pc != _pc.get() || !_peerId || !_pathTimer || !_pathTimer->isActive()) co_return;
    if (_retiring.pc) handOverOnceHeard(stats);
    if (_pathDropReported) co_return;
    const std::optional<qint64> packets = transportPacketsReceived(stats);
    if (!packets) co_return;
    const qint64 quiet = _receipts.note(*packets, _clock.elapsed());
    if (quiet < kPathQuietMs) co_return;
    // Set before the callback, so a drop is reported once until startPathWatch() clears it.
    _pathDropReported = true;
    voice(QStringLiteral("Heard nothing from %1 for %2 ms — the call's route dropped")
              .arg(*_peerId)
              .arg(quiet));
    if (onPathDropped) onPathDropped(*_peerId);
}

}  // namespace tarvex
