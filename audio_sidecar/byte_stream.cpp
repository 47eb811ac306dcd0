/*
 * Moves bytes between callers and a file descriptor or a memory buffer. ReadFully and Skip build
 * on each source's ReadSome and join its short reads, so a result below the request means that the
 * input ended. The descriptor source reports a read error in the same way as the end of input.
 */
#include "audio_sidecar/byte_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "audio_sidecar/running_flag.h"

namespace audio_sidecar {

size_t ByteSource::ReadFully(void* data, size_t size) {
    auto* out = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const size_t n = ReadSome(out + done, size - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

bool ByteSource::Skip(size_t size) {
    uint8_t scratch[1024];
    while (size > 0) {
        // Skipping 2500 bytes takes reads of 1024, 1024 and 452.
        const size_t want = std::min(size, sizeof(scratch));
        const size_t n = ReadFully(scratch, want);
        if (n < want) return false;
        size -= n;
    }
    return true;
}

size_t FdByteSource::ReadSome(void* data, size_t size) {
    for (;;) {
        const ssize_t n = ::read(_fd, data, size);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) {
            if (!IsRunning()) return 0;
            continue;
        }
        return 0;
    }
}

void FdByteSink::Write(const void* data, size_t size) {
    const auto* in = static_cast<const uint8_t*>(data);
    // A write may take only part of the data, so the rest is offered again until nothing remains.
    while (size > 0) {
        const ssize_t n = ::write(_fd, in, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        in += n;
        size -= static_cast<size_t>(n);
    }
}

size_t MemoryByteSource::ReadSome(void* data, size_t size) {
    // _position never passes the end, so the subtraction cannot wrap.
    const size_t n = std::min(size, _bytes.size() - _position);
    if (n > 0) std::memcpy(data, _bytes.data() + _position, n);
    _position += n;
    return n;
}

void MemoryByteSink::Write(const void* data, size_t size) {
    const auto* in = static_cast<const uint8_t*>(data);
    std::lock_guard lock(_mutex);
    _bytes.insert(_bytes.end(), in, in + size);
}

std::vector<uint8_t> MemoryByteSink::Snapshot() const {
    // Copies under the lock that Write holds, so a snapshot never contains half a write.
    std::lock_guard lock(_mutex);
    return _bytes;
}

}  // namespace audio_sidecar
