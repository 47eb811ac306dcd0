/*
 * Mixes the sound of several processes into one steady stream. Each source's capture callback
 * appends to that source's queue, and the mixing thread takes from all queues under the same lock,
 * paced by a steady clock and not by the arrival of data. Start fills the source list before any
 * capture begins, and Stop ends the mixing thread before it stops the capturers and clears the
 * list.
 */
#include "audio_sidecar/multi_process_capturer.h"

#include <algorithm>
#include <chrono>

#include "audio_sidecar/log.h"
#include "audio_sidecar/sample_mix.h"
#include "log.h"

namespace audio_sidecar {
namespace {}  // namespace

// Stop joins the mixing thread first, because that thread calls _callback without holding a lock.
MultiProcessCapturer::~MultiProcessCapturer() {
    Stop();
    _callback = nullptr;
}

bool MultiProcessCapturer::Start(CaptureCallback callback, const std::vector<uint32_t>& pids) {
    // A second Start while running succeeds but ignores the new callback and pids.
    if (_running.load()) return true;
    _callback = std::move(callback);
    if (!_backend.IsProcessLoopbackSupported()) {
        Log(kCapture, "MultiCapturer: process loopback requires Windows 10 2004+");
        return false;
    }
    for (uint32_t pid : pids) {
        auto source = std::make_unique<MixSource>();
        source->capturer = _backend.CreateProcessCapturer();
        source->pid = pid;
        _sources.push_back(std::move(source));
    }
    // Running is set before the sources start so that their first chunks are kept.
    _running.store(true);
    size_t started = 0;
    for (size_t i = 0; i < _sources.size(); ++i) {
        MixSource& source = *_sources[i];
        // The callback captures the index, which stays valid because the list no longer grows once
        // captures start.
        const bool ok =
            source.capturer->Start([this, i](const int16_t* samples, int, int, uint64_t,
                                             uint64_t frames) { OnSourceChunk(i, samples, frames); },
                                   source.pid, true);
        if (!ok) {
            Log(kCapture, "MultiCapturer: FAILED to start capture for pid %u", source.pid);
            // The entry stays in the list so that the other indexes keep their meaning; its empty
            // queue adds nothing to the mix. Start still succeeds if every source fails.
            source.capturer.reset();
            continue;
        }
        Log(kCapture, "MultiCapturer: started INCLUDE capture for pid %u", source.pid);
        ++started;
    }
    try {
        _thread = std::thread(&MultiProcessCapturer::MixThread, this);
    } catch (const std::system_error&) {
        Log(kCapture, "MultiCapturer: cannot start the mixing thread");
        _running.store(false);
        for (auto& source : _sources) {
            if (source->capturer) source->capturer->Stop();
        }
        _sources.clear();
        return false;
    }
    Log(kCapture, "MultiCapturer: %zu/%zu source(s) capturing, mixer running", started, pids.size());
    return true;
}

void MultiProcessCapturer::Stop() {
    // The exchange lets one caller do the teardown; later calls return at once.
    if (!_running.exchange(false)) return;
    { std::lock_guard lock(_stopMutex); }
    // Taking and releasing _stopMutex first closes the gap between the thread's check of _running
    // and its wait, where a notification would be lost.
    _stop.notify_all();
    if (_thread.joinable()) _thread.join();
    for (auto& source : _sources) {
        if (source->capturer) source->capturer->Stop();
    }
    _sources.clear();
    Log(kCapture, "MultiCapturer: stopped");
}

void MultiProcessCapturer::OnSourceChunk(size_t index, const int16_t* samples, uint64_t frames) {
    if (!_running.load()) return;
    std::lock_guard lock(_lock);
    if (index >= _sources.size()) return;
    std::deque<int16_t>& queue = _sources[index]->queue;
    // Samples must be interleaved stereo, hence two values per frame.
    queue.insert(queue.end(), samples, samples + frames * 2);
    // The oldest samples go first, which bounds the delay: 19000 queued plus 960 new make 19960,
    // so 760 are dropped.
    if (queue.size() > kQueueCapSamples) {
        queue.erase(queue.begin(),
                    queue.begin() + static_cast<std::ptrdiff_t>(queue.size() - kQueueCapSamples));
    }
}

size_t MultiProcessCapturer::QueuedSamples(size_t index) {
    std::lock_guard lock(_lock);
    return index < _sources.size() ? _sources[index]->queue.size() : 0;
}

void MultiProcessCapturer::MixThread() {
    using Clock = std::chrono::steady_clock;
    Log(kCapture, "MultiCapturer: mix thread started");
    std::vector<int16_t> mix(kChunkSamples);
    const Clock::time_point start = Clock::now();
    unsigned long long emitted = 0;
    while (_running.load()) {
        {
            std::unique_lock lock(_stopMutex);
            if (_stop.wait_for(lock, std::chrono::milliseconds(5), [this] { return !_running.load(); }))
                break;
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // Chunks are owed by total elapsed time, so late wakeups do not add up to drift. At 37 ms
        // with 1 chunk emitted, 3 are due and the loop delivers 2.
        const auto due = static_cast<unsigned long long>(elapsed) / 10;
        while (emitted < due && _running.load()) {
            std::fill(mix.begin(), mix.end(), 0);
            {
                std::lock_guard lock(_lock);
                for (auto& source : _sources) {
                    // A short queue gives what it has, and the rest of the chunk keeps the zeros
                    // or the other sources' sound.
                    const size_t n = std::min(source->queue.size(), kChunkSamples);
                    MixSaturating(mix.data(), source->queue, n);
                    source->queue.erase(source->queue.begin(),
                                        source->queue.begin() + static_cast<std::ptrdiff_t>(n));
                }
            }
            // The callback runs outside _lock, so a slow receiver does not block the capture
            // threads.
            if (_callback) _callback(mix.data(), 16, 48000, 2, kChunkFrames);
            ++emitted;
        }
    }
    Log(kCapture, "MultiCapturer: mix thread exiting (emitted %llu frames)", emitted);
}

}  // namespace audio_sidecar
