#include "tarvex/media/engine/echo_reference.h"
#include "tarvex/log_area.h"

#include <QDebug>

#include <gst/app/gstappsrc.h>
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace tarvex::media {
namespace {

constexpr int kRate = 48000;
constexpr size_t kBlockSamples = kRate / 100;  // 10 ms, the voice processing's own period
constexpr double kUsPerSample = 1e6 / kRate;
constexpr gint64 kBlockUs = 10000;
// A voice's queue holds at most a second ahead.
constexpr size_t kMaxQueuedSamples = kRate;
// A block waits for the part of every voice that gave a block this recently...
constexpr gint64 kPlayingVoiceUs = 100000;
// ...until it is heard this soon; then it goes out without what is missing. The canceller reads a
// block shortly before it is heard (it is told kReferenceLeadUs early, and reads kProbeDelay ahead).
constexpr gint64 kDueUs = 40000;
// How much earlier than it is heard the probe is told each sound is. The times the capture's
// source and the playback's sink stamp are each off by part of a ring buffer segment, a different
// amount in every call: measured against the sound itself, the echo came 0 to 13 ms before the
// time the reference gave its sound, and the canceller, which cannot model an echo that precedes
// its reference, took out 60 dB at 1 ms early and under 20 dB at 5 ms and more. Told 20 to 30 ms
// early (an echo 13 to 29 ms late, well inside its long filter), it took out 43 to 73 dB; told
// 50 ms early, 5 to 30 dB (the echo then lies past much of what the filter models).
constexpr gint64 kReferenceLeadUs = 25000;

struct EchoVoice {
    int id;
    GWeakRef sink;  // the playback's sink (a bin that holds the real one, or the real one)
    std::optional<EchoReference::SinkSlack> slack;  // read from the real sink once it exists
};

// The audio sink inside `sink` (autoaudiosink holds one), with a reference, or null.
GstBaseSink* realSink(GstElement* sink) {
    if (GST_IS_BASE_SINK(sink)) return GST_BASE_SINK(gst_object_ref(sink));
    if (!GST_IS_BIN(sink)) return nullptr;
    GstBaseSink* found = nullptr;
    GstIterator* it = gst_bin_iterate_sinks(GST_BIN(sink));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (GST_IS_BASE_SINK(element)) found = GST_BASE_SINK(gst_object_ref(element));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// How long from now (in microseconds) the block leaving `pad` is heard: its running time plus the
// latency the sink plays it with, against the playback pipeline's clock; 0 where unknown. A block
// that comes late keeps its time in the past: the sink keeps its timeline and leaves out what is
// late, so the block belongs where its time says (what is past is never mixed), not at now.
gint64 leadUs(GstPad* pad, GstBuffer* buffer, EchoVoice* voice) {
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts)) return 0;
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!event) return 0;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
    gst_event_unref(event);
    auto* sink = static_cast<GstElement*>(g_weak_ref_get(&voice->sink));
    GstBaseSink* real = sink ? realSink(sink) : nullptr;
    GstClock* clock = sink ? gst_element_get_clock(sink) : nullptr;
    gint64 lead = 0;
    if (real && !voice->slack) {
        guint64 align = 0;
        guint64 wait = 0;
        g_object_get(real, "alignment-threshold", &align, "discont-wait", &wait, nullptr);
        voice->slack = EchoReference::SinkSlack{gint64(align / 1000), gint64(wait / 1000)};
    }
    if (real && clock && GST_CLOCK_TIME_IS_VALID(running)) {
        const GstClockTime latency = gst_base_sink_get_latency(real);
        const GstClockTime heardAt = gst_element_get_base_time(sink) + running + latency;
        const GstClockTime now = gst_clock_get_time(clock);
        lead = std::clamp<gint64>((GstClockTimeDiff(heardAt) - GstClockTimeDiff(now)) / 1000, -G_USEC_PER_SEC,
                                  G_USEC_PER_SEC);
    }
    if (clock) gst_object_unref(clock);
    if (real) gst_object_unref(real);
    if (sink) gst_object_unref(sink);
    return lead;
}

