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

}  // namespace tarvex::testing
