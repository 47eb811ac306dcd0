#include "audio_sidecar/wave_out_player.h"

#include <algorithm>

namespace audio_sidecar {

WaveOutPlayer::WaveOutPlayer(std::unique_ptr<AudioOutputDevice> device) : _device(std::move(device)) {}

WaveOutPlayer::~WaveOutPlayer() {
    Close();
}

bool WaveOutPlayer::Open() {
    if (_open) return true;
    if (!_device) return false;
    if (!_device->Open([this](int16_t* buffer, size_t samples) { FillBuffer(buffer, samples); }))
        return false;
    _open = true;
    return true;
}

void WaveOutPlayer::Close() {
    _open = false;
    if (_device) _device->Close();
}

void WaveOutPlayer::Push(const int16_t* samples, size_t frames, size_t channels) {
    const size_t n = frames * channels;
    std::lock_guard lock(_mutex);
    if (_queue.size() + n > kQueueCap) {
        size_t drop = std::min(_queue.size(), _queue.size() + n - kTrimTarget);
        if (channels > 0) drop -= drop % channels;
        _queue.erase(_queue.begin(), _queue.begin() + static_cast<std::ptrdiff_t>(drop));
        ++_trims;
    }
    _queue.insert(_queue.end(), samples, samples + n);
    _pushed += n;
    _queueMax = std::max(_queueMax, _queue.size());
}

WaveOutPlayer::Stats WaveOutPlayer::TakeStats() {
    std::lock_guard lock(_mutex);
    Stats stats{_queue.size(), _queueMin, _queueMax, _rebuffers, _trims, _pushed, _filled};
    _rebuffers = 0;
    _trims = 0;
    _pushed = 0;
    _filled = 0;
    _queueMin = _queue.size();
    _queueMax = _queue.size();
    return stats;
}

void WaveOutPlayer::FillBuffer(int16_t* buffer, size_t samples) {
    size_t taken = 0;
    {
        std::lock_guard lock(_mutex);
        const size_t n = _queue.size();
        _queueMin = std::min(_queueMin, n);
        bool silent = false;
        if (_prebuffering) {
            if (n < _prebufferThreshold) {
                silent = true;
            } else {
                _prebuffering = false;
                _prebufferThreshold = kRestartPrebuffer;
            }
        }
        if (!silent) {
            if (n >= samples) {
                taken = samples;
            } else {
                ++_rebuffers;
                _prebuffering = true;
                taken = n;
            }
            std::copy_n(_queue.begin(), taken, buffer);
            _queue.erase(_queue.begin(), _queue.begin() + static_cast<std::ptrdiff_t>(taken));
            _filled += taken;
        }
    }
    std::fill(buffer + taken, buffer + samples, 0);
}

}  // namespace audio_sidecar