// Hands one raw block to the voice's queue, folded to mono 16-bit, for the time it is heard.
GstPadProbeReturn takePlayedBlock(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstCaps* caps = buffer ? gst_pad_get_current_caps(pad) : nullptr;
    if (!caps) return GST_PAD_PROBE_OK;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const char* format = gst_structure_get_string(s, "format");
    int rate = 0;
    int channels = 1;
    gst_structure_get_int(s, "rate", &rate);
    gst_structure_get_int(s, "channels", &channels);
    const bool s16 = g_strcmp0(format, "S16LE") == 0;
    const bool f32 = g_strcmp0(format, "F32LE") == 0;
    gst_caps_unref(caps);
    if (rate != kRate || channels < 1 || (!s16 && !f32)) return GST_PAD_PROBE_OK;
    auto* voice = static_cast<EchoVoice*>(data);
    const gint64 heardUs = g_get_monotonic_time() + leadUs(pad, buffer, voice);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
    const size_t width = s16 ? sizeof(int16_t) : sizeof(float);
    const size_t frames = map.size / (width * size_t(channels));
    std::vector<int16_t> mono(frames);
    for (size_t i = 0; i < frames; ++i) {
        double sum = 0;
        for (int c = 0; c < channels; ++c) {
            const size_t at = (i * size_t(channels) + size_t(c)) * width;
            if (s16) {
                int16_t v;
                std::memcpy(&v, map.data + at, sizeof v);
                sum += v;
            } else {
                float v;
                std::memcpy(&v, map.data + at, sizeof v);
                sum += double(v) * 32767.0;
            }
        }
        mono[i] = int16_t(std::clamp(sum / channels, -32768.0, 32767.0));
    }
    gst_buffer_unmap(buffer, &map);
    EchoReference::instance().append(voice->id, mono.data(), mono.size(), heardUs,
                                     voice->slack.value_or(EchoReference::SinkSlack{}));
    return GST_PAD_PROBE_OK;
}

// How the probe reads what it is handed: a block stamped with running time t is heard at t plus
// the latency it is told (kProbeLatency), and it hands the canceller each block kProbeDelay ahead
// of the captured one it goes with (the latency its upstream reports). The values are the ones a
// live 10 ms source in front of a synchronised sink gives it.
constexpr GstClockTime kProbeLatency = 30 * GST_MSECOND;
constexpr GstClockTime kProbeDelay = 10 * GST_MSECOND;

