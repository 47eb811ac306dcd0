#pragma once
// The engine's own audio controls on its capture and playback paths. The queries and the voice
// redirect answer a default when the engine fails or is missing, so callers may poll them freely;
// the other operations pass failures on unchanged.

#include "binding/media_stream_track_native.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace tarvex::media {

class NativeAudioManagement {
  public:
    static QCoro::Task<void> setCaptureMuted(bool muted);
    static QCoro::Task<void> setCaptureServoHold(bool hold);
    static QCoro::Task<void> setCaptureGain(double gain);
    static QCoro::Task<void> setVoiceEnhance(bool enabled, bool dynamic, double makeupDb);
    // engine: 1 for "dfn3", 0 for "rnnoise".
    static QCoro::Task<void> setNoiseSuppressAi(bool enabled, qint64 engine);
    // {"available", "bailed", "formatOk"}; empty when the engine has no answer.
    static QCoro::Task<QVariantMap> getNoiseSuppressAiActive();
    // {"levelDb", "vad"}; empty when the engine has no answer.
    static QCoro::Task<QVariantMap> getCaptureLevel();
    static QCoro::Task<void> selectAudioInput(QString deviceId);
    // The live microphone track captures from another device (none: the server's default) with
    // the same sender; fails when the engine cannot swap the source in place.
    static QCoro::Task<void> switchAudioDevice(MediaStreamTrackPtr track, std::optional<QString> deviceId);
    // Only audio tracks are sent; another kind is left alone.
    static QCoro::Task<void> setVolume(MediaStreamTrackPtr track, double volume);
    // The process that plays the given remote tracks from now on; 0 when there is none.
    static QCoro::Task<qint64> voiceRedirectStart(QStringList trackIds);
    static QCoro::Task<void> voiceRedirectStop();
    static QCoro::Task<bool> renderVoiceWav(QString inPath, QString outPath, double gain, bool enhance,
                                            double makeupDb, bool dynamic, bool aiNs, qint64 engine);
};

}  // namespace tarvex::media
