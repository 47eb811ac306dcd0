#pragma once
// Hand-made GIF bytes: a 1 x 1 canvas with one frame per given delay, so tests need no files.

#include <QByteArray>
#include <initializer_list>

namespace tarvex::testing {

inline QByteArray gifWithDelays(std::initializer_list<int> centiseconds, int canvasW = 1, int canvasH = 1) {
    QByteArray out("GIF89a");
    const auto le16 = [&](int v) {
        out.append(char(v & 255));
        out.append(char(v >> 8 & 255));
    };
    le16(canvasW);
    le16(canvasH);
    out.append(char(0x80)).append(char(0)).append(char(0));
    out.append(QByteArray::fromHex("000000ffffff"));  // black, white
    for (int cs : centiseconds) {
        out.append(QByteArray::fromHex("21f904"));
        out.append(char(0));
        le16(cs);
        out.append(char(0)).append(char(0));
        out.append(QByteArray::fromHex("2c00000000010001000002024401"));
        out.append(char(0));
    }
    out.append(char(0x3b));
    return out;
}

// `frames` frames of `centiseconds` each on a canvas of `canvasW` x `canvasH`: each frame sets
// one pixel, further right each time, so a large canvas costs the file a few bytes a frame.
inline QByteArray gifOfFrames(int frames, int canvasW, int canvasH, int centiseconds = 2) {
    QByteArray out("GIF89a");
    const auto le16 = [&](int v) {
        out.append(char(v & 255));
        out.append(char(v >> 8 & 255));
    };
    le16(canvasW);
    le16(canvasH);
    out.append(char(0x80)).append(char(0)).append(char(0));
    out.append(QByteArray::fromHex("000000ffffff"));  // black, white
    for (int i = 0; i < frames; ++i) {
        out.append(QByteArray::fromHex("21f904"));
        out.append(char(0));
        le16(centiseconds);
        out.append(char(0)).append(char(0));
        out.append(char(0x2c));
        le16(i % canvasW);
        le16(0);
        le16(1);
        le16(1);
        out.append(char(0));
        out.append(QByteArray::fromHex("02024401"));
        out.append(char(0));
    }
    out.append(char(0x3b));
    return out;
}

}  // namespace tarvex::testing
