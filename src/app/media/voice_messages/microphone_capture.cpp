// GStreamer's headers come before Qt's: both define names the other uses as macros.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "app/media/voice_messages/microphone_capture.h"

#include <QMetaObject>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace tarvex {

namespace {

std::atomic<MicrophoneSource> gSource{MicrophoneSource::device};

void unrefAll(std::initializer_list<GstElement*> elements) {
    for (GstElement* e : elements) {
        if (e) gst_object_unref(gst_object_ref_sink(e));
    }
}

}  // namespace

// What the streaming thread has captured and the owner's thread has not yet taken.
struct CapturedSound {
    std::mutex lock;
    QByteArray pending;
    // A hand-over is queued to the owner's thread.
    bool handOverQueued = false;
};

struct MicrophoneCapture::Pipeline {
    GstElement* pipeline = nullptr;
    CapturedSound sound;

    ~Pipeline() { end(); }
    // Joins the streaming thread: no callback runs after this.
    void end() {
        if (!pipeline) return;
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        pipeline = nullptr;
    }
};

namespace {

// Sound the owner's thread has not taken for this long is dropped, so a stalled application
// does not hold an ever growing capture.
constexpr qsizetype kMaxPendingBytes = qsizetype(MicrophoneCapture::kSampleRate) * 2 * 60;

// The owner ends the pipeline (joining its streaming thread) before it goes, so the pointers are
// good whenever a sample arrives.
struct SinkContext {
    MicrophoneCapture* owner;
    CapturedSound* sound;
    std::function<void()> handOver;
};

GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
    auto* context = static_cast<SinkContext*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        bool queue = false;
        {
            const std::lock_guard guard(context->sound->lock);
            CapturedSound& sound = *context->sound;
            if (sound.pending.size() + qsizetype(map.size) <= kMaxPendingBytes)
                sound.pending.append(reinterpret_cast<const char*>(map.data),
                                     qsizetype(map.size & ~gsize(1)));
            queue = !std::exchange(sound.handOverQueued, true);
        }
        gst_buffer_unmap(buffer, &map);
        // Queued to the owner's thread; dropped with the owner when it is gone by then.
        if (queue) QMetaObject::invokeMethod(context->owner, context->handOver, Qt::QueuedConnection);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

}  // namespace

MicrophoneCapture::MicrophoneCapture(QObject* parent) : QObject(parent) {}

MicrophoneCapture::~MicrophoneCapture() {
    // Nothing is handed over from here: the owner is going.
    _pipeline.reset();
}

void MicrophoneCapture::setSource(MicrophoneSource source) {
    gSource = source;
}

MicrophoneSource MicrophoneCapture::source() {
    return gSource;
}

bool MicrophoneCapture::isCapturing() const {
    return _pipeline != nullptr;
}

void MicrophoneCapture::start(const QString& deviceId) {
    stop();
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr))
        throw std::runtime_error("the audio system cannot start");
    const bool tone = gSource == MicrophoneSource::testTone;
    // Built element by element: the device id is a property value, never part of a description.
    GstElement* capture = gst_element_factory_make(tone ? "audiotestsrc" : "pulsesrc", "microphone");
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", "pcm");
    if (!capture || !convert || !resample || !filter || !sink) {
        unrefAll({capture, convert, resample, filter, sink});
        throw std::runtime_error("the audio capture elements are missing");
    }
    if (tone) {
        g_object_set(capture, "is-live", TRUE, "freq", 440.0, "volume", 0.3, nullptr);
        gst_util_set_object_arg(G_OBJECT(capture), "wave", "sine");
    } else {
        // The server drops a burst larger than what the stream may hold (PulseAudio's default here
        // is 200 ms): a source delivering in blocks of seconds left a few fragments of a message.
        g_object_set(capture, "buffer-time", gint64(kBufferUs), "latency-time", gint64(20000), nullptr);
        if (!deviceId.isEmpty()) g_object_set(capture, "device", deviceId.toUtf8().constData(), nullptr);
    }
    GstCaps* caps =
        gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, kSampleRate,
                            "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(sink, "sync", FALSE, "max-buffers", 64u, "drop", FALSE, nullptr);

    auto pipeline = std::make_unique<Pipeline>();
    pipeline->pipeline = gst_pipeline_new("voice-message-capture");
    gst_bin_add_many(GST_BIN(pipeline->pipeline), capture, convert, resample, filter, sink, nullptr);
    if (!gst_element_link_many(capture, convert, resample, filter, sink, nullptr))
        throw std::runtime_error("the audio capture elements do not fit together");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks,
                               new SinkContext{this, &pipeline->sound, [this] { handOverPending(); }},
                               [](gpointer data) { delete static_cast<SinkContext*>(data); });
    if (gst_element_set_state(pipeline->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        QString reason = QStringLiteral("the microphone cannot be opened");
        GstBus* bus = gst_element_get_bus(pipeline->pipeline);
        if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            if (error && error->message) reason += QStringLiteral(": ") + QString::fromUtf8(error->message);
            if (error) g_error_free(error);
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        throw std::runtime_error(reason.toStdString());
    }
    _capturedSamples = 0;
    _recent.clear();
    _pipeline = std::move(pipeline);
}

void MicrophoneCapture::stop() {
    if (!_pipeline) return;
    _pipeline->end();
    handOverPending();
    _pipeline.reset();
}

void MicrophoneCapture::handOverPending() {
    if (!_pipeline) return;
    QByteArray chunk;
    {
        const std::lock_guard guard(_pipeline->sound.lock);
        chunk = std::exchange(_pipeline->sound.pending, QByteArray());
        _pipeline->sound.handOverQueued = false;
    }
    if (!chunk.isEmpty()) handOver(chunk);
}

void MicrophoneCapture::handOver(const QByteArray& chunk) {
    constexpr qsizetype kRecentBytes = kSampleRate / 10 * 2;
    _capturedSamples += chunk.size() / 2;
    _recent.append(chunk.right(kRecentBytes));
    if (_recent.size() > kRecentBytes) _recent = _recent.right(kRecentBytes);
    emit pcm(chunk);
}

double MicrophoneCapture::recentAmplitudeDb() const {
    int loudest = 0;
    for (qsizetype i = 0; i + 1 < _recent.size(); i += 2) {
        qint16 sample;
        std::memcpy(&sample, _recent.constData() + i, 2);
        loudest = std::max(loudest, std::abs(int(sample)));
    }
    if (loudest <= 0) return kSilenceDb;
    return 20.0 * std::log10(double(loudest) / 32767.0);
}

}  // namespace tarvex

#include "moc_microphone_capture.cpp"
