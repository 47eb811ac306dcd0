/*
 * Turns start and continuation frames into files on disk and answers each frame with a step for
 * the caller to act on. A start frame makes the map entry and opens its file; from then on both
 * kinds of frame pass through one write step, which counts the bytes and ends the transfer once
 * the announced size is reached. An entry lives only while bytes are awaited: completion, failure,
 * the end of a lane and clearing all remove it. Completion alone leaves the file behind.
 */
#include "app/media/transport/incoming_transfers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarvex {

// The file stays open while the entry is in the map. info.received counts the bytes handed to it
// and never passes info.totalSize.
struct IncomingTransfers::Transfer {
    IncomingTransferInfo info;
    std::unique_ptr<QFile> file;
    // The value of info.received at the last report; write() measures the next progress step from
    // it.
    std::uint64_t lastReported = 0;
};

namespace {

void removeQuietly(const QString& path) {
    if (!path.isEmpty()) QFile::remove(path);
}

}  // namespace

IncomingTransfers::IncomingTransfers(std::function<QString()> filesFolder, IncomingTransferLimits limits)
    : _filesFolder(std::move(filesFolder)), _limits(limits) {}

IncomingTransfers::~IncomingTransfers() {
    clear();
}

bool IncomingTransfers::has(const QString& peerId, const QString& transferId) const {
    return _transfers.count({peerId, transferId}) != 0;
}

std::optional<QString> IncomingTransfers::folder() {
    // Only a success is kept: when the name is empty or the folder cannot be made, the next call
    // asks again.
    if (_folder) return _folder;
    const QString path = _filesFolder ? _filesFolder() : QString();
    if (path.isEmpty() || !QDir().mkpath(path)) return std::nullopt;
    _folder = QDir(path).canonicalPath();
    return _folder;
}

