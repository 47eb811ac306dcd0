#pragma once
// The binary frames of the peer data channels: one type byte, then a layout per type (integers
// little-endian). Every received message goes through `readDataFrame`, which either yields one typed
// record or says why the message was refused; nothing else looks at raw bytes.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

namespace tarvex {

// The two connections a peer can have: general data, and the relay-free lane of content shares.
enum class DataLane { general, share };

QString laneTag(DataLane lane);
// "share_chunk" travels on the share lane, every other kind on the general lane.
DataLane laneForKind(const QString& kind);

enum class DataFrameType : std::uint8_t {
    fileStart = 0x00,
    shardStart = 0x01,
    shareChunkStart = 0x02,
    screenAudio = 0x03,
    gossipOp = 0x04,
    pong = 0xFC,
    ping = 0xFE,
    continuation = 0xFF,
};

inline constexpr qsizetype kMaxDataMessageBytes = 65536;
inline constexpr qsizetype kFrameIdBytes = 64;
inline constexpr qsizetype kFileStartHeaderBytes = 1 + kFrameIdBytes + 8;       // 73
inline constexpr qsizetype kShardStartHeaderBytes = kFileStartHeaderBytes + 2;  // 75
inline constexpr qsizetype kShareStartHeaderBytes = kFileStartHeaderBytes + 4;  // 77
inline constexpr qsizetype kContinuationHeaderBytes = 1 + kFrameIdBytes;        // 65
inline constexpr qsizetype kMaxContinuationDataBytes = kMaxDataMessageBytes - kContinuationHeaderBytes;

// The kinds of transfer the core names: "file", "shard", "share_chunk".
QString kindOfStartType(DataFrameType type);
DataFrameType startTypeOfKind(const QString& kind);
qsizetype startHeaderBytes(DataFrameType type);

// The first frame of a file, shard or share chunk.
struct StartFrame {
    DataFrameType type = DataFrameType::fileStart;
    QString transferId;
    std::uint64_t totalSize = 0;
    std::uint16_t shardIndex = 0;  // shards only
    std::uint32_t chunkIndex = 0;  // share chunks only
    QByteArray data;
    QString kind() const { return kindOfStartType(type); }
    bool operator==(const StartFrame&) const = default;
};

struct ContinuationFrame {
    QString transferId;
    QByteArray data;
    bool operator==(const ContinuationFrame&) const = default;
};

struct ScreenAudioFrame {
    QByteArray packet;
    bool operator==(const ScreenAudioFrame&) const = default;
};

struct GossipOpFrame {
    QByteArray operation;
    bool operator==(const GossipOpFrame&) const = default;
};

struct PingFrame {
    bool operator==(const PingFrame&) const = default;
};

struct PongFrame {
    bool operator==(const PongFrame&) const = default;
};

using DataFrame =
    std::variant<StartFrame, ContinuationFrame, ScreenAudioFrame, GossipOpFrame, PingFrame, PongFrame>;

// Why a message was not read; `reason` is a short text for the log line.
struct FrameRejection {
    QString reason;
};

using FrameReadResult = std::variant<DataFrame, FrameRejection>;

// Reads one received message on a lane. Refused: an empty message, an unknown type, a frame the
// lane does not carry (share chunks only on the share lane, nothing but share chunks and
// continuations there), a frame shorter than its header, a message longer than 65536 bytes, a
// one-byte type with trailing bytes, and transfer ids that are empty, not UTF-8 or could name a
// path (see `isSafeTransferId`).
FrameReadResult readDataFrame(const QByteArray& message, DataLane lane);

// A transfer id becomes part of a file name: letters, digits, '-', '_' and '.', not only dots.
bool isSafeTransferId(const QString& id);

// The id field: the id's UTF-8 cut to 64 bytes (never inside a character) and filled with zeros.
QByteArray padFrameId(const QString& id);
// What the receiver reads for an id (the cut form of a long id).
QString wireTransferId(const QString& id);

QByteArray encodeStartFrame(const StartFrame& frame);
QByteArray encodeContinuationFrame(const QString& transferId, const QByteArray& data);
QByteArray encodeScreenAudioFrame(const QByteArray& packet);
QByteArray encodeGossipOpFrame(const QByteArray& operation);
QByteArray encodePingFrame();
QByteArray encodePongFrame();

// How many bytes of the file the first frame of a transfer carries at most.
qsizetype maxStartDataBytes(DataFrameType type);

}  // namespace tarvex
