// What the echo canceller takes out of a known echo (known_echo.h: the far end's speech played
// into the near end's speaker, whose monitor is the near end's microphone), in dB of the echo's
// energy removed, for
// - the engine: two engines in one call, the near end's microphone processed with and without echo
//   cancellation (and with voice enhancement, whose make-up gain raises what is left), measured in
//   what the far end receives back;
// - the baseline, in the same run and over the same sound server: the plain GStreamer pipeline
//   webrtcdsp was made for, the speech played through a webrtcechoprobe in front of the speaker's
//   pulsesink and the speaker's monitor recorded through webrtcdsp (the engine's settings: noise
//   suppression, high-pass filter, extended filter, no gain control), with and without echo
//   cancellation, measured in the processed sound.
// Each is measured over the same window of the speech (4 to 11 s), after the canceller had its
// first seconds to learn the path.
//
//   echo_cancellation_bench

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "known_echo.h"
#include "media/media_extension.h"
#include "tarvex/media/engine/echo_reference.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

using namespace tarvex::media;
using namespace tarvex::media::testing;

constexpr double kSpeechSeconds = 12.0;
constexpr GstClockTime kFrom = 4 * GST_SECOND;
constexpr GstClockTime kUntil = 11 * GST_SECOND;

struct Energy {
    std::mutex mutex;
    double sum = 0;
    size_t samples = 0;
};

GstFlowReturn takeProcessed(GstAppSink* sink, gpointer data) {
    auto* energy = static_cast<Energy*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    GstMapInfo map;
    if (GST_CLOCK_TIME_IS_VALID(pts) && pts >= kFrom && pts < kUntil &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto* s = reinterpret_cast<const gint16*>(map.data);
        double sum = 0;
        for (size_t i = 0; i < map.size / 2; ++i) sum += (s[i] / 32768.0) * (s[i] / 32768.0);
        gst_buffer_unmap(buffer, &map);
        std::lock_guard lock(energy->mutex);
        energy->sum += sum;
        energy->samples += map.size / 2;
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// The plain pipeline's echo energy: the mean square of what webrtcdsp gives over the window, or -1.
double plainEcho(bool echoCancel) {
    const QString description =
        QStringLiteral(
            "appsrc name=speech format=time "
            "caps=audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved "
            "! webrtcechoprobe name=plainprobe ! pulsesink device=%1 "
            "pulsesrc device=%1.monitor ! audioconvert ! audioresample "
            "! audio/x-raw,format=S16LE,rate=48000,channels=1 "
            "! webrtcdsp probe=plainprobe echo-cancel=%2 noise-suppression=true high-pass-filter=true "
            "gain-control=false extended-filter=true delay-agnostic=false "
            "! appsink name=processed sync=false emit-signals=false")
            .arg(kSpeaker, echoCancel ? QStringLiteral("true") : QStringLiteral("false"));
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline) {
        std::fprintf(stderr, "plain pipeline: %s\n", error ? error->message : "?");
        if (error) g_error_free(error);
        return -1;
    }
    Energy energy;
    GstElement* processed = gst_bin_get_by_name(GST_BIN(pipeline), "processed");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = takeProcessed;
    gst_app_sink_set_callbacks(GST_APP_SINK(processed), &callbacks, &energy, nullptr);
    gst_object_unref(processed);
    GstElement* speech = gst_bin_get_by_name(GST_BIN(pipeline), "speech");
    const std::vector<qint16> samples = speechLike(kSpeechSeconds);
    GstBuffer* buffer = gst_buffer_new_memdup(samples.data(), samples.size() * sizeof(qint16));
    GST_BUFFER_PTS(buffer) = 0;
    GST_BUFFER_DURATION(buffer) = GstClockTime(kSpeechSeconds * GST_SECOND);
    gst_app_src_push_buffer(GST_APP_SRC(speech), buffer);
    gst_app_src_end_of_stream(GST_APP_SRC(speech));
    gst_object_unref(speech);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Blocks until the window was captured or a failure. (The capture never ends, so the pipeline
    // posts no end of stream.)
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, kUntil + GST_SECOND, GstMessageType(GST_MESSAGE_ERROR));
    const bool played = !message;
    if (message) {
        GError* failure = nullptr;
        gst_message_parse_error(message, &failure, nullptr);
        std::fprintf(stderr, "plain pipeline: %s\n", failure ? failure->message : "?");
        if (failure) g_error_free(failure);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    std::lock_guard lock(energy.mutex);
    if (!played || energy.samples == 0) return -1;
    return energy.sum / double(energy.samples);
}

double dropDb(double off, double on) {
    return 10 * std::log10(off / std::max(on, 1e-12));
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(nullptr, nullptr);
    QCoreApplication app(argc, argv);
    installMediaExtension();
    if (!gst_element_factory_find("webrtcdsp") || !gst_element_factory_find("webrtcechoprobe")) {
        std::printf("echo cancellation: GStreamer's webrtcdsp plugin is not installed\n");
        return 1;
    }
    SoundServer server(knownEchoModules());
    if (!server.ready()) {
        std::printf("echo cancellation: no private PulseAudio server could start\n");
        return 1;
    }
    qputenv("PULSE_SINK", kSpeaker.toUtf8());
    const Echo off = echoOfOneCall(server, false, false);
    waitFor([] { return EchoReference::instance().voiceCount() == 0; }, 5000);
    const Echo on = echoOfOneCall(server, true, false);
    waitFor([] { return EchoReference::instance().voiceCount() == 0; }, 5000);
    const Echo enhanced = echoOfOneCall(server, true, true);
    const double plainOff = plainEcho(false);
    const double plainOn = plainEcho(true);
    if (off.energyBack <= 0 || on.energyBack < 0 || enhanced.energyBack < 0 || plainOff <= 0 || plainOn < 0) {
        std::printf(
            "echo cancellation: a measurement failed (engine %.2e / %.2e / %.2e, plain %.2e / %.2e)\n",
            off.energyBack, on.energyBack, enhanced.energyBack, plainOff, plainOn);
        return 1;
    }
    const double engineDb = dropDb(off.energyBack, on.energyBack);
    const double plainDb = dropDb(plainOff, plainOn);
    std::printf(
        "a steady echo (the speaker's monitor as microphone), %.0f s of speech, measured from %.0f to %.0f "
        "s:\n",
        kSpeechSeconds, double(kFrom) / GST_SECOND, double(kUntil) / GST_SECOND);
    std::printf("%-52s %.1f dB taken out\n", "plain webrtcdsp/webrtcechoprobe pipeline:", plainDb);
    std::printf("%-52s %.1f dB taken out\n", "engine:", engineDb);
    std::printf("%-52s %.1f dB taken out\n", "engine with voice enhancement (3.6 dB make-up):",
                dropDb(off.energyBack, enhanced.energyBack));
    std::printf("taken out, engine - plain pipeline: %+.1f dB\n", engineDb - plainDb);
    return 0;
}
