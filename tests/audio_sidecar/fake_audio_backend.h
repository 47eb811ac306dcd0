#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_sidecar/audio_backend.h"
#include "audio_sidecar/byte_stream.h"
#include "test_audio.h"

namespace audio_sidecar::test {

// Delivers a 1000 Hz tone in 480-frame chunks from its own thread as fast as the consumer takes
// them, up to a fixed number of chunks, so capture modes run without a sound server.
class FakeToneSource {
  public:
    explicit FakeToneSource(size_t chunks, int rate = 48000) : _chunks(chunks), _rate(rate) {}
    ~FakeToneSource() { Stop(); }

    void Start(CaptureCallback callback) {
        _running = true;
        _thread = std::thread([this, callback = std::move(callback)] {
            const size_t frames = static_cast<size_t>(_rate / 100);
            for (size_t i = 0; i < _chunks && _running.load(); ++i) {
                const std::vector<int16_t> chunk =
                    Tone(1000.0 * 48000.0 / _rate, frames, 10000.0, i * frames);
                callback(chunk.data(), 16, _rate, 2, frames);
                _delivered.fetch_add(1);
            }
        });
    }
    void Stop() {
        _running = false;
        if (_thread.joinable()) _thread.join();
    }
    size_t delivered() const { return _delivered.load(); }

  private:
    size_t _chunks;
    int _rate;
    std::atomic<bool> _running{false};
    std::atomic<size_t> _delivered{0};
    std::thread _thread;
};

struct FakeCaptureLog {
    std::mutex mutex;
    std::vector<std::string> starts;  // "loopback", "include <pid>", "exclude <pid>"
    void Add(std::string what) {
        std::lock_guard lock(mutex);
        starts.push_back(std::move(what));
    }
};

class FakeLoopbackCapturer final : public WasapiLoopbackCapturer {
  public:
    FakeLoopbackCapturer(FakeCaptureLog& log, size_t chunks, bool fails)
        : _log(log), _tone(chunks), _fails(fails) {}
    bool Start(CaptureCallback callback) override {
        _log.Add("loopback");
        if (_fails) return false;
        _tone.Start(std::move(callback));
        return true;
    }
    void Stop() override { _tone.Stop(); }

  private:
    FakeCaptureLog& _log;
    FakeToneSource _tone;
    bool _fails;
};

class FakeProcessCapturer final : public ProcessAudioCapturer {
  public:
    FakeProcessCapturer(FakeCaptureLog& log, size_t chunks, bool fails, int rate)
        : _log(log), _tone(chunks, rate), _fails(fails) {}
    bool Start(CaptureCallback callback, uint32_t pid, bool include) override {
        _log.Add(std::string(include ? "include " : "exclude ") + std::to_string(pid));
        if (_fails) return false;
        _tone.Start(std::move(callback));
        return true;
    }
    void Stop() override { _tone.Stop(); }

  private:
    FakeCaptureLog& _log;
    FakeToneSource _tone;
    bool _fails;
};

// A device that plays nothing by itself; tests pull its buffers through Pull while it is open.
class FakeOutputDevice final : public AudioOutputDevice {
  public:
    struct Shared {
        std::mutex mutex;
        FillFunction fill;
        bool failOpen = false;
        std::vector<int16_t> played;
    };
    explicit FakeOutputDevice(std::shared_ptr<Shared> shared) : _shared(std::move(shared)) {}
    bool Open(FillFunction fill) override {
        std::lock_guard lock(_shared->mutex);
        if (_shared->failOpen) return false;
        _shared->fill = std::move(fill);
        return true;
    }
    void Close() override {
        std::lock_guard lock(_shared->mutex);
        _shared->fill = nullptr;
    }

    // Pulls buffers until `buffers` have been played.
    static void Pull(Shared& shared, size_t buffers) {
        std::lock_guard lock(shared.mutex);
        if (!shared.fill) return;
        int16_t buffer[960];
        for (size_t i = 0; i < buffers; ++i) {
            shared.fill(buffer, 960);
            shared.played.insert(shared.played.end(), buffer, buffer + 960);
        }
    }

  private:
    std::shared_ptr<Shared> _shared;
};

class FakeSessionEnum final : public AudioSessionEnum {
  public:
    std::unordered_map<uint64_t, uint32_t> windows;
    std::vector<RenderSession> sessions;
    ProcessTable table;
    uint32_t WindowPid(uint64_t handle) override {
        const auto it = windows.find(handle);
        return it == windows.end() ? 0 : it->second;
    }
    std::vector<RenderSession> ListRenderSessions() override { return sessions; }
    ProcessTable SnapshotProcesses() override { return table; }
    std::string ImageName(uint32_t pid) override {
        const auto it = table.image.find(pid);
        return it == table.image.end() ? std::string() : it->second;
    }
};

class FakeAudioBackend final : public AudioBackend {
  public:
    FakeCaptureLog log;
    size_t chunks = 50;
    bool loopbackFails = false;
    bool processFails = false;
    int processRate = 48000;
    bool processSupported = true;
    std::shared_ptr<FakeOutputDevice::Shared> output = std::make_shared<FakeOutputDevice::Shared>();
    FakeSessionEnum sessions;

    std::unique_ptr<WasapiLoopbackCapturer> CreateLoopbackCapturer() override {
        return std::make_unique<FakeLoopbackCapturer>(log, chunks, loopbackFails);
    }
    std::unique_ptr<ProcessAudioCapturer> CreateProcessCapturer() override {
        return std::make_unique<FakeProcessCapturer>(log, chunks, processFails, processRate);
    }
    std::unique_ptr<AudioOutputDevice> CreateOutputDevice() override {
        return std::make_unique<FakeOutputDevice>(output);
    }
    AudioSessionEnum& SessionEnum() override { return sessions; }
    bool IsProcessLoopbackSupported() override { return processSupported; }
};

// A memory source that runs a hook once, when the reader reaches the end of its bytes (and before
// it reports the end), so a test can act while the mode is still inside its read loop.
class HookedByteSource final : public ByteSource {
  public:
    HookedByteSource(std::vector<uint8_t> bytes, std::function<void()> atEnd)
        : _inner(std::move(bytes)), _atEnd(std::move(atEnd)) {}
    size_t ReadSome(void* data, size_t size) override {
        const size_t n = _inner.ReadSome(data, size);
        if (n == 0 && _atEnd) {
            auto hook = std::move(_atEnd);
            _atEnd = nullptr;
            hook();
        }
        return n;
    }

  private:
    MemoryByteSource _inner;
    std::function<void()> _atEnd;
};

}  // namespace audio_sidecar::test
