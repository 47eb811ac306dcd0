#pragma once
// The sound this process plays on its speakers, as one stream for the echo canceller. Every remote
// voice played on a real sink hands each block, after its volume, to the reference with the time
// its sink will play it (its running time and the sink's latency); the reference mixes the voices
// (48 kHz mono) and writes the mix of what is heard over the blocks of a live silent source in a
// small pipeline of its own, through an echo probe. The microphone's voice processing finds the
// probe by its name; its pipeline and the reference's run on one clock with one base time, so the
// probe measures how long before each captured block the sound in it was played. The pipeline
// runs while a voice plays (one that gave no block for two seconds leaves the mix until its next);
// the probe exists from the first use on, so a capture that asks for echo cancellation always
// finds it.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace tarvex::media {

class EchoReference {
  public:
    // The name the voice processing looks the probe up by.
    static constexpr const char* kProbeName = "tarvex-echo-probe";

    static EchoReference& instance();

    // Makes the probe (idle until a voice is attached). Safe to call many times.
    void ensureProbe();

    // Mixes every raw audio block passing `pad` (S16LE or F32LE, 48 kHz, any channel count) into
    // the reference, at the time `sink` (the playback's sink) plays it, for as long as the pad lives.
    void attach(GstPad* pad, GstElement* sink);

    int voiceCount() const;

    // Runs `pipeline` on the monotonic system clock with the base time every capture and the
    // reference share, so that their running times compare: the canceller reads the reference at
    // the time each captured block was taken.
    static void shareClock(GstElement* pipeline);
    static uint64_t sharedBaseTime();

    // Mixes into `out` (`count` samples, clipped) what every voice plays from `nowUs` on (the
    // monotonic clock); silence where a voice has nothing then. Called by the pacing source.
    void mixInto(int16_t* out, size_t count, int64_t nowUs);
    // How an audio sink places what it plays: back to back, whatever the blocks' time stamps say,
    // until a block's time strays more than `alignUs` from where the samples before it end and
    // stays that far for `waitUs` (GstAudioBaseSink's "alignment-threshold" and "discont-wait");
    // then it starts anew at the block's time.
    struct SinkSlack {
        int64_t alignUs = 40000;
        int64_t waitUs = 1000000;
    };

    // Queues mono samples of one voice, the first heard at `heardUs`, placed as its sink places
    // them; a voice idle for a while joins the mix again.
    void append(int voice, const int16_t* samples, size_t count, int64_t heardUs, SinkSlack slack);

  private:
    EchoReference() = default;
    void detach(int voice);
    void refreshRunning();

    struct Voice {
        std::deque<int16_t> samples;
        double headUs = 0;     // when the first queued sample is heard (monotonic clock)
        int64_t lastUs = 0;    // the monotonic time of its last block
        int64_t strayUs = -1;  // when its blocks' times began to stray past the sink's threshold
    };
    mutable std::mutex _mutex;  // the queues
    std::map<int, Voice> _voices;
    int _nextVoice = 0;
    std::mutex _pipelineMutex;  // making, starting and stopping the pipeline
    GstElement* _pipeline = nullptr;
};

}  // namespace tarvex::media
