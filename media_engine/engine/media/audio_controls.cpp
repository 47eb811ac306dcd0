/*
 * Holds the process-wide voice settings and applies them to every live capture filter, a GStreamer
 * bin of noise suppression, optional echo cancelling, compressor and gain. Setters store a value
 * under _mutex and then reconfigure the filters, which are held by weak reference and dropped from
 * the list once gone. In the other direction, a probe at the end of each capture filter measures
 * its blocks and stores the level that captureLevel reports. The same chain, without meter or echo
 * canceller, renders a voice sample to a WAV file.
 */
#include "audio_controls.h"
#include "tarvex/media/engine/echo_reference.h"

#include <QFileInfo>

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>

namespace tarvex::media {
namespace {

// Both factors are limited and then their product, because the volume element takes at most 10. A
// gain of 2 with 6 dB of makeup gives 2 * 1.995 = 3.99; a gain of 1 with 24 dB would be 15.85 and
// is cut to 10.
double linearGain(const VoiceProcessing& p) {
    double g = std::clamp(p.gain, 0.0, 10.0);
    if (p.enhance) g *= std::pow(10.0, std::clamp(p.makeupDb, -20.0, 24.0) / 20.0);
    return std::min(g, 10.0);
}

// Voice activity from the level: silence below -55 dBFS, speech above -35 dBFS.
double voiceActivity(double levelDb) {
    // Linear between the two limits: -45 dBFS gives (−45 + 55) / 20 = 0.5.
    return std::clamp((levelDb + 55.0) / 20.0, 0.0, 1.0);
}

// Finds the elements by the names buildChain gave them, so a rename there must be made here too; a
// name that is not found is skipped silently.
void configure(GstElement* filter, const VoiceProcessing& p, bool muted) {
    if (GstElement* volume = gst_bin_get_by_name(GST_BIN(filter), "gain")) {
        g_object_set(volume, "volume", linearGain(p), "mute", muted, nullptr);
        gst_object_unref(volume);
    }
    if (GstElement* compressor = gst_bin_get_by_name(GST_BIN(filter), "compressor")) {
        // Ratio 1 leaves the signal as it is.
        g_object_set(compressor, "ratio", (p.enhance && p.dynamic) ? 0.5f : 1.0f, nullptr);
        gst_object_unref(compressor);
    }
}

// The RMS level of one block of interleaved S16 samples, in dBFS.
double blockLevel(GstBuffer* buffer) {
    GstMapInfo map;
    // -100 stands for silence throughout, and also for a block that cannot be read.
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return -100.0;
    const auto* samples = reinterpret_cast<const gint16*>(map.data);
    const gsize n = map.size / sizeof(gint16);
    double sum = 0;
    for (gsize i = 0; i < n; ++i) sum += double(samples[i]) * samples[i];
    gst_buffer_unmap(buffer, &map);
    // An empty block would divide by zero and an all-zero one would take the logarithm of zero, so
    // both return the floor.
    if (n == 0 || sum <= 0) return -100.0;
    // Full scale is 32768, so a block with an RMS of 3277 is about 0.1 of it, or -20 dBFS.
    const double rms = std::sqrt(sum / double(n)) / 32768.0;
    return std::max(-100.0, 20.0 * std::log10(rms));
}

// Runs on the capture's streaming thread for each block and lets the block through unchanged. With
// several metered filters, the last block measured sets the level.
GstPadProbeReturn meter(GstPad*, GstPadProbeInfo* info, gpointer) {
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info))
        AudioControls::instance().noteLevel(blockLevel(buffer));
    return GST_PAD_PROBE_OK;
}

