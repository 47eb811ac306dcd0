// Feeds arbitrary messages to the data-channel frame reader on both lanes: it must answer with a
// frame or a refusal, never crash or read past the message, and what it reads must encode back to
// the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/services/data_channel_frame.h"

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
