#pragma once
// The files, shards and share chunks being received over the data channels. Each transfer is
// keyed by the peer that started it and its id, so a peer can neither continue nor end another
// peer's transfer. The bytes stream into a temporary file in the data folder's "files" folder,
// never past the size the start frame announced, and within limits on the number of transfers and
// on the bytes announced by all of them together, so a peer cannot fill the disk.

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/media/transport/data_channel_frame.h"

class QFile;

namespace tarvex {

struct IncomingTransferLimits {
    std::size_t maxTransfers = 32;
    std::size_t maxPerPeer = 8;
    std::uint64_t maxTransferBytes = std::uint64_t(4) << 30;  // one transfer
    std::uint64_t maxPendingBytes = std::uint64_t(8) << 30;   // all transfers in progress
};

struct IncomingTransferInfo {
    QString transferId;
    QString peerId;
    QString kind;
    std::uint64_t totalSize = 0;
    std::uint16_t shardIndex = 0;
    std::uint32_t chunkIndex = 0;
    QString tempPath;
    std::uint64_t received = 0;
    DataLane lane() const { return laneForKind(kind); }
};

// What one frame did to the transfers.
struct TransferStep {
    enum class Outcome {
        ignored,    // nothing to do (unknown transfer, wrong lane); `note` says why
        refused,    // a start frame over the limits or whose file could not be opened; nothing kept
        progress,   // bytes written; `reportProgress` tells whether a progress report is due
        completed,  // the whole size is on disk; the file stays for the core
        failed,     // the transfer ended without its bytes; its file is deleted; `reason` says why
    };
    Outcome outcome = Outcome::ignored;
    IncomingTransferInfo transfer;
    bool reportProgress = false;
    QString note;
    QString reason;
    // A transfer of the same peer and id that a new start frame replaced (its file is deleted).
    std::optional<IncomingTransferInfo> discarded;
};

class IncomingTransfers {
  public:
    static constexpr std::uint64_t kProgressStepBytes = 512 * 1024;
    static inline const QString kIncompleteReason =
        QStringLiteral("Incomplete on disk (flush verify failed)");

    // `filesFolder` names the folder of the temporary files; it is created when first needed.
    IncomingTransfers(std::function<QString()> filesFolder, IncomingTransferLimits limits = {});
    ~IncomingTransfers();
    IncomingTransfers(const IncomingTransfers&) = delete;
    IncomingTransfers& operator=(const IncomingTransfers&) = delete;

    TransferStep start(const QString& peerId, const StartFrame& frame);
    TransferStep append(const QString& peerId, DataLane lane, const ContinuationFrame& frame);

    // Ends every transfer of the peer on the lane; their files are deleted.
    std::vector<IncomingTransferInfo> failLane(const QString& peerId, DataLane lane);
    // Ends every transfer; their files are deleted.
    void clear();

    std::size_t size() const { return _transfers.size(); }
    bool has(const QString& peerId, const QString& transferId) const;
    const IncomingTransferLimits& limits() const { return _limits; }

    // The temporary file of a transfer: inside the files folder, named after a digest of the peer
    // id and the (already checked) transfer id. None when the name would leave the folder.
    std::optional<QString> tempPathFor(const QString& peerId, const QString& transferId);

  private:
    struct Transfer;
    using Key = std::pair<QString, QString>;  // peer id, transfer id

    TransferStep write(Transfer& transfer, const QByteArray& data, bool first);
    TransferStep finish(const Key& key, TransferStep step);
    TransferStep fail(const Key& key, TransferStep step, const QString& reason);
    std::optional<QString> folder();
    std::uint64_t pendingBytes() const;
    std::size_t countFor(const QString& peerId) const;

    std::function<QString()> _filesFolder;
    std::optional<QString> _folder;
    IncomingTransferLimits _limits;
    std::map<Key, std::unique_ptr<Transfer>> _transfers;
};

}  // namespace tarvex
