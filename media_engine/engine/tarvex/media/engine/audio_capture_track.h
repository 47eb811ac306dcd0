#pragma once
// The microphone's track: PulseAudio's pulsesrc on the chosen device, or a test tone where there is
// no server or device (and wherever the engine's "audioSource" option asks for it).

#include "tarvex/media/engine/local_track.h"

#include <functional>

namespace tarvex::media {

class AudioCaptureTrack : public LocalTrack {
  public:
    // deviceId empty: the server's default source. useTestTone: audiotestsrc instead of pulsesrc.
    AudioCaptureTrack(QString id, QString deviceId, bool useTestTone);

    bool usesTestTone() const { return _useTestTone; }
    QVariantMap settings() const override;

    // Whether PulseAudio can open the device now.
    static bool captureAvailable(const QString& deviceId);

    // A filter (a bin with "sink" and "src" pads) that every microphone source made afterwards runs
    // through after resampling: the engine's audio controls install theirs. Null for none.
    static void setCaptureFilterFactory(std::function<GstElement*()> factory);

  protected:
    GstElement* createSource(QString* error) override;

  private:
    const QString _deviceId;
    const bool _useTestTone;
};

}  // namespace tarvex::media