// Builds convert ! S16 48 kHz ! [webrtcdsp] ! audiodynamic ! volume; returns first and last.
bool buildChain(GstBin* bin, bool echoCancel, GstElement** first, GstElement** last, QString* error) {
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
    GstElement* dsp = gst_element_factory_make("webrtcdsp", nullptr);
    GstElement* convertBack = gst_element_factory_make("audioconvert", nullptr);
    GstElement* compressor = gst_element_factory_make("audiodynamic", "compressor");
    GstElement* convertOut = gst_element_factory_make("audioconvert", nullptr);
    GstElement* volume = gst_element_factory_make("volume", "gain");
    GstElement* outCaps = gst_element_factory_make("capsfilter", nullptr);
    // webrtcdsp is left out of this test because it is optional: without it the chain still
    // compresses and applies gain, but suppresses no noise.
    if (!convert || !resample || !caps || !convertBack || !compressor || !convertOut || !volume || !outCaps) {
        // No bin owns the elements yet, so each one that was made has its floating reference sunk
        // and released by hand.
        for (GstElement* e :
             {convert, resample, caps, dsp, convertBack, compressor, convertOut, volume, outCaps}) {
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        if (error) *error = QStringLiteral("the audio processing elements are missing");
        return false;
    }
    GstCaps* s16 = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved");
    g_object_set(caps, "caps", s16, nullptr);
    // The same format is forced at the end because the meter reads the outgoing blocks as S16
    // samples.
    g_object_set(outCaps, "caps", s16, nullptr);
    gst_caps_unref(s16);
    // The compressor starts at ratio 1, which has no effect, until configure() turns it on.
    g_object_set(compressor, "characteristics", 1 /* soft-knee */, "mode", 0 /* compressor */, "threshold",
                 0.25f, "ratio", 1.0f, nullptr);
    gst_bin_add_many(bin, convert, resample, caps, convertBack, compressor, convertOut, volume, outCaps,
                     nullptr);
    if (dsp) {
        // The echo canceller takes the speakers' sound from the echo reference's probe, which
        // exists before the processing starts looking for it. The capture and the reference run on
        // one clock, so the probe places each played block against the captured one; the
        // reference hands its sound a little early, which the long filter covers. (Left to find
        // the delay in the sound itself, the canceller took out under 20 dB in half the runs.)
        if (echoCancel) EchoReference::instance().ensureProbe();
        g_object_set(dsp, "echo-cancel", gboolean(echoCancel), "gain-control", FALSE, "noise-suppression",
                     TRUE, "high-pass-filter", TRUE, nullptr);
        if (echoCancel)
            g_object_set(dsp, "probe", EchoReference::kProbeName, "delay-agnostic", FALSE, "extended-filter",
                         TRUE, nullptr);
        // Added on its own, since a null in the null-terminated list above would have ended that
        // list early. It has to be in the bin before it is linked.
        gst_bin_add(bin, dsp);
        gst_element_link_many(convert, resample, caps, dsp, convertBack, nullptr);
    } else {
        gst_element_link_many(convert, resample, caps, convertBack, nullptr);
    }
    gst_element_link_many(convertBack, compressor, convertOut, volume, outCaps, nullptr);
    *first = convert;
    *last = outCaps;
    return true;
}

// The chain in a bin of its own with "sink" and "src" pads; `metered` counts its level.
GstElement* filterBin(bool metered, bool echoCancel, QString* error) {
    GstElement* bin = gst_bin_new(nullptr);
    GstElement *first = nullptr, *last = nullptr;
    if (!buildChain(GST_BIN(bin), echoCancel, &first, &last, error)) {
        // buildChain has already released its elements, so only the empty bin is left to free.
        gst_object_unref(gst_object_ref_sink(bin));
        return nullptr;
    }
    GstPad* sink = gst_element_get_static_pad(first, "sink");
    GstPad* src = gst_element_get_static_pad(last, "src");
    // The probe sits after the volume element, so the measured level includes the gain and the
    // mute.
    if (metered) gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, meter, nullptr, nullptr);
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", sink));
    gst_element_add_pad(bin, gst_ghost_pad_new("src", src));
    gst_object_unref(sink);
    gst_object_unref(src);
    return bin;
}

}  // namespace

AudioControls& AudioControls::instance() {
    static AudioControls* controls = new AudioControls();  // lives for the process
    return *controls;
}

void AudioControls::setCaptureMuted(bool muted) {
    {
        // The inner scope releases the lock before applyToFilters, which takes _mutex itself.
        std::lock_guard lock(_mutex);
        _muted = muted;
    }
    applyToFilters();
}

void AudioControls::setCaptureGain(double gain) {
    {
        std::lock_guard lock(_mutex);
        // A clamp would let NaN through, so a value that is not finite falls back to unity gain.
        _processing.gain = std::isfinite(gain) ? std::clamp(gain, 0.0, 10.0) : 1.0;
    }
    applyToFilters();
}

void AudioControls::setVoiceEnhance(bool enabled, double makeupDb, bool dynamic) {
    {
        std::lock_guard lock(_mutex);
        _processing.enhance = enabled;
        // Stored without a range limit; linearGain holds it to -20 to 24 dB when it is used.
        _processing.makeupDb = std::isfinite(makeupDb) ? makeupDb : 0.0;
        _processing.dynamic = dynamic;
    }
    applyToFilters();
}

// The request is only recorded for noiseSuppressAiActive to report, always as not available; no
// filter changes, so none is reconfigured.
void AudioControls::setNoiseSuppressAi(bool enabled, int engine) {
    std::lock_guard lock(_mutex);
    _aiRequested = enabled;
    _aiEngine = engine;
}

QVariantMap AudioControls::noiseSuppressAiActive() const {
    std::lock_guard lock(_mutex);
    return {{QStringLiteral("available"), false},
            {QStringLiteral("bailed"), false},
            {QStringLiteral("formatOk"), true},
            {QStringLiteral("requested"), _aiRequested},
            {QStringLiteral("engine"), _aiEngine}};
}

QVariantMap AudioControls::captureLevel() const {
    std::lock_guard lock(_mutex);
    // Muting shows as silence at once, without waiting for the next measured block, and gives a
    // voice activity of 0.
    const double level = _muted ? -100.0 : _levelDb;
    return {{QStringLiteral("levelDb"), level}, {QStringLiteral("vad"), voiceActivity(level)}};
}

