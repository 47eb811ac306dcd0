#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace audio_sidecar {

// Where a mode reads its binary records from (standard input in the program, memory in tests).
class ByteSource {
  public:
    virtual ~ByteSource() = default;

    // Reads up to size bytes; returns 0 only at the end of input.
    virtual size_t ReadSome(void* data, size_t size) = 0;

    // Reads until size bytes have arrived or the input ended; returns the bytes read.
    size_t ReadFully(void* data, size_t size);

    // Reads and drops size bytes; returns false when the input ended first.
    bool Skip(size_t size);
};

// Where a mode writes its binary records to (standard output in the program).
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void Write(const void* data, size_t size) = 0;
    virtual void Flush() {}
};

// A file descriptor as a source. A signal that interrupts a blocking read ends the input once the
// running flag has been cleared, so a stop request never waits for the writer.
class FdByteSource : public ByteSource {
  public:
    explicit FdByteSource(int fd) : _fd(fd) {}
    size_t ReadSome(void* data, size_t size) override;

  private:
    int _fd;
};

// A file descriptor as a sink. Write errors (a reader that went away) are dropped on purpose: the
// producing mode goes on until its own stop condition.
class FdByteSink : public ByteSink {
  public:
    explicit FdByteSink(int fd) : _fd(fd) {}
    void Write(const void* data, size_t size) override;

  private:
    int _fd;
};

class MemoryByteSource : public ByteSource {
  public:
    explicit MemoryByteSource(std::vector<uint8_t> bytes) : _bytes(std::move(bytes)) {}
    MemoryByteSource(const uint8_t* data, size_t size) : _bytes(data, data + size) {}
    size_t ReadSome(void* data, size_t size) override;

  private:
    std::vector<uint8_t> _bytes;
    size_t _position = 0;
};

// Collects everything written; safe to read from another thread through Snapshot.
class MemoryByteSink : public ByteSink {
  public:
    void Write(const void* data, size_t size) override;
    std::vector<uint8_t> Snapshot() const;

  private:
    mutable std::mutex _mutex;
    std::vector<uint8_t> _bytes;
};

}  // namespace audio_sidecar
