/*
 * Tells animated formats from still ones by their leading bytes and chunk headers alone, without
 * decoding a picture.
 */
#include "animated_image_bytes.h"

namespace tarvex {

namespace {

// Walks the PNG chunks after the 8-byte signature until one decides the answer. Each step adds the
// data length and 12 bytes for length, type and checksum, so a 13-byte first chunk at 8 leads to
// 33. Data that ends first counts as still.
bool isApng(const QByteArray& b) {
    static const unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (b.size() < 20) return false;
    for (int i = 0; i < 8; ++i) {
        if (static_cast<unsigned char>(b[i]) != kSignature[i]) return false;
    }
    qint64 at = 8;
    while (at + 8 <= b.size()) {
        const auto byte = [&](qint64 i) { return static_cast<quint32>(static_cast<unsigned char>(b[i])); };
        const quint32 length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        const QByteArray type = b.mid(at + 4, 4);
        if (type == "acTL") return true;
        if (type == "IDAT" || type == "IEND") return false;
        // 64-bit arithmetic: a hostile length cannot wrap the walk back to an earlier chunk.
        at += static_cast<qint64>(length) + 12;
    }
    return false;
}

}  // namespace

bool isAnimatedImageBytes(const QByteArray& b) {
    if (b.size() >= 6 && b.startsWith("GIF")) return true;
    if (b.size() >= 21 && b.mid(0, 4) == "RIFF" && b.mid(8, 4) == "WEBP" && b.mid(12, 4) == "VP8X") {
        return (static_cast<unsigned char>(b[20]) & 0x02) != 0;
    }
    return isApng(b);
}

}  // namespace tarvex
