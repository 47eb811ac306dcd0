#pragma once
// The sound this process plays on its speakers, as one stream for the echo canceller. Every remote
// voice played on a real sink hands each block, after its volume, to the reference with the time
// its sink will play it (its running time and the sink's latency); the reference mixes the voices
// (48 kHz mono) into 10 ms blocks and pushes each, stamped with the time it is heard, through an
// echo probe in a small pipeline of its own as soon as every playing voice has given its part
// (the sink holds a voice's blocks about 50 to 120 ms before it plays them), so the canceller
// never waits for a block nor runs ahead of one however busy the machine is. The microphone's
// voice processing finds the probe by its name; its pipeline and the reference's run on one clock
// with one base time, so the probe places each played block against the captured one. The
// pipeline runs while a voice is attached; the probe exists from the first use on, so a capture
// that asks for echo cancellation always finds it.

#include <atomic>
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

    // How an audio sink places what it plays: back to back, whatever the blocks' time stamps say,
    // until a block's time strays more than `alignUs` from where the samples before it end and
    // stays that far for `waitUs` (GstAudioBaseSink's "alignment-threshold" and "discont-wait");
    // then it starts anew at the block's time.
    struct SinkSlack {
        int64_t alignUs = 40000;
        int64_t waitUs = 1000000;
    };

    // Queues mono samples of one attached voice, the first heard at `heardUs`, placed as its sink
    // places them, and pushes the blocks that are complete or due.
    void append(int voice, const int16_t* samples, size_t count, int64_t heardUs, SinkSlack slack);

  private:
    EchoReference() = default;
    void detach(int voice);
    void refreshRunning();
    // With `_mutex` held: pushes every block that every playing voice has queued its part of, and
    // those heard soon whatever is missing, at `nowUs` (the monotonic clock).
    void pushDue(int64_t nowUs);
    // With `_mutex` held: mixes the 10 ms heard from `startUs` on out of the queues into `out`.
    void mixBlock(int16_t* out, int64_t startUs);

    struct Voice {
        std::deque<int16_t> samples;
        double headUs = 0;     // when the first queued sample is heard (monotonic clock)
        int64_t lastUs = -1;   // the monotonic time of its last block
        int64_t strayUs = -1;  // when its blocks' times began to stray past the sink's threshold
    };
    mutable std::mutex _mutex;  // the queues
    std::map<int, Voice> _voices;
    int _nextVoice = 0;
    int64_t _nextUs = -1;       // when the next block to push is heard
    std::mutex _pipelineMutex;  // making, starting and stopping the pipeline
    GstElement* _pipeline = nullptr;
    std::atomic<GstElement*> _source{nullptr};  // the pipeline's appsrc, set once
};

}  // namespace tarvex::media