std::optional<QString> IncomingTransfers::tempPathFor(const QString& peerId, const QString& transferId) {
    if (!isSafeTransferId(transferId)) return std::nullopt;
    const std::optional<QString> base = folder();
    if (!base) return std::nullopt;
    // Whatever the peer id contains, 16 hex digits fit a file name, and two peers that pick the
    // same transfer id do not share a file.
    const QString peerTag = QString::fromLatin1(
        QCryptographicHash::hash(peerId.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const QDir dir(*base);
    const QString path = dir.filePath(QStringLiteral(".webrtc_recv_%1_%2.tmp").arg(peerTag, transferId));
    // Checks the path as built: its parent must be the files folder itself.
    if (QFileInfo(path).absoluteDir() != dir) return std::nullopt;
    return path;
}

// Sums announced sizes, not received bytes: a transfer of 3 GiB with 1 MiB received still counts
// as 3 GiB, which keeps room for the rest of it.
std::uint64_t IncomingTransfers::pendingBytes() const {
    std::uint64_t total = 0;
    for (const auto& [key, transfer] : _transfers) total += transfer->info.totalSize;
    return total;
}

std::size_t IncomingTransfers::countFor(const QString& peerId) const {
    std::size_t count = 0;
    for (const auto& [key, transfer] : _transfers) count += key.first == peerId ? 1 : 0;
    return count;
}

TransferStep IncomingTransfers::start(const QString& peerId, const StartFrame& frame) {
    TransferStep step;
    const Key key{peerId, frame.transferId};
    // A repeated id starts over. The old transfer goes before the limits are checked, so it does
    // not count against its own replacement; a start that is then refused has still ended it, and
    // `discarded` says so in both cases.
    if (auto stale = _transfers.find(key); stale != _transfers.end()) {
        step.discarded = stale->second->info;
        // Closed before the removal: Windows does not delete a file that is still open.
        stale->second->file.reset();
        removeQuietly(stale->second->info.tempPath);
        _transfers.erase(stale);
    }
    step.transfer = {.transferId = frame.transferId,
                     .peerId = peerId,
                     .kind = frame.kind(),
                     .totalSize = frame.totalSize,
                     .shardIndex = frame.shardIndex,
                     .chunkIndex = frame.chunkIndex};
    // Holds for the early returns below; write() answers with a step of its own, into which only
    // `discarded` is carried over.
    step.outcome = TransferStep::Outcome::refused;
    // Comes before the sum below: with the default limits that sum is at most 8 GiB plus 4 GiB and
    // cannot wrap.
    if (frame.totalSize > _limits.maxTransferBytes) {
        step.reason = QStringLiteral("announced size %1 is over the limit of %2 bytes")
                          .arg(frame.totalSize)
                          .arg(_limits.maxTransferBytes);
        return step;
    }
    if (_transfers.size() >= _limits.maxTransfers || countFor(peerId) >= _limits.maxPerPeer) {
        step.reason = QStringLiteral("too many transfers in progress");
        return step;
    }
    // With the default 8 GiB, two transfers of 3 GiB leave room for one of 2 GiB, but not for
    // another of 3.
    if (pendingBytes() + frame.totalSize > _limits.maxPendingBytes) {
        step.reason = QStringLiteral("transfers in progress already announce %1 bytes").arg(pendingBytes());
        return step;
    }
    const std::optional<QString> path = tempPathFor(peerId, frame.transferId);
    if (!path) {
        step.reason = QStringLiteral("no place for the temporary file");
        return step;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->info = step.transfer;
    transfer->info.tempPath = *path;
    transfer->file = std::make_unique<QFile>(*path);
    // Truncating drops whatever an earlier transfer left under this name. On failure there is
    // nothing to undo, as the map has no entry yet.
    if (!transfer->file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        step.reason = QStringLiteral("cannot write ") + QFileInfo(*path).fileName() + QStringLiteral(": ") +
                      transfer->file->errorString();
        return step;
    }
    Transfer& stored = *_transfers.emplace(key, std::move(transfer)).first->second;
    // The start frame brings the first bytes itself. An announced size of 0 completes here with an
    // empty file. `stored` may be gone after the call, since write() can end the transfer.
    TransferStep written = write(stored, frame.data, true);
    written.discarded = step.discarded;
    return written;
}

TransferStep IncomingTransfers::append(const QString& peerId, DataLane lane, const ContinuationFrame& frame) {
    TransferStep step;
    const auto it = _transfers.find({peerId, frame.transferId});
    if (it == _transfers.end()) {
        step.note = QStringLiteral("no transfer in progress");
        return step;
    }
    // The lane follows from the kind given in the start frame. A frame on the other lane is
    // dropped and the transfer stays open.
    if (it->second->info.lane() != lane) {
        step.note = QStringLiteral("continuation on the ") + laneTag(lane) + QStringLiteral(" lane");
        return step;
    }
    return write(*it->second, frame.data, false);
}

TransferStep IncomingTransfers::write(Transfer& transfer, const QByteArray& data, bool first) {
    TransferStep step;
    // A copy, because finish() and fail() destroy the transfer that holds these ids.
    const Key key{transfer.info.peerId, transfer.info.transferId};
    // Bytes past the announced size are not written; the transfer ends at that size.
    const std::uint64_t room = transfer.info.totalSize - transfer.info.received;
    // With 100 bytes announced and 90 received, a frame of 25 bytes has room for 10, so 10 are
    // written and the transfer is done.
    const qsizetype take = qsizetype(std::min<std::uint64_t>(room, std::uint64_t(data.size())));
    if (take > 0 && transfer.file->write(data.constData(), take) != take) {
        step.transfer = transfer.info;
        return fail(key, step, transfer.file->errorString());
    }
    transfer.info.received += std::uint64_t(take);
    const bool done = transfer.info.received >= transfer.info.totalSize;
    step.outcome = TransferStep::Outcome::progress;
    // If the first frame brings 16384 bytes, it is reported, and the next report is due at 16384 +
    // 524288 = 540672 bytes or at the end.
    step.reportProgress =
        first || done || transfer.info.received - transfer.lastReported >= kProgressStepBytes;
    if (step.reportProgress) transfer.lastReported = transfer.info.received;
    // Copied before finish(), after which `transfer` no longer exists.
    step.transfer = transfer.info;
    if (done) return finish(key, step);
    return step;
}

// The key must be in the map; write() calls this only for a transfer it has just served.
TransferStep IncomingTransfers::finish(const Key& key, TransferStep step) {
    const auto it = _transfers.find(key);
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    _transfers.erase(it);
    // QFile buffers its writes, so a full disk may show only here. The result is kept, the file
    // closed, and the size then read afresh from the disk.
    const bool flushed = transfer->file->flush();
    transfer->file->close();
    transfer->file.reset();
    const QFileInfo written(transfer->info.tempPath);
    if (!flushed || !written.exists() || std::uint64_t(written.size()) < transfer->info.totalSize) {
        removeQuietly(transfer->info.tempPath);
        step.outcome = TransferStep::Outcome::failed;
        step.reason = kIncompleteReason;
        return step;
    }
    step.outcome = TransferStep::Outcome::completed;
    return step;
}

TransferStep IncomingTransfers::fail(const Key& key, TransferStep step, const QString& reason) {
    if (const auto it = _transfers.find(key); it != _transfers.end()) {
        it->second->file.reset();
        removeQuietly(it->second->info.tempPath);
        _transfers.erase(it);
    }
    step.outcome = TransferStep::Outcome::failed;
    step.reason = reason;
    return step;
}

std::vector<IncomingTransferInfo> IncomingTransfers::failLane(const QString& peerId, DataLane lane) {
    std::vector<IncomingTransferInfo> failed;
    for (auto it = _transfers.begin(); it != _transfers.end();) {
        if (it->first.first == peerId && it->second->info.lane() == lane) {
            failed.push_back(it->second->info);
            it->second->file.reset();
            removeQuietly(it->second->info.tempPath);
            it = _transfers.erase(it);
        } else {
            ++it;
        }
    }
    return failed;
}

// Files of completed transfers stay, as those have already left the map.
void IncomingTransfers::clear() {
    for (auto& [key, transfer] : _transfers) {
        transfer->file.reset();
        removeQuietly(transfer->info.tempPath);
    }
    _transfers.clear();
}

}  // namespace tarvex
