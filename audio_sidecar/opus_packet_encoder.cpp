#include "audio_sidecar/opus_packet_encoder.h"

#include <opus/opus.h>

#include <climits>

#include "audio_sidecar/log.h"
#include "log.h"

namespace audio_sidecar {

OpusPacketEncoder::OpusPacketEncoder(int sampleRate, int channels, int application)
    : _sampleRate(sampleRate), _channels(channels) {
    int error = OPUS_OK;
    OpusEncoder* state = opus_encoder_create(sampleRate, channels, application, &error);
    if (error != OPUS_OK || state == nullptr) {
        if (state != nullptr) opus_encoder_destroy(state);
        Log(kOpus, "encoder create failed: %s", opus_strerror(error != OPUS_OK ? error : OPUS_ALLOC_FAIL));
        return;
    }
    _state = state;
    opus_encoder_ctl(_state, OPUS_SET_BITRATE(kDefaultBitrate));
    opus_encoder_ctl(_state, OPUS_SET_COMPLEXITY(kComplexity));
    opus_int32 lookahead = 0;
    opus_encoder_ctl(_state, OPUS_GET_LOOKAHEAD(&lookahead));
    _lookahead = lookahead;
    Log(kOpus, "Encoder ready: %dHz %dch, lookahead=%d samples", _sampleRate, _channels, _lookahead);
}

OpusPacketEncoder::~OpusPacketEncoder() {
    if (_state != nullptr) opus_encoder_destroy(_state);
}

int OpusPacketEncoder::Encode(const int16_t* samples, size_t frames, std::vector<uint8_t>& output) {
    if (_state == nullptr) return -1;
    if (output.size() < kMaxPacketBytes) output.resize(kMaxPacketBytes, 0);
    const int frameCount = frames > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(frames);
    const opus_int32 maxBytes =
        output.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<opus_int32>(output.size());
    const int result = opus_encode(_state, samples, frameCount, output.data(), maxBytes);
    if (result < 0) Log(kOpus, "encode error: %s", opus_strerror(result));
    return result;
}

void OpusPacketEncoder::SetBitrate(int bitsPerSecond) {
    if (_state != nullptr) opus_encoder_ctl(_state, OPUS_SET_BITRATE(bitsPerSecond));
}

}  // namespace audio_sidecar
