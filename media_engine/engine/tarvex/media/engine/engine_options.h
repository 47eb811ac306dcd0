#pragma once
// The engine's own options, read from the "options" map of "initialize" (any member may be
// absent; a later "initialize" changes only the members it names).

#include <QString>
#include <QVariantMap>

namespace tarvex::media {

struct EngineOptions {
    // "iceLoopbackOnly": the ICE agents of new peer connections gather on 127.0.0.1 only. A
    // connection's configuration may also carry "iceLoopbackOnly" for itself.
    bool iceLoopbackOnly = false;
    // "audioSource": "auto" captures from PulseAudio and sends silence when there is no server or
    // device; "test" always uses the test tone.
    QString audioSource = QStringLiteral("auto");
    // "audioSink": "auto" plays remote audio on PulseAudio (else the system's automatic sink);
    // "fake" decodes and measures it without playing.
    QString audioSink = QStringLiteral("auto");
    // "videoSource": "auto" opens a camera and, without one, makes no camera track at all; "test"
    // uses a test pattern when there is no camera.
    QString videoSource = QStringLiteral("auto");
    // "testCameras": how many test cameras the device list holds beside the real ones (0 to 4;
    // the environment variable TARVEX_TEST_CAMERAS may ask for more). None by default.
    int testCameras = 0;

    bool operator==(const EngineOptions&) const = default;

    EngineOptions merged(const QVariantMap& options) const;
};

}  // namespace tarvex::media
