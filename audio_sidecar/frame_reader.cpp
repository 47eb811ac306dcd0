/*
 * Parses the length-prefixed records of the render, render-pcm and encode inputs. Each read method
 * takes the length, checks what its layout demands and reads the body into one shared buffer, into
 * which the returned pointers aim. Records start out as kEnd, so an early return that sets no
 * other kind reports the end of input.
 */
#include "audio_sidecar/frame_reader.h"

#include <cstring>

#include "audio_sidecar/frame_format.h"

namespace audio_sidecar {

bool FrameReader::ReadLength(uint32_t& length) {
    uint8_t bytes[kLengthBytes];
    // A single leftover byte also counts as the end of input.
    if (_source.ReadFully(bytes, sizeof(bytes)) < sizeof(bytes)) return false;
    length = ReadLe16(bytes);
    return true;
}

bool FrameReader::ReadBody(uint32_t length) {
    // Grows but never shrinks, so bytes of an older record may follow the current one; only the
    // given length is valid.
    if (_buffer.size() < length) _buffer.resize(length);
    return _source.ReadFully(_buffer.data(), length) == length;
}

RenderRecord FrameReader::ReadRenderRecord() {
    RenderRecord record;
    if (!ReadLength(record.length)) return record;
    // The lower bound also guarantees the 4 bytes that ReadLe32 takes from the body.
    if (record.length < kMinOpusRecordLength || record.length > kMaxOpusRecordLength) {
        // Skipping exactly the announced bytes keeps the stream in step with the writer.
        record.kind = _source.Skip(record.length) ? RenderRecord::Kind::kBadLength : RenderRecord::Kind::kEnd;
        return record;
    }
    if (!ReadBody(record.length)) return record;
    const uint8_t* body = _buffer.data();
    const uint32_t first = ReadLe32(body);
    // The marker stands where audio has its sequence number, so no audio record can use that
    // number.
    if (first == kControlMarker) {
        record.kind = RenderRecord::Kind::kIgnoredControl;
        // Marker (4), type (1) and float (4) make up the 9 bytes. A longer record is accepted and
        // its extra bytes are ignored.
        if (record.length >= kGainRecordLength && body[4] == kControlSetGain) {
            float gain;
            // Copied because body + 5 need not be aligned for a float.
            std::memcpy(&gain, body + 5, sizeof(gain));  // little-endian host
            // Written so that NaN fails.
            if (gain >= 0.0f && gain <= 1.0f) {
                record.kind = RenderRecord::Kind::kGain;
                record.gain = gain;
            }
        }
        return record;
    }
    record.kind = RenderRecord::Kind::kAudio;
    record.sequence = first;
    record.packet = body + kSequenceBytes;
    record.packetSize = record.length - kSequenceBytes;
    return record;
}

PcmFrameRecord FrameReader::ReadPcmFrame() {
    PcmFrameRecord record;
    if (!ReadLength(record.length)) return record;
    if (record.length < kPcmFrameHeaderBytes) {
        record.kind = PcmFrameRecord::Kind::kRunt;
        return record;
    }
    if (!ReadBody(record.length)) return record;
    const uint8_t* body = _buffer.data();
    record.streamId = body[0];
    record.sampleRate = ReadLe16(body + 1);
    record.channels = body[3];
    const uint32_t sampleBytes = record.length - kPcmFrameHeaderBytes;
    record.samples = body + kPcmFrameHeaderBytes;
    // The body has been read by now, so the source already stands at the next record.
    if (record.sampleRate == 0 || record.channels == 0 || sampleBytes % 2 != 0) {
        record.kind = PcmFrameRecord::Kind::kSkipped;
        return record;
    }
    // The division drops an incomplete last frame: 10 sample bytes in stereo are 5 samples and
    // give 2 frames.
    record.frames = (sampleBytes / 2) / record.channels;
    record.kind = record.frames == 0 ? PcmFrameRecord::Kind::kSkipped : PcmFrameRecord::Kind::kFrame;
    return record;
}

PcmChunkRecord FrameReader::ReadPcmChunk() {
    PcmChunkRecord record;
    if (!ReadLength(record.byteCount)) return record;
    if (record.byteCount == 0) {
        record.kind = PcmChunkRecord::Kind::kEmpty;
        return record;
    }
    // Refused before the body is read, so its bytes are still in the source.
    if (record.byteCount % 2 != 0) {
        record.kind = PcmChunkRecord::Kind::kOdd;
        return record;
    }
    if (!ReadBody(record.byteCount)) return record;
    record.kind = PcmChunkRecord::Kind::kSamples;
    record.samples = _buffer.data();
    return record;
}

}  // namespace audio_sidecar
