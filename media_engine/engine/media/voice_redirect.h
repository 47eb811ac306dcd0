#pragma once
// Moves the playback of chosen remote audio tracks into a process of its own, so that a capture
// of everything but that process (a whole-screen share's sound) leaves the voices out. The
// process is `audio_sidecar` in its raw-PCM playback mode, beside the application: each
// redirected track's decoded sound, after its volume, is copied to the child's standard input as
// framed PCM and silenced on its way to the in-process sink. Stopping gives the sound back to the
// in-process sinks, closes the child's input and reaps it off the caller's thread (2 s, then
// killed), so no helper outlives the redirect.

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <vector>

typedef struct _GstPad GstPad;

namespace tarvex::media {

struct RemoteTrack;

class VoiceRedirect {
  public:
    VoiceRedirect();
    ~VoiceRedirect();
    VoiceRedirect(const VoiceRedirect&) = delete;
    VoiceRedirect& operator=(const VoiceRedirect&) = delete;

    // Redirects the tracks (those already redirected stay); starts the child when none runs.
    // Answers the child's process id, or 0 when no track has playable sound yet or the child
    // could not start (then nothing is redirected).
    qint64 start(const std::vector<std::shared_ptr<RemoteTrack>>& tracks);
    void stop();

    qint64 processId() const;
    int redirectedTrackCount() const;

    // Where the child program is looked for; by default beside the running executable.
    static QString helperPath();

    // One framed PCM record: u16 length, stream id, u16 rate, channel count, s16le samples.
    static std::vector<unsigned char> pcmRecord(unsigned char streamId, int rate, int channels,
                                                const short* samples, size_t frames);

    // The child's input queue; opaque outside the redirect.
    struct Feed;

  private:
    struct Tap;
    bool spawn();
    void removeTaps();

    mutable std::mutex _mutex;
    std::vector<Tap> _taps;
    std::shared_ptr<Feed> _feed;
    pid_t _pid = 0;
    unsigned char _nextStreamId = 0;
};

}  // namespace tarvex::media
