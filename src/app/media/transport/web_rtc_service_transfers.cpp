// What travels on the lanes: receiving frames and assembling transfers, and sending files,
// broadcasts, gossip operations and the screen sound.
#include "app/media/transport/web_rtc_service.h"

#include <qcoro/qcorotimer.h>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <stdexcept>

#include "binding/rtc_data_channel_native.h"
#include "bridge/api/network.h"
#include "app/detached_task.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"
#include "app/media/transport/web_rtc_service_parts.h"

namespace tarvex {

using namespace web_rtc_service_parts;

// ---- receiving ----

void WebRtcService::onMessage(const std::shared_ptr<PeerConn>& conn, DataLane which,
                              const QByteArray& message) {
    // Only the connection that is current for its peer and lane speaks for that peer.
    if (!isCurrent(which, conn) || message.isEmpty()) return;
    const QString peerId = conn->peerId;
    // The result holds either a rejection with its reason or a decoded frame. A rejected frame is
    // logged and dropped without closing the connection, and it still counts as activity, because
    // the idle timer below is armed on both paths.
    const FrameReadResult read = readDataFrame(message, which);
    if (const auto* rejected = std::get_if<FrameRejection>(&read)) {
        writeLog(QStringLiteral("Dropped frame from %1 on the %2 lane: %3")
                     .arg(peerId, laneTag(which), rejected->reason));
    } else {
        const DataFrame& frame = std::get<DataFrame>(read);
        if (std::holds_alternative<PingFrame>(frame)) {
            if (channelOpen(*conn)) sendFrame(conn, encodePongFrame(), QStringLiteral("pong"));
        } else if (std::holds_alternative<PongFrame>(frame)) {
            // The general lane keys its ping by the bare peer id and the share lane adds "#share",
            // so one peer can have a ping under way on each lane. A pong whose key has no entry is
            // ignored.
            const QString key = which == DataLane::share ? peerId + QStringLiteral("#share") : peerId;
            if (auto it = _pingSentUs.find(key); it != _pingSentUs.end()) {
                // Both times are in microseconds and the report wants milliseconds: a ping sent at
                // 5000000 and answered at 5042700 gives 42700, reported as 42. The clamp to zero
                // comes before the cast, since a negative value would turn into a huge unsigned
                // one.
                const std::int64_t elapsedUs = _clock.nsecsElapsed() / 1000 - it->second;
                // Erased on both lanes, so a second pong for the same ping finds nothing to
                // measure.
                _pingSentUs.erase(it);
                if (which == DataLane::general) {
                    // This catches only what is thrown while the call is being made; a failure of
                    // the running task goes to report. An exception that escaped here would skip
                    // the idle timer at the end.
                    try {
                        report(api::webrtcPingReport(
                            s(peerId), std::uint32_t(std::max<std::int64_t>(0, elapsedUs / 1000))));
                    } catch (const std::exception&) {
                    }
                }
            }
        } else if (const auto* start = std::get_if<StartFrame>(&frame)) {
            onStartFrame(peerId, which, *start);
        } else if (const auto* more = std::get_if<ContinuationFrame>(&frame)) {
            onContinuation(peerId, which, *more);
        } else if (const auto* audio = std::get_if<ScreenAudioFrame>(&frame)) {
            if (onScreenAudioPacket) {
                onScreenAudioPacket(peerId, audio->packet);
            } else if (++_screenAudioNoReceiver <= 5) {
                const QString line =
                    logs::auScreen(u"RX audio packet but no callback set! (#%1)").arg(_screenAudioNoReceiver);
                if (log)
                    log(line);
                else
                    report(api::logFromApp(s(line)));
            }
        } else if (const auto* op = std::get_if<GossipOpFrame>(&frame)) {
            try {
                // The bytes are copied into a vector of their own, because the report can still be
                // running after the frame is gone.
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(op->operation.constData());
                report(api::webrtcGossipOpReceived(
                    s(peerId), wire::Bytes(std::vector<std::uint8_t>(bytes, bytes + op->operation.size()))));
            } catch (const std::exception&) {
            }
        }
    }
    // Checked a second time because the callbacks above run in between and may have closed or
    // replaced this connection.
    if (isCurrent(which, conn)) armIdleTimer(conn, which);
}

void WebRtcService::onStartFrame(const QString& peerId, DataLane which, const StartFrame& frame) {
    const TransferStep step = _incoming.start(peerId, frame);
    // Discarding an old transfer and refusing the new one are separate answers: one start frame
    // can lead to both log lines.
    if (step.discarded)
        writeLog(
            QStringLiteral("Discarded stale transfer %1 (restarting with new key)").arg(frame.transferId));
    if (step.outcome == TransferStep::Outcome::refused) {
        writeLog(QStringLiteral("Refused %1 %2 from %3: %4")
                     .arg(frame.kind(), frame.transferId, peerId, step.reason));
        // The refusal is reported to the core and nothing goes back to the peer from here. The
        // report runs detached because this method cannot wait.
        startDetached(reportTransferFailed(frame.transferId, peerId, which, step.reason));
        return;
    }
    writeLog(QStringLiteral("Receiving %1 %2 (%3 bytes) from %4")
                 .arg(frame.kind(), frame.transferId)
                 .arg(frame.totalSize)
                 .arg(peerId));
    // A start frame already carries data, so a small file can be complete with this first step and
    // needs no continuation.
    applyStep(step);
}

void WebRtcService::onContinuation(const QString& peerId, DataLane which, const ContinuationFrame& frame) {
    const TransferStep step = _incoming.append(peerId, which, frame);
    // An ignored continuation ends with a log line and no failure report. A failed one goes on to
    // applyStep, which does report it.
    if (step.outcome == TransferStep::Outcome::ignored) {
        writeLog(
            QStringLiteral("Dropped continuation %1 from %2: %3").arg(frame.transferId, peerId, step.note));
        return;
    }
    applyStep(step);
}

// Turns one step of a transfer into callbacks and core reports. Progress comes first, so a
// listener sees the last byte count before it hears of completion.
void WebRtcService::applyStep(const TransferStep& step) {
    const IncomingTransferInfo& t = step.transfer;
    if (step.reportProgress && onTransferProgress) onTransferProgress(t.transferId, t.received, t.totalSize);
    if (step.outcome == TransferStep::Outcome::completed) {
        writeLog(QStringLiteral("Receive complete: %1 (%2 bytes)").arg(t.transferId).arg(t.received));
        // The local callback runs before the core is told, and both get the same temporary path.
        if (onReceiveComplete) onReceiveComplete(t.transferId, t.tempPath, t.peerId, t.kind, t.shardIndex);
        try {
            // A share chunk is reported with its chunk index, any other kind with its name and
            // shard index.
            if (t.kind == QLatin1String("share_chunk"))
                report(
                    api::webrtcShareChunkComplete(s(t.transferId), s(t.tempPath), s(t.peerId), t.chunkIndex));
            else
                report(api::webrtcTransferComplete(s(t.transferId), s(t.tempPath), s(t.peerId), s(t.kind),
                                                   t.shardIndex));
        } catch (const std::exception&) {
        }
    } else if (step.outcome == TransferStep::Outcome::failed) {
        // The incomplete case differs only in its log text; both branches lead to the same failure
        // report with the step's own reason.
        if (step.reason == IncomingTransfers::kIncompleteReason)
            writeLog(QStringLiteral(
                         "Receive INCOMPLETE on disk: %1 (expected %2 bytes) — treating as failed transfer")
                         .arg(t.transferId)
                         .arg(t.totalSize));
        else
            writeLog(QStringLiteral("Receive failed: %1 — %2").arg(t.transferId, step.reason));
        startDetached(reportTransferFailed(t.transferId, t.peerId, t.lane(), step.reason));
    }
}

// The strings are taken by value because callers start this detached: references to their locals
// would dangle once the coroutine suspends. The lane picks which of the two core calls gets the
// failure.
QCoro::Task<void> WebRtcService::reportTransferFailed(QString transferId, QString peerId, DataLane which,
                                                      QString reason) {
    if (which == DataLane::share) {
        auto awaited = api::webrtcShareTransferFailed(s(transferId), s(peerId), s(reason));
        co_await awaited;
    } else {
        auto awaited = api::webrtcTransferFailed(s(transferId), s(peerId), s(reason));
        co_await awaited;
    }
}

// ---- sending ----

void WebRtcService::sendFrame(const std::shared_ptr<PeerConn>& conn, QByteArray frame, QString what) {
    // Does not check that the channel is open, only that there is one; callers test channelOpen
    // first. The outcome is not returned, and a failed pong shows up under the text "pong not
    // sent: ".
    auto channel = conn->channel;
    if (!channel) return;
    startDetached(channel->send(DataChannelMessage::fromBinary(std::move(frame))),
                  kLog() + what + QStringLiteral(" not sent: "));
}

QCoro::Task<void> WebRtcService::sendFile(QString peerId, QString transferId, QString filePath,
                                          std::uint64_t totalSize, QString kind, std::uint16_t shardIndex,
                                          std::uint32_t chunkIndex) {
    // The service can be destroyed during any wait below. The pointer then turns null, so it has
    // to be tested after a wait before a member is touched.
    QPointer<WebRtcService> self(this);
    const DataLane which = laneForKind(kind);
    auto conn = openConnForIdentity(peerId, which);
    // A missing channel is reported to the core as a failed transfer and not thrown to the caller.
    if (!conn) {
        writeLog(QStringLiteral("No %1 data channel for %2, failing transfer %3")
                     .arg(laneTag(which), peerId, transferId));
        {
            auto awaited =
                reportTransferFailed(transferId, peerId, which, QStringLiteral("No active data channel"));
            co_await awaited;
        }
        co_return;
    }
    // Carries the error text out of the catch block, since C++ does not allow co_await inside a
    // handler and the failure report has to be awaited.
    QString failure;
    // Stays false for failures before the first send, such as an unreadable file, which then skip
    // the wait for a closing channel further down.
    bool handingOver = false;  // frames went to the channel
    try {
        // The receiver reads the cut id and names a file after it: refuse ids it would drop.
        if (!isSafeTransferId(wireTransferId(transferId)))
            throw std::runtime_error("the transfer id cannot name a file on the receiving side");
        armIdleTimer(conn, which);
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(("cannot read " + filePath + ": " + file.errorString()).toStdString());
        // The frames announce the file's real length, whatever size the request named.
        const std::uint64_t size = std::uint64_t(file.size());
        // If the request says 1000 bytes and the file holds 1200, the start frame announces 1200
        // and the difference is only logged.
        if (size != totalSize)
            writeLog(QStringLiteral("Send %1: the file holds %2 bytes, not %3; sending its real length")
                         .arg(transferId)
                         .arg(size)
                         .arg(totalSize));
        // The data is filled in afterwards because its limit depends on the start type.
        StartFrame start{.type = startTypeOfKind(kind),
                         .transferId = transferId,
                         .totalSize = size,
                         .shardIndex = shardIndex,
                         .chunkIndex = chunkIndex,
                         .data = {}};
        // The size has been fixed by now, so a file that shrinks must fail the send rather than
        // leave the receiver short. Bytes added to the file later are not read, as every read is
        // bounded by that size.
        const auto readExactly = [&file](qint64 count) {
            QByteArray bytes = file.read(count);
            if (bytes.size() != count)
                throw std::runtime_error("short read: the file changed during the send");
            return bytes;
        };
        // An empty file reads zero bytes here: the start frame goes out alone, sent equals size
        // and the loop below does not run.
        start.data =
            readExactly(qint64(std::min<std::uint64_t>(size, std::uint64_t(maxStartDataBytes(start.type)))));
        std::uint64_t sent = std::uint64_t(start.data.size());
        // This copy keeps the channel object alive across the waits.
        auto channel = conn->channel;
        // Set before the first send, so that a refused start frame also gets the wait for a
        // closing channel.
        handingOver = true;
        {
            auto awaited = channel->send(DataChannelMessage::fromBinary(encodeStartFrame(start)));
            co_await awaited;
        }
        while (self && sent < size && channelOpen(*conn)) {
            const QByteArray chunk = readExactly(
                qint64(std::min<std::uint64_t>(size - sent, std::uint64_t(kMaxContinuationDataBytes))));
            {
                auto awaited =
                    channel->send(DataChannelMessage::fromBinary(encodeContinuationFrame(transferId, chunk)));
                co_await awaited;
            }
            // Counted only after the send has been awaited; a refused chunk throws and is not
            // included.
            sent += std::uint64_t(chunk.size());
            // Holds back the next chunk until the channel's buffer is at or below
            // kBufferHighWater. This also runs after the last chunk, so completion means the
            // backlog is low, not that the peer has everything.
            while (self && channelOpen(*conn)) {
                auto query = channel->getBufferedAmount();
                const qint64 buffered = co_await query;
                if (!self || buffered <= kBufferHighWater) break;
                QTimer wait;
                wait.setSingleShot(true);
                wait.start(_timings.bufferPollMs);
                co_await wait;
            }
        }
        if (!self) co_return;
        // A channel that closed after the last chunk still counts as a failed send, even with sent
        // equal to size.
        if (!channelOpen(*conn) || sent < size) {
            writeLog(QStringLiteral("Data channel died during send of %1 — triggering WSS fallback")
                         .arg(transferId));
            {
                auto awaited = reportTransferFailed(transferId, peerId, which,
                                                    QStringLiteral("Data channel closed during send"));
                co_await awaited;
            }
            co_return;
        }
        armIdleTimer(conn, which);
        writeLog(QStringLiteral("Send complete: %1 (%2 bytes)").arg(transferId).arg(sent));
        if (onSendComplete) onSendComplete(transferId);
        {
            auto awaited = api::webrtcSendComplete(s(transferId));
            co_await awaited;
        }
        co_return;
    } catch (const std::exception& e) {
        failure = what(e);
    }
    if (!self) co_return;
    // The engine refuses a frame for a channel that started closing a moment before its state
    // change reaches this side: give the state a few poll steps to arrive, so that the close is
    // reported as a close.
    for (int step = 0; handingOver && step < 10 && channelOpen(*conn); ++step) {
        QTimer wait;
        wait.setSingleShot(true);
        // At least 1 ms per step, so a poll interval of 0 still waits; ten steps are the limit.
        wait.start(std::max(1, _timings.bufferPollMs));
        co_await wait;
        if (!self) co_return;
    }
    if (!channelOpen(*conn)) {
        // The lane closed under the send; the engine's refusal of the next frame says no more.
        writeLog(
            QStringLiteral("Data channel died during send of %1 — triggering WSS fallback").arg(transferId));
        {
            auto awaited = reportTransferFailed(transferId, peerId, which,
                                                QStringLiteral("Data channel closed during send"));
            co_await awaited;
        }
        co_return;
    }
    // Reached only with the lane still open, so the caught error itself is the reason to report.
    writeLog(QStringLiteral("Send failed: %1 — %2").arg(transferId, failure));
    {
        auto awaited = reportTransferFailed(transferId, peerId, which, failure);
        co_await awaited;
    }
}

QCoro::Task<void> WebRtcService::sendBroadcast(QString peerId, QString broadcastId, QString filePath,
                                               std::uint64_t totalSize, QString kind,
                                               std::uint16_t shardIndex) {
    {
        // Each recipient gets its own transfer id: broadcast b1 to peer p2 travels as b1_p2, and
        // results for different peers stay apart.
        auto awaited = sendFile(peerId, broadcastId + QStringLiteral("_") + peerId, filePath, totalSize, kind,
                                shardIndex);
        co_await awaited;
    }
}

// True means the frame was handed to the channel, not that it arrived; a later failure is only
// handled by sendFrame. False means nothing was sent.
bool WebRtcService::sendGossipOp(const QString& peerId, const QByteArray& operation) {
    auto conn = connOf(DataLane::general, peerId);
    if (!conn || !channelOpen(*conn) || operation.isEmpty()) return false;
    sendFrame(conn, encodeGossipOpFrame(operation), QStringLiteral("gossip operation"));
    return true;
}

void WebRtcService::refreshScreenAudioBuffer(const std::shared_ptr<PeerConn>& conn) {
    // One counter serves all peers, and it also advances for packets that are dropped afterwards.
    // That keeps the queries coming, so a full buffer can be seen to drain.
    ++_screenAudioCalls;
    const QString peerId = conn->peerId;
    // A query starts on every kScreenAudioRefreshEvery-th call, and not while an earlier one for
    // this peer is pending.
    if (_screenAudioCalls % kScreenAudioRefreshEvery != 0 || _screenAudioQueries.count(peerId)) return;
    _screenAudioQueries.insert(peerId);
    QPointer<WebRtcService> self(this);
    auto channel = conn->channel;
    // The lambda captures nothing and takes parameters instead: parameters are kept in the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    startDetached([](QPointer<WebRtcService> self, std::shared_ptr<RTCDataChannelNative> channel,
                     QString peerId) -> QCoro::Task<void> {
        std::optional<std::int64_t> level;
        try {
            auto levelTask = channel->getBufferedAmount();
            level = co_await levelTask;
        } catch (const std::exception&) {
        }
        // If the peer's entry is already gone from the set, the answer is outdated and is thrown
        // away. A failed query clears the cached level instead of keeping an old one.
        if (!self || !self->_screenAudioQueries.erase(peerId)) co_return;
        if (level)
            self->_screenAudioBuffered[peerId] = *level;
        else
            self->_screenAudioBuffered.erase(peerId);
    }(self, channel, peerId));
}

