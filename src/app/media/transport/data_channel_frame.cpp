/*
 * Turns typed records into the bytes of a data channel message and back. The encoders write the
 * type byte, the padded id where the type has one, little-endian numbers and then the data; they
 * check no sizes, so callers must keep within the message limit. `readDataFrame` does the
 * checking, in an order that matters: size, type, lane, header length and id are settled before a
 * number is read. The small mappings between kinds, types, lanes and header sizes keep both
 * directions on the same layout.
 */
#include "app/media/transport/data_channel_frame.h"

#include <QStringDecoder>
#include <QtEndian>

namespace tarvex {

namespace {

template <typename T>
void appendLittle(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Checks no bounds: the caller must have made sure that `offset + sizeof(T)` lies within the
// message. The offset need not be aligned.
template <typename T>
T readLittle(const QByteArray& in, qsizetype offset) {
    return qFromLittleEndian<T>(in.constData() + offset);
}

QString hexType(std::uint8_t type) {
    return QStringLiteral("0x") + QString::number(type, 16);
}

// The id field up to its first zero byte, decoded strictly; none when it is not UTF-8.
std::optional<QString> extractId(const QByteArray& message) {
    QByteArray field = message.mid(1, kFrameIdBytes);
    const qsizetype zero = field.indexOf('\0');
    // An id that fills all 64 bytes has no zero after it and is taken whole.
    if (zero >= 0) field.truncate(zero);
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString id = decoder.decode(field);
    if (decoder.hasError()) return std::nullopt;
    return id;
}

// Continuations pass on both lanes, a share chunk start only on the share lane, and the other
// types only on the general one. Ping and pong are answered before this is asked.
bool laneCarries(DataLane lane, std::uint8_t type) {
    const bool shareOnly = type == std::uint8_t(DataFrameType::shareChunkStart);
    if (lane == DataLane::share) return shareOnly || type == std::uint8_t(DataFrameType::continuation);
    return !shareOnly;
}

}  // namespace

QString laneTag(DataLane lane) {
    return lane == DataLane::share ? QStringLiteral("share") : QStringLiteral("general");
}

DataLane laneForKind(const QString& kind) {
    return kind == QLatin1String("share_chunk") ? DataLane::share : DataLane::general;
}

QString kindOfStartType(DataFrameType type) {
    switch (type) {
        case DataFrameType::shardStart:
            return QStringLiteral("shard");
        case DataFrameType::shareChunkStart:
            return QStringLiteral("share_chunk");
        // Anything that is not a shard or share chunk start counts as a file, so callers should
        // pass start types only.
        default:
            return QStringLiteral("file");
    }
}

// The reverse of `kindOfStartType`; an unknown kind becomes a file start, just as `laneForKind`
// sends it to the general lane.
DataFrameType startTypeOfKind(const QString& kind) {
    if (kind == QLatin1String("shard")) return DataFrameType::shardStart;
    if (kind == QLatin1String("share_chunk")) return DataFrameType::shareChunkStart;
    return DataFrameType::fileStart;
}

qsizetype startHeaderBytes(DataFrameType type) {
    switch (type) {
        case DataFrameType::shardStart:
            return kShardStartHeaderBytes;
        case DataFrameType::shareChunkStart:
            return kShareStartHeaderBytes;
        default:
            return kFileStartHeaderBytes;
    }
}

// What is left of 65536 bytes after the header: 65463 for a file, 65461 for a shard, 65459 for a
// share chunk.
qsizetype maxStartDataBytes(DataFrameType type) {
    return kMaxDataMessageBytes - startHeaderBytes(type);
}

// Works on the decoded text and refuses separators and non-ASCII letters. "a..b" passes, while "."
// and ".." fail because they hold nothing but dots.
bool isSafeTransferId(const QString& id) {
    if (id.isEmpty()) return false;
    bool onlyDots = true;
    for (const QChar c : id) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'-' || c == u'_' || c == u'.';
        if (!plain) return false;
        if (c != u'.') onlyDots = false;
    }
    return !onlyDots;
}

QByteArray padFrameId(const QString& id) {
    QByteArray utf8 = id.toUtf8();
    if (utf8.size() > kFrameIdBytes) {
        qsizetype cut = kFrameIdBytes;
        // Step back over continuation bytes so the cut never splits a character.
        while (cut > 0 && (std::uint8_t(utf8[cut]) & 0xC0) == 0x80) --cut;
        utf8.truncate(cut);
    }
    // The field is filled to exactly 64 bytes, because the offsets behind it are fixed.
    utf8.append(QByteArray(kFrameIdBytes - utf8.size(), '\0'));
    return utf8;
}

// Runs the id through the same padding and cutting as the encoders, so a sender can match its long
// id against the one the receiver uses.
QString wireTransferId(const QString& id) {
    QByteArray field = padFrameId(id);
    const qsizetype zero = field.indexOf('\0');
    if (zero >= 0) field.truncate(zero);
    return QString::fromUtf8(field);
}

// Puts the type at offset 0, the id at 1, the total size at 65 and, for shards and share chunks,
// the index at 73. `readDataFrame` relies on these offsets, so a change must be made in both.
QByteArray encodeStartFrame(const StartFrame& frame) {
    QByteArray out;
    out.reserve(startHeaderBytes(frame.type) + frame.data.size());
    out.append(char(frame.type));
    out.append(padFrameId(frame.transferId));
    appendLittle<std::uint64_t>(out, frame.totalSize);
    if (frame.type == DataFrameType::shardStart) appendLittle<std::uint16_t>(out, frame.shardIndex);
    if (frame.type == DataFrameType::shareChunkStart) appendLittle<std::uint32_t>(out, frame.chunkIndex);
    out.append(frame.data);
    return out;
}

// The data may hold up to `kMaxContinuationDataBytes`, 65536 - 65 = 65471 bytes; a longer frame is
// refused by the reader.
QByteArray encodeContinuationFrame(const QString& transferId, const QByteArray& data) {
    QByteArray out;
    out.reserve(kContinuationHeaderBytes + data.size());
    out.append(char(DataFrameType::continuation));
    out.append(padFrameId(transferId));
    out.append(data);
    return out;
}

QByteArray encodeScreenAudioFrame(const QByteArray& packet) {
    return char(DataFrameType::screenAudio) + packet;
}
QByteArray encodeGossipOpFrame(const QByteArray& operation) {
    return char(DataFrameType::gossipOp) + operation;
}
QByteArray encodePingFrame() {
    return QByteArray(1, char(DataFrameType::ping));
}
QByteArray encodePongFrame() {
    return QByteArray(1, char(DataFrameType::pong));
}

FrameReadResult readDataFrame(const QByteArray& message, DataLane lane) {
    if (message.isEmpty()) return FrameRejection{QStringLiteral("empty message")};
    if (message.size() > kMaxDataMessageBytes)
        return FrameRejection{QStringLiteral("oversized message of %1 bytes").arg(message.size())};
    // Made unsigned first, as a plain char may be signed and 0xFE would then print and compare as
    // a negative number.
    const auto type = std::uint8_t(message[0]);
    const auto typed = DataFrameType(type);
    // Handled ahead of the lane check, so both lanes carry them.
    if (typed == DataFrameType::ping || typed == DataFrameType::pong) {
        if (message.size() != 1)
            return FrameRejection{QStringLiteral("%1 with trailing bytes").arg(hexType(type))};
        if (typed == DataFrameType::ping) return DataFrame{PingFrame{}};
        return DataFrame{PongFrame{}};
    }
    // The enum can hold any byte value, so the types are listed by name and a byte from the peer
    // that matches none ends in the default case.
    switch (typed) {
        case DataFrameType::fileStart:
        case DataFrameType::shardStart:
        case DataFrameType::shareChunkStart:
        case DataFrameType::screenAudio:
        case DataFrameType::gossipOp:
        case DataFrameType::continuation:
            break;
        default:
            return FrameRejection{QStringLiteral("unknown frame type %1").arg(hexType(type))};
    }
    if (!laneCarries(lane, type))
        return FrameRejection{
            QStringLiteral("frame type %1 on the %2 lane").arg(hexType(type), laneTag(lane))};
    if (typed == DataFrameType::screenAudio || typed == DataFrameType::gossipOp) {
        // A lone type byte carries no payload and is refused here, so these two records are never
        // empty.
        if (message.size() < 2) return FrameRejection{QStringLiteral("empty %1 frame").arg(hexType(type))};
        if (typed == DataFrameType::screenAudio) return DataFrame{ScreenAudioFrame{message.mid(1)}};
        return DataFrame{GossipOpFrame{message.mid(1)}};
    }
    const qsizetype header =
        typed == DataFrameType::continuation ? kContinuationHeaderBytes : startHeaderBytes(typed);
    // Guards the fixed offsets read below. A frame of exactly the header size passes and has empty
    // data: 77 bytes for a share chunk start.
    if (message.size() < header)
        return FrameRejection{
            QStringLiteral("truncated %1 frame of %2 bytes").arg(hexType(type)).arg(message.size())};
    // The id is checked before a record is built, so a `StartFrame` or `ContinuationFrame` read
    // here holds an id fit for a file name.
    const std::optional<QString> id = extractId(message);
    if (!id) return FrameRejection{QStringLiteral("transfer id is not UTF-8")};
    if (!isSafeTransferId(*id))
        return FrameRejection{QStringLiteral("transfer id with characters a file name may not hold")};
    if (typed == DataFrameType::continuation) return DataFrame{ContinuationFrame{*id, message.mid(header)}};
    StartFrame start;
    start.type = typed;
    start.transferId = *id;
    start.totalSize = readLittle<std::uint64_t>(message, 1 + kFrameIdBytes);
    // The index follows the eight size bytes, at offset 73; for other types the field keeps its
    // default of 0.
    if (typed == DataFrameType::shardStart)
        start.shardIndex = readLittle<std::uint16_t>(message, kFileStartHeaderBytes);
    if (typed == DataFrameType::shareChunkStart)
        start.chunkIndex = readLittle<std::uint32_t>(message, kFileStartHeaderBytes);
    start.data = message.mid(header);
    return DataFrame{std::move(start)};
}

}  // namespace tarvex
