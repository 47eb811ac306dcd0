#pragma once
// The microphone's track: PulseAudio's pulsesrc on the chosen device; silence where there is no
// server or device, so nobody hears a tone the user did not make; a test tone wherever the
// engine's "audioSource" option asks for it. The track captures, processes and encodes once, in
// a pipeline of its own that runs from its first sender to its end, however many senders take it
// (every peer of a voice channel): each sender's source hands on the same Opus frames, and the
// sound server records one stream. Mute gates that one capture. The device of a live track can be
// switched in place: every sender keeps its cryptor and its place in the negotiated session.

#include "tarvex/media/engine/local_track.h"

#include <functional>
#include <memory>
#include <mutex>

namespace tarvex::media {

enum class AudioCaptureSource { device, silence, testTone };

class AudioCaptureTrack : public LocalTrack {
  public:
    // deviceId empty: the server's default source. `echoCancellation` takes the speakers' sound out
    // of the capture where the filter can.
    AudioCaptureTrack(QString id, QString deviceId, AudioCaptureSource source, bool echoCancellation = false);
    ~AudioCaptureTrack() override;

    AudioCaptureSource source() const;
    bool usesTestTone() const { return source() == AudioCaptureSource::testTone; }
    QVariantMap settings() const override;
    bool encodesOnce() const override { return true; }

    // Whether PulseAudio can open the device now.
    static bool captureAvailable(const QString& deviceId);

    // Moves the track and its capture to the device (empty: the server's default). False, with
    // the reason in *error and the old device still capturing, when the device cannot be opened.
    // A test-tone track keeps its tone. Called on the engine thread.
    bool switchDevice(const QString& deviceId, QString* error);

    // The Opus format a remote side asked for (its average bitrate, 0 for any, and in-band
    // error correction), applied to the one encoder.
    void setOpusFormat(int maxAverageBitrate, bool inbandFec);

    // How many captures of this track run (one from the first sender on), for tests.
    int captureCount() const;

    // A filter (a bin with "sink" and "src" pads) that every microphone capture made afterwards
    // runs through after resampling, given whether the track cancels echo: the engine's audio
    // controls install theirs. Null for none.
    static void setCaptureFilterFactory(std::function<GstElement*(bool echoCancel)> factory);

    class Feed;

  protected:
    GstElement* createSource(QString* error) override;
    void onEnded() override;
    void onGate(bool pass) override;

  private:
    GstElement* makeCapture() const;
    GstElement* makeCaptureBin(bool echoCancel, QString* error) const;

    mutable std::mutex _deviceMutex;
    QString _deviceId;
    AudioCaptureSource _source;
    const bool _echoCancellation;
    mutable std::mutex _feedMutex;
    std::unique_ptr<Feed> _feed;
};

}  // namespace tarvex::media
