/*
 * Wraps a libopus decoder whose state is created once and kept from packet to packet, since Opus
 * decoding depends on earlier packets. A failed creation is logged and leaves the state null,
 * after which Decode returns -1.
 */
#include "audio_sidecar/opus_packet_decoder.h"

#include <opus/opus.h>

#include <climits>

#include "audio_sidecar/log.h"
#include "log.h"

namespace audio_sidecar {

OpusPacketDecoder::OpusPacketDecoder(int sampleRate, int channels)
    : _sampleRate(sampleRate), _channels(channels) {
    int error = OPUS_OK;
    OpusDecoder* state = opus_decoder_create(sampleRate, channels, &error);
    if (error != OPUS_OK || state == nullptr) {
        if (state != nullptr) opus_decoder_destroy(state);
        Log(kOpusDec, "create failed: %s", opus_strerror(error != OPUS_OK ? error : OPUS_ALLOC_FAIL));
        return;
    }
    _state = state;
}

OpusPacketDecoder::~OpusPacketDecoder() {
    if (_state != nullptr) opus_decoder_destroy(_state);
}

int OpusPacketDecoder::Decode(const uint8_t* packet, size_t size, std::vector<int16_t>& samples) {
    if (_state == nullptr) return -1;
    const size_t needed = static_cast<size_t>(_channels) * kMaxFrames;
    // The buffer only grows, to 11520 samples for stereo, so a reused vector is not reallocated.
    // Only the first result x channels samples belong to this packet.
    if (samples.size() < needed) samples.resize(needed, 0);
    // opus_decode takes a 32-bit length, so larger sizes are clamped to keep them from turning
    // negative.
    const opus_int32 length =
        size > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<opus_int32>(size);
    const int result = opus_decode(_state, packet, length, samples.data(), kMaxFrames, 0);
    if (result < 0) Log(kOpusDec, "decode error: %s", opus_strerror(result));
    return result;
}

}  // namespace audio_sidecar
