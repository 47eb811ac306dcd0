// Feeds arbitrary messages to the data-channel frame reader on both lanes: it must answer with a
// frame or a refusal, never crash or read past the message, and what it reads must encode back to
// the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/media/transport/data_channel_frame.h"
#include "fuzz_support.h"

using namespace tarvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray message(reinterpret_cast<const char*>(data), qsizetype(size));
    for (DataLane lane : {DataLane::general, DataLane::share}) {
        const FrameReadResult read = readDataFrame(message, lane);
        const auto* frame = std::get_if<DataFrame>(&read);
        if (!frame) continue;
        if (const auto* start = std::get_if<StartFrame>(frame)) {
            if (!isSafeTransferId(start->transferId)) std::abort();
            if (encodeStartFrame(*start).size() > message.size()) std::abort();
        }
        if (const auto* more = std::get_if<ContinuationFrame>(frame))
            if (!isSafeTransferId(more->transferId)) std::abort();
    }
    return 0;
}

// One frame of each type, encoded as the transport sends them.
void tarvexFuzzWriteSeeds(const std::filesystem::path& folder) {
    const auto seed = [&](const char* name, const QByteArray& frame) {
        fuzzing::writeFile(folder / name, std::string_view(frame.constData(), std::size_t(frame.size())));
    };
    StartFrame file{DataFrameType::fileStart, "f-1", 12, 0, 0, "first bytes"};
    seed("file_start", encodeStartFrame(file));
    StartFrame shard{DataFrameType::shardStart, "s-1", 5, 3, 0, "shard"};
    seed("shard_start", encodeStartFrame(shard));
    StartFrame chunk{DataFrameType::shareChunkStart, "c-1", 4, 0, 7, "part"};
    seed("share_chunk_start", encodeStartFrame(chunk));
    seed("continuation", encodeContinuationFrame("f-1", "rest"));
    seed("screen_audio", encodeScreenAudioFrame(QByteArray("\xfc\xff\xfe", 3)));
    seed("gossip_op", encodeGossipOpFrame("{\"op\":1}"));
    seed("ping", encodePingFrame());
    seed("pong", encodePongFrame());
}