VoiceProcessing AudioControls::processing() const {
    std::lock_guard lock(_mutex);
    return _processing;
}

bool AudioControls::captureMuted() const {
    std::lock_guard lock(_mutex);
    return _muted;
}

void AudioControls::noteLevel(double levelDb) {
    std::lock_guard lock(_mutex);
    _levelDb = levelDb;
}

GstElement* AudioControls::makeCaptureFilter(bool echoCancel) {
    GstElement* bin = filterBin(true, echoCancel, nullptr);
    if (!bin) return nullptr;
    bool muted;
    VoiceProcessing p;
    {
        std::lock_guard lock(_mutex);
        muted = _muted;
        p = _processing;
        // Allocated with g_new0, so applyToFilters must release it with g_free and not delete. The
        // weak reference leaves the pipeline free to destroy the filter at any time.
        auto* ref = g_new0(GWeakRef, 1);
        g_weak_ref_init(ref, bin);
        _filters.push_back(ref);
    }
    configure(bin, p, muted);
    return bin;
}

void AudioControls::applyToFilters() {
    // The lock is held while the filters are configured, so each gets gain, enhancement and mute
    // from one consistent set of settings.
    std::lock_guard lock(_mutex);
    std::erase_if(_filters, [this](void* r) {
        auto* ref = static_cast<GWeakRef*>(r);
        auto* filter = static_cast<GstElement*>(g_weak_ref_get(ref));
        // The filter's pipeline is gone, so its entry is cleared and removed during the same walk.
        if (!filter) {
            g_weak_ref_clear(ref);
            g_free(ref);
            return true;
        }
        configure(filter, _processing, _muted);
        gst_object_unref(filter);
        return false;
    });
}

// Blocks the caller until the file is written, an error comes or 60 seconds pass, so it does not
// belong on a thread that must stay responsive.
bool AudioControls::renderVoiceWav(const QString& inPath, const QString& outPath,
                                   const VoiceProcessing& processing, QString* error) {
    const QFileInfo in(inPath), out(outPath);
    if (!in.isAbsolute() || !out.isAbsolute() || !in.isFile() || !in.isReadable()) {
        if (error) *error = QStringLiteral("the voice sample cannot be read");
        return false;
    }
    // The output's folder must already exist. Opening the input as output would empty it while it
    // is still being read, so a path equal to the input's resolved one is refused.
    if (out.isDir() || !QFileInfo(out.absolutePath()).isDir() ||
        in.canonicalFilePath() == out.absoluteFilePath()) {
        if (error) *error = QStringLiteral("the output file cannot be written");
        return false;
    }
    // Built element by element: the paths are property values, never part of a description.
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* src = gst_element_factory_make("filesrc", nullptr);
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    // Unmetered, so a render does not disturb the level shown for the live capture.
    GstElement* filter = filterBin(false, false, error);
    GstElement* enc = gst_element_factory_make("wavenc", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    if (!src || !decode || !enc || !sink || !filter) {
        for (GstElement* e : {src, decode, enc, sink, filter}) {
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        gst_object_unref(pipeline);
        // A message already set by filterBin says more and is kept.
        if (error && error->isEmpty()) *error = QStringLiteral("the rendering elements are missing");
        return false;
    }
    // Rendered unmuted even while the capture is muted.
    configure(filter, processing, false);
    g_object_set(src, "location", QFile::encodeName(inPath).constData(), nullptr);
    g_object_set(sink, "location", QFile::encodeName(outPath).constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), src, decode, filter, enc, sink, nullptr);
    gst_element_link(src, decode);
    gst_element_link_many(filter, enc, sink, nullptr);
    // decodebin creates its pads only once it knows the content, so this link is made while the
    // pipeline runs. The first pad that links is used; one of an unsuitable type fails to link and
    // leaves the filter free for the next.
    g_signal_connect(decode, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer target) {
                         GstPad* sinkPad =
                             gst_element_get_static_pad(static_cast<GstElement*>(target), "sink");
                         if (!gst_pad_is_linked(sinkPad)) gst_pad_link(pad, sinkPad);
                         gst_object_unref(sinkPad);
                     }),
                     filter);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // End of stream is posted once the sink has received everything, including the header that
    // wavenc completes at the end.
    GstMessage* msg =
        gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // A timeout gives a null message, which counts as a failure without further detail.
    bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (!ok && error) {
        *error = QStringLiteral("the voice sample could not be rendered");
        if (msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
            GError* err = nullptr;
            gst_message_parse_error(msg, &err, nullptr);
            *error += QStringLiteral(": ") + QString::fromUtf8(err->message);
            g_error_free(err);
        }
    }
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
    // An element must be in the NULL state before its last reference goes; this also stops the
    // threads and closes both files.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

}  // namespace tarvex::media