// Every latency the reference pipeline configures reaches the probe as kProbeLatency: its sink
// does not wait on the clock, so the pipeline would otherwise tell it none.
GstPadProbeReturn fixLatency(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event && GST_EVENT_TYPE(event) == GST_EVENT_LATENCY) {
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_latency(kProbeLatency);
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace

EchoReference& EchoReference::instance() {
    static auto* reference = new EchoReference();  // lives for the process
    return *reference;
}

void EchoReference::ensureProbe() {
    std::lock_guard lock(_pipelineMutex);
    if (_pipeline) return;
    // The mix is pushed as soon as it is known; nothing in this pipeline waits on the clock.
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    GstElement* probe = gst_element_factory_make("webrtcechoprobe", kProbeName);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!source || !probe || !sink) {
        for (GstElement* e : {source, probe, sink}) {
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        logs::media.warning() << "no echo probe: the voice processing elements are missing";
        return;
    }
    GstCaps* mono = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved");
    g_object_set(source, "caps", mono, "format", GST_FORMAT_TIME, "is-live", TRUE, "min-latency",
                 gint64(kProbeDelay), "max-latency", gint64(kProbeDelay), "block", FALSE, nullptr);
    gst_caps_unref(mono);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    _pipeline = gst_pipeline_new("echo-reference");
    shareClock(_pipeline);
    gst_bin_add_many(GST_BIN(_pipeline), source, probe, sink, nullptr);
    gst_element_link_many(source, probe, sink, nullptr);
    GstPad* played = gst_element_get_static_pad(probe, "src");
    gst_pad_add_probe(played, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, fixLatency, nullptr, nullptr);
    gst_object_unref(played);
    _source.store(source);
}

uint64_t EchoReference::sharedBaseTime() {
    static const GstClockTime base = [] {
        GstClock* clock = gst_system_clock_obtain();
        const GstClockTime now = gst_clock_get_time(clock);
        gst_object_unref(clock);
        return now;
    }();
    return base;
}

void EchoReference::shareClock(GstElement* pipeline) {
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_object_unref(clock);
    gst_element_set_start_time(pipeline, GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(pipeline, sharedBaseTime());
}

void EchoReference::attach(GstPad* pad, GstElement* sink) {
    ensureProbe();
    int id;
    {
        std::lock_guard lock(_mutex);
        id = _nextVoice++;
        _voices[id];  // it counts as playing from its first block on
    }
    auto* voice = new EchoVoice{id, {}};
    g_weak_ref_init(&voice->sink, sink);
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, takePlayedBlock, voice, [](gpointer data) {
        auto* voice = static_cast<EchoVoice*>(data);
        EchoReference::instance().detach(voice->id);
        g_weak_ref_clear(&voice->sink);
        delete voice;
    });
    refreshRunning();
}

void EchoReference::detach(int voice) {
    bool last;
    {
        std::lock_guard lock(_mutex);
        _voices.erase(voice);
        last = _voices.empty();
    }
    if (last) refreshRunning();
}

void EchoReference::refreshRunning() {
    std::lock_guard lock(_pipelineMutex);
    if (!_pipeline) return;
    // The count decides under the pipeline's lock: an attach and the last detach racing end with
    // the state the voices left.
    const bool running = voiceCount() > 0;
    GstState current = GST_STATE_NULL;
    gst_element_get_state(_pipeline, &current, nullptr, 0);
    if ((current == GST_STATE_PLAYING) == running) return;
    gst_element_set_state(_pipeline, running ? GST_STATE_PLAYING : GST_STATE_NULL);
    // The sink does not wait on the clock, so no latency would be configured: the probe is told
    // the one its blocks are stamped for.
    if (running) {
        GstElement* probe = gst_bin_get_by_name(GST_BIN(_pipeline), kProbeName);
        GstPad* played = probe ? gst_element_get_static_pad(probe, "src") : nullptr;
        if (played) gst_pad_send_event(played, gst_event_new_latency(kProbeLatency));
        if (played) gst_object_unref(played);
        if (probe) gst_object_unref(probe);
    }
    logs::media.info() << (running ? "echo reference runs" : "echo reference stops");
}

int EchoReference::voiceCount() const {
    std::lock_guard lock(_mutex);
    return int(_voices.size());
}

void EchoReference::append(int voice, const int16_t* samples, size_t count, int64_t heardUs,
                           SinkSlack slack) {
    std::lock_guard lock(_mutex);
    if (!_voices.contains(voice)) return;  // detached while its last block was on its way
    Voice& v = _voices[voice];
    v.lastUs = g_get_monotonic_time();
    // The sink plays the samples back to back: a block whose time strays a little is still
    // heard right after the one before it. (A received voice's time stamps fall behind its
    // sample count by 20 ms every few seconds; restarting the queue at each such block moved
    // the reference against the echo by that much, and the canceller lost it each time.)
    const double expected = v.headUs + double(v.samples.size()) * kUsPerSample;
    bool anew = v.samples.empty();
    if (!anew && std::abs(double(heardUs) - expected) > double(slack.alignUs)) {
        if (v.strayUs < 0) v.strayUs = heardUs;
        anew = heardUs - v.strayUs >= slack.waitUs;
    } else {
        v.strayUs = -1;
    }
    if (anew) {
        v.samples.clear();
        v.headUs = double(heardUs);
        v.strayUs = -1;
    }
    v.samples.insert(v.samples.end(), samples, samples + count);
    if (v.samples.size() > kMaxQueuedSamples) {
        const size_t extra = v.samples.size() - kMaxQueuedSamples;
        v.samples.erase(v.samples.begin(), v.samples.begin() + std::ptrdiff_t(extra));
        v.headUs += double(extra) * kUsPerSample;
    }
    pushDue(v.lastUs);
}

void EchoReference::pushDue(int64_t nowUs) {
    // A block is complete once every voice that plays has queued what is heard until its end; one
    // still missing a voice goes out when it is due, without that voice's part.
    for (;;) {
        double earliest = -1;
        bool complete = true;
        for (const auto& [id, voice] : _voices) {
            if (voice.samples.empty()) continue;
            if (earliest < 0 || voice.headUs < earliest) earliest = voice.headUs;
        }
        if (earliest < 0) return;
        // Past a gap in every voice (or on the first block), the blocks start where the sound does.
        // A block heard before now is of no use.
        if (_nextUs < 0 || double(_nextUs) < earliest - double(kBlockUs) || _nextUs < nowUs)
            _nextUs = std::max(gint64(earliest), nowUs);
        const double end = double(_nextUs + kBlockUs);
        for (const auto& [id, voice] : _voices) {
            const bool playing = nowUs - voice.lastUs < kPlayingVoiceUs;
            if (playing && voice.headUs + double(voice.samples.size()) * kUsPerSample < end) complete = false;
        }
        if (!complete && _nextUs - nowUs > kDueUs) return;
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kBlockSamples * sizeof(int16_t), nullptr);
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            gst_buffer_unref(buffer);
            return;
        }
        mixBlock(reinterpret_cast<int16_t*>(map.data), _nextUs);
        gst_buffer_unmap(buffer, &map);
        // The probe takes the block to be heard kProbeLatency after its running time; it is told
        // kReferenceLeadUs early.
        const gint64 stampNs =
            (_nextUs - kReferenceLeadUs) * 1000 - gint64(sharedBaseTime()) - gint64(kProbeLatency);
        _nextUs += kBlockUs;
        if (stampNs < 0 || !_source.load()) {
            gst_buffer_unref(buffer);
            continue;
        }
        GST_BUFFER_PTS(buffer) = GstClockTime(stampNs);
        GST_BUFFER_DURATION(buffer) = GstClockTime(kBlockUs * 1000);
        gst_app_src_push_buffer(GST_APP_SRC(_source.load()), buffer);
    }
}

void EchoReference::mixBlock(int16_t* out, int64_t startUs) {
    std::array<int32_t, kBlockSamples> sum{};
    for (auto& [id, voice] : _voices) {
        std::deque<int16_t>& queue = voice.samples;
        // Samples whose time has passed are gone; those due later in this block start where they
        // are due.
        if (voice.headUs < double(startUs)) {
            const size_t late =
                std::min(queue.size(), size_t((double(startUs) - voice.headUs) / kUsPerSample));
            queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(late));
            voice.headUs += double(late) * kUsPerSample;
        }
        const size_t offset =
            voice.headUs > double(startUs) ? size_t((voice.headUs - double(startUs)) / kUsPerSample) : 0;
        if (offset >= kBlockSamples) continue;
        const size_t n = std::min(kBlockSamples - offset, queue.size());
        for (size_t i = 0; i < n; ++i) sum[offset + i] += queue[i];
        queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(n));
        voice.headUs += double(n) * kUsPerSample;
    }
    for (size_t i = 0; i < kBlockSamples; ++i) out[i] = int16_t(std::clamp(sum[i], -32768, 32767));
}

}  // namespace tarvex::media
