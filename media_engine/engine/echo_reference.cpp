#include "tarvex/media/engine/echo_reference.h"
#include "tarvex/log_area.h"

#include <QDebug>

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <vector>

namespace tarvex::media {
namespace {

constexpr int kRate = 48000;
constexpr size_t kBlockSamples = kRate / 100;  // 10 ms, the voice processing's own period
constexpr double kUsPerSample = 1e6 / kRate;
// A voice's queue holds at most a second ahead.
constexpr size_t kMaxQueuedSamples = kRate;
// A voice whose blocks stopped (its playback paused or gone) leaves the mix.
constexpr gint64 kIdleVoiceUs = 2 * G_USEC_PER_SEC;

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
// latency the sink plays it with, against the playback pipeline's clock; 0 where unknown.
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
        lead =
            std::clamp<gint64>((GstClockTimeDiff(heardAt) - GstClockTimeDiff(now)) / 1000, 0, G_USEC_PER_SEC);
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

// The latency the reference pipeline plays with, in nanoseconds: the probe takes each block as
// heard that much after its time stamp.
std::atomic<guint64> referenceLatency{0};

GstPadProbeReturn noteLatency(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event && GST_EVENT_TYPE(event) == GST_EVENT_LATENCY) {
        GstClockTime latency = 0;
        gst_event_parse_latency(event, &latency);
        referenceLatency = latency;
    }
    return GST_PAD_PROBE_OK;
}

// How much earlier than it is heard the reference hands each sound to the canceller. The times
// the capture's source and the playback's sink stamp are each off by part of a ring buffer
// segment, a different amount in every call: measured against the sound itself, the echo came
// 0 to 13 ms before the time the reference gave its sound, and the canceller, which cannot model
// an echo that precedes its reference, took out 60 dB at 1 ms early and under 20 dB at 5 ms and
// more. Handed 20 to 30 ms early (an echo 13 to 29 ms late, well inside its long filter), it took
// out 43 to 73 dB in every run.
constexpr gint64 kReferenceLeadUs = 25000;

// Writes over each silent block of the pacing source the mix of what is heard when the probe
// takes the block to be heard (its time stamp on the shared clock plus the reference's latency),
// brought forward by kReferenceLeadUs.
GstPadProbeReturn writeMix(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts)) return GST_PAD_PROBE_OK;
    const gint64 heardUs =
        gint64((EchoReference::sharedBaseTime() + pts + referenceLatency.load()) / 1000) + kReferenceLeadUs;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        EchoReference::instance().mixInto(reinterpret_cast<int16_t*>(map.data), map.size / sizeof(int16_t),
                                          heardUs);
        gst_buffer_unmap(buffer, &map);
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
    // A live silent source paces the mix at 10 ms blocks; the sink keeps its clock.
    GstElement* pacer = gst_element_factory_make("audiotestsrc", "pacer");
    GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
    GstElement* probe = gst_element_factory_make("webrtcechoprobe", kProbeName);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!pacer || !caps || !probe || !sink) {
        for (GstElement* e : {pacer, caps, probe, sink}) {
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        logs::media.warning() << "no echo probe: the voice processing elements are missing";
        return;
    }
    g_object_set(pacer, "is-live", TRUE, "samplesperbuffer", gint(kBlockSamples), nullptr);
    gst_util_set_object_arg(G_OBJECT(pacer), "wave", "silence");
    GstCaps* mono = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved");
    g_object_set(caps, "caps", mono, nullptr);
    gst_caps_unref(mono);
    g_object_set(sink, "sync", TRUE, "async", FALSE, nullptr);
    _pipeline = gst_pipeline_new("echo-reference");
    shareClock(_pipeline);
    gst_bin_add_many(GST_BIN(_pipeline), pacer, caps, probe, sink, nullptr);
    gst_element_link_many(pacer, caps, probe, sink, nullptr);
    GstPad* out = gst_element_get_static_pad(caps, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, writeMix, nullptr, nullptr);
    gst_object_unref(out);
    GstPad* played = gst_element_get_static_pad(probe, "src");
    gst_pad_add_probe(played, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, noteLatency, nullptr, nullptr);
    gst_object_unref(played);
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
        _voices[id].lastUs = g_get_monotonic_time();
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
    if (running) {
        // The blocks are stamped from the shared clock's time now on.
        GstElement* pacer = gst_bin_get_by_name(GST_BIN(_pipeline), "pacer");
        GstClock* clock = gst_system_clock_obtain();
        g_object_set(pacer, "timestamp-offset", gint64(gst_clock_get_time(clock) - sharedBaseTime()),
                     nullptr);
        gst_object_unref(clock);
        gst_object_unref(pacer);
    }
    gst_element_set_state(_pipeline, running ? GST_STATE_PLAYING : GST_STATE_NULL);
    logs::media.info() << (running ? "echo reference runs" : "echo reference stops");
}

int EchoReference::voiceCount() const {
    std::lock_guard lock(_mutex);
    return int(_voices.size());
}

void EchoReference::append(int voice, const int16_t* samples, size_t count, int64_t heardUs,
                           SinkSlack slack) {
    bool back;
    {
        std::lock_guard lock(_mutex);
        back = !_voices.contains(voice);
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
    }
    if (back) refreshRunning();
}

void EchoReference::mixInto(int16_t* out, size_t count, int64_t nowUs) {
    std::vector<int32_t> sum(count, 0);
    bool none;
    {
        std::lock_guard lock(_mutex);
        std::erase_if(_voices,
                      [nowUs](const auto& entry) { return nowUs - entry.second.lastUs > kIdleVoiceUs; });
        for (auto& [id, voice] : _voices) {
            std::deque<int16_t>& queue = voice.samples;
            // Samples whose time has passed are gone; those due later in this block start where
            // they are due.
            if (voice.headUs < double(nowUs)) {
                const size_t late =
                    std::min(queue.size(), size_t((double(nowUs) - voice.headUs) / kUsPerSample));
                queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(late));
                voice.headUs += double(late) * kUsPerSample;
            }
            const size_t offset =
                voice.headUs > double(nowUs) ? size_t((voice.headUs - double(nowUs)) / kUsPerSample) : 0;
            if (offset >= count) continue;
            const size_t n = std::min(count - offset, queue.size());
            for (size_t i = 0; i < n; ++i) sum[offset + i] += queue[i];
            queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(n));
            voice.headUs += double(n) * kUsPerSample;
        }
        none = _voices.empty();
    }
    for (size_t i = 0; i < count; ++i) out[i] = int16_t(std::clamp(sum[i], -32768, 32767));
    // The pipeline is stopped from another thread than its own streaming one.
    if (none && _pipeline)
        gst_element_call_async(
            _pipeline, [](GstElement*, gpointer) { EchoReference::instance().refreshRunning(); }, nullptr,
            nullptr);
}

}  // namespace tarvex::media
