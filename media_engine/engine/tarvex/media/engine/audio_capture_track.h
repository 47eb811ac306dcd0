#pragma once
// The microphone's track: PulseAudio's pulsesrc on the chosen device; silence where there is no
// server or device, so nobody hears a tone the user did not make; a test tone wherever the
// engine's "audioSource" option asks for it. The device of a live track can be switched in place:
// every sender keeps its encoder, its cryptor and its place in the negotiated session.

#include "tarvex/media/engine/local_track.h"

#include <functional>
#include <mutex>

namespace tarvex::media {

enum class AudioCaptureSource { device, silence, testTone };

class AudioCaptureTrack : public LocalTrack {
  public:
    // deviceId empty: the server's default source. `echoCancellation` takes the speakers' sound out
    // of the capture where the filter can.
    AudioCaptureTrack(QString id, QString deviceId, AudioCaptureSource source, bool echoCancellation = false);

    AudioCaptureSource source() const;
    bool usesTestTone() const { return source() == AudioCaptureSource::testTone; }
    QVariantMap settings() const override;

    // Whether PulseAudio can open the device now.
    static bool captureAvailable(const QString& deviceId);

    // Moves the track and every live source of it to the device (empty: the server's default).
    // False, with the reason in *error and the old device still capturing, when the device cannot
    // be opened. A test-tone track keeps its tone. Called on the engine thread.
    bool switchDevice(const QString& deviceId, QString* error);

    // A filter (a bin with "sink" and "src" pads) that every microphone source made afterwards runs
    // through after resampling, given whether the track cancels echo: the engine's audio controls
    // install theirs. Null for none.
    static void setCaptureFilterFactory(std::function<GstElement*(bool echoCancel)> factory);

  protected:
    GstElement* createSource(QString* error) override;

  private:
    GstElement* makeCapture() const;

    mutable std::mutex _deviceMutex;
    QString _deviceId;
    AudioCaptureSource _source;
    const bool _echoCancellation;
};

}  // namespace tarvex::media
