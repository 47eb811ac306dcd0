/*
 * Builds an Ogg Opus file through libogg. The constructor writes both headers, WritePacket adds
 * audio and advances the running position, and Finish closes the stream; all of them pass packets
 * to libogg and let WritePages move finished pages to the file. If the file could not be opened,
 * the stream is never initialized, so the other public operations test _file first.
 */
#include "audio_sidecar/ogg_opus_writer.h"

#include <cstring>
#include <vector>

#include "audio_sidecar/frame_format.h"
#include "audio_sidecar/log.h"
#include "log.h"

namespace audio_sidecar {
namespace {

constexpr long kSerialNumber = 1;
constexpr char kVendor[] = "audio_sidecar";

}  // namespace

OggOpusWriter::OggOpusWriter(const std::string& path, uint32_t inputSampleRate, int channels, int preSkip)
    : _inputSampleRate(inputSampleRate), _channels(channels), _preSkip(preSkip) {
    _file = std::fopen(path.c_str(), "wb");
    if (_file == nullptr) {
        Log(kOgg, "Failed to open %s for writing", path.c_str());
        return;
    }
    ogg_stream_init(&_stream, kSerialNumber);

    // The 19 bytes are the 8-byte magic, version, channel count, 2-byte pre-skip, 4-byte input
    // rate, 2-byte gain and mapping family.
    uint8_t head[19] = {};
    std::memcpy(head, "OpusHead", 8);
    head[8] = 1;
    head[9] = static_cast<uint8_t>(channels);
    WriteLe16(head + 10, static_cast<uint16_t>(preSkip));
    WriteLe32(head + 12, inputSampleRate);
    // Output gain 0 and mapping family 0 are already zero.
    ogg_packet packet{};
    packet.packet = head;
    packet.bytes = sizeof(head);
    packet.b_o_s = 1;
    packet.granulepos = 0;
    packet.packetno = _packetNumber++;
    ogg_stream_packetin(&_stream, &packet);
    WritePages(true);

    const uint32_t vendorLength = sizeof(kVendor) - 1;
    // Magic, vendor length, the 13 vendor bytes and a comment count left at 0 make 29 bytes.
    std::vector<uint8_t> tags(8 + 4 + vendorLength + 4, 0);
    std::memcpy(tags.data(), "OpusTags", 8);
    WriteLe32(tags.data() + 8, vendorLength);
    std::memcpy(tags.data() + 12, kVendor, vendorLength);
    packet = ogg_packet{};
    packet.packet = tags.data();
    packet.bytes = static_cast<long>(tags.size());
    packet.granulepos = 0;
    packet.packetno = _packetNumber++;
    ogg_stream_packetin(&_stream, &packet);
    WritePages(true);
}

OggOpusWriter::~OggOpusWriter() {
    Finish();
}

void OggOpusWriter::WritePages(bool flush) {
    ogg_page page;
    // Flushing forces out a partly filled page; pageout waits until libogg has enough data for
    // one, which keeps page overhead low.
    while ((flush ? ogg_stream_flush(&_stream, &page) : ogg_stream_pageout(&_stream, &page)) != 0) {
        std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), _file);
        std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), _file);
    }
}

bool OggOpusWriter::WritePacket(const uint8_t* packet, size_t size, int samples) {
    if (_file == nullptr || _finished) return false;
    _granule += samples;
    ogg_packet op{};
    op.packet = const_cast<uint8_t*>(packet);
    op.bytes = static_cast<long>(size);
    // The position marks the end of this packet: with a pre-skip of 312, two packets of 960
    // samples get 1272 and 2232.
    op.granulepos = _granule + _preSkip;
    op.packetno = _packetNumber++;
    // libogg copies the packet data, so the caller may reuse its buffer after the call.
    ogg_stream_packetin(&_stream, &op);
    WritePages(false);
    return true;
}

void OggOpusWriter::Finish() {
    if (_file == nullptr || _finished) return;
    _finished = true;
    // An empty packet carries the end-of-stream mark and repeats the last position, since it adds
    // no samples.
    ogg_packet op{};
    uint8_t empty = 0;
    op.packet = &empty;
    op.bytes = 0;
    op.e_o_s = 1;
    op.granulepos = _granule + _preSkip;
    op.packetno = _packetNumber++;
    ogg_stream_packetin(&_stream, &op);
    WritePages(true);
    ogg_stream_clear(&_stream);
    std::fclose(_file);
    // Clearing _file makes the destructor's call do nothing after an explicit Finish.
    _file = nullptr;
}

}  // namespace audio_sidecar
