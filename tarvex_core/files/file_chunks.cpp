#include "files/file_chunks.h"

#include <algorithm>
#include <fstream>

#include "base64.h"
#include "core_failure.h"
#include "transport/peer_transport.h"

namespace tarvex::corelib::chunked {

namespace fs = std::filesystem;

std::uint32_t chunksOf(std::uint64_t bytes) {
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (bytes + kChunkBytes - 1) / kChunkBytes));
}

void sendFile(const std::string& peerId, const std::string& kind, const fs::path& file,
              const std::function<nlohmann::json(std::uint32_t chunk)>& fieldsOf) {
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (!in || ec) throw CoreFailure("cannot read " + file.string());
    const auto chunks = chunksOf(size);
    std::vector<std::uint8_t> buffer(kChunkBytes);
    for (std::uint32_t c = 0; c < chunks; ++c) {
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
        auto body = fieldsOf(c);
        body["chunk"] = c;
        body["chunks"] = chunks;
        body["data"] = base64Of({buffer.data(), got});
        const auto text = body.dump();
        PeerRouter::instance().sendToPeer(peerId, kind, {text.begin(), text.end()});
    }
}

bool appendChunk(Incoming* in, const std::vector<std::uint8_t>& data) {
    std::ofstream out(in->path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) throw CoreFailure("cannot write " + in->path.string());
    ++in->next;
    return in->next == in->chunks;
}

std::optional<std::uint32_t> wholeChunksOnDisk(const fs::path& part, std::uint32_t chunks) {
    std::error_code ec;
    const auto size = fs::file_size(part, ec);
    if (ec || chunks == 0) return std::nullopt;
    // Every chunk but the last fills kChunkBytes, so whole chunks on disk are what was written.
    const auto written = static_cast<std::uint32_t>(std::min<std::uint64_t>(size / kChunkBytes, chunks - 1));
    fs::resize_file(part, std::uint64_t{written} * kChunkBytes, ec);
    if (ec) return std::nullopt;
    return written;
}

}  // namespace tarvex::corelib::chunked