// Only the channel of the peer's own identity carries its screen sound: a packet for a peer no
// channel belongs to is dropped, never sent to whichever channel happens to be open.
void WebRtcService::sendScreenAudio(const QString& peerId, const QByteArray& packet) {
    auto conn = openConnForIdentity(peerId, DataLane::general);
    if (!conn || packet.isEmpty()) return;
    refreshScreenAudioBuffer(conn);
    // An unknown level counts as 0, so packets flow before the first query has answered. The
    // lookup uses the connection's peer id, the key the refresh writes under.
    const auto cached = _screenAudioBuffered.find(conn->peerId);
    const std::int64_t level = cached == _screenAudioBuffered.end() ? 0 : cached->second;
    if (level <= kBufferHighWater) {
        // Counts packets handed over, before the outcome of the send is known.
        ++_screenAudioSent;
        auto channel = conn->channel;
        QPointer<WebRtcService> self(this);
        startDetached([](QPointer<WebRtcService> self, std::shared_ptr<RTCDataChannelNative> channel,
                         QByteArray frame) -> QCoro::Task<void> {
            try {
                {
                    auto awaited = channel->send(DataChannelMessage::fromBinary(std::move(frame)));
                    co_await awaited;
                }
            } catch (const std::exception& e) {
                if (!self) co_return;
                // Failed sends share this counter with packets dropped for backpressure, so
                // together they use up the first five log lines.
                if (++self->_screenAudioDropped <= 5)
                    self->writeLog(QStringLiteral("screen-audio send failed (dropped): ") + what(e));
            }
        }(self, channel, encodeScreenAudioFrame(packet)));
        return;
    }
    ++_screenAudioDropped;
    // Logs drops 1 to 5, then 250, 500 and so on, to keep a long stall from flooding the log.
    if (_screenAudioDropped <= 5 || _screenAudioDropped % 250 == 0)
        writeLog(QStringLiteral("screen-audio backpressure: dropped %1 (buffered=%2B sent=%3)")
                     .arg(_screenAudioDropped)
                     .arg(level)
                     .arg(_screenAudioSent));
}

}  // namespace tarvex
