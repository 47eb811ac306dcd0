// The engine's screen recording: "tarvexWinStartScreenRecord" {"path", "renderDeviceId"?,
// "captureDeviceId"?} records the screen (the X11 display, a test pattern where there is none)
// with the sound the user hears (the monitor of the playback device) mixed with the microphone
// into a WebM file (VP8 video, Opus sound); "tarvexWinStopScreenRecord" ends the file. Where no
// sound server runs, the sound track is silence. One recording at a time per engine.

#include "media_host_state.h"
#include "tarvex/media/engine/media_engine_host.h"

#include <gst/gst.h>

#include <QByteArray>

#include <memory>
#include <mutex>

namespace tarvex::media {
namespace {

struct Recorder {
    std::mutex mutex;
    GstElement* pipeline = nullptr;
};

// The fixed part of the pipeline; the file name and the device names are set as properties, so
// no outside text is ever parsed as pipeline syntax.
QByteArray pipelineText(bool screen, bool sound) {
    QByteArray video = screen ? "ximagesrc use-damage=false show-pointer=true" : "videotestsrc is-live=true";
    video +=
        " ! videorate ! video/x-raw,framerate=15/1 ! videoconvert ! queue ! "
        "vp8enc deadline=1 cpu-used=8 target-bitrate=2000000 ! queue ! mux. ";
    QByteArray audio;
    if (sound) {
        audio =
            "pulsesrc name=heard ! audioconvert ! audioresample ! queue ! mix. "
            "pulsesrc name=spoken ! audioconvert ! audioresample ! queue ! mix. ";
    } else {
        audio = "audiotestsrc is-live=true wave=silence ! audioconvert ! queue ! mix. ";
    }
    return video + audio +
           "audiomixer name=mix ! audioconvert ! audioresample ! opusenc ! queue ! mux. "
           "webmmux name=mux ! filesink name=file";
}

GstElement* build(bool screen, bool sound, const QString& path, const QString& heard, const QString& spoken,
                  QString* error) {
    GError* failure = nullptr;
    GstElement* pipeline = gst_parse_launch(pipelineText(screen, sound).constData(), &failure);
    if (failure) {
        *error = QString::fromUtf8(failure->message);
        g_error_free(failure);
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    const auto named = [&](const char* name) { return gst_bin_get_by_name(GST_BIN(pipeline), name); };
    if (GstElement* file = named("file")) {
        g_object_set(file, "location", path.toUtf8().constData(), nullptr);
        gst_object_unref(file);
    }
    if (sound) {
        if (GstElement* e = named("heard")) {
            const QByteArray device =
                heard.isEmpty() ? QByteArray("@DEFAULT_MONITOR@") : (heard + ".monitor").toUtf8();
            g_object_set(e, "device", device.constData(), nullptr);
            gst_object_unref(e);
        }
        if (GstElement* e = named("spoken")) {
            if (!spoken.isEmpty()) g_object_set(e, "device", spoken.toUtf8().constData(), nullptr);
            gst_object_unref(e);
        }
    }
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ||
        gst_element_get_state(pipeline, nullptr, nullptr, 3 * GST_SECOND) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        *error = QStringLiteral("the recording pipeline did not start");
        return nullptr;
    }
    return pipeline;
}

// Ends the file: end of stream through every branch, then the muxer's last write.
void finish(GstElement* pipeline) {
    gst_element_send_event(pipeline, gst_event_new_eos());
    GstBus* bus = gst_element_get_bus(pipeline);
    if (GstMessage* m = gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND,
                                                   GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
        gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

}  // namespace

void registerScreenRecordMethods(MediaEngineHost& host, const MediaState&) {
    auto recorder = std::make_shared<Recorder>();
    host.methods().add(QStringLiteral("tarvexWinStartScreenRecord"),
                       [recorder](EngineCall& call) -> QVariant {
                           const QString path = call.requireString(QStringLiteral("path"));
                           const QString heard = call.optionalString(QStringLiteral("renderDeviceId"));
                           const QString spoken = call.optionalString(QStringLiteral("captureDeviceId"));
                           std::lock_guard lock(recorder->mutex);
                           if (recorder->pipeline) failEngine(QStringLiteral("a recording is running"));
                           const bool screen = !qEnvironmentVariableIsEmpty("DISPLAY");
                           QString error;
                           GstElement* pipeline = build(screen, true, path, heard, spoken, &error);
                           if (!pipeline && screen)
                               pipeline = build(false, true, path, heard, spoken, &error);
                           if (!pipeline) pipeline = build(screen, false, path, heard, spoken, &error);
                           if (!pipeline) pipeline = build(false, false, path, heard, spoken, &error);
                           if (!pipeline) failEngine(error);
                           recorder->pipeline = pipeline;
                           return QVariantMap{{QStringLiteral("path"), path}};
                       });
    host.methods().add(QStringLiteral("tarvexWinStopScreenRecord"), [recorder](EngineCall&) -> QVariant {
        GstElement* pipeline = nullptr;
        {
            std::lock_guard lock(recorder->mutex);
            pipeline = std::exchange(recorder->pipeline, nullptr);
        }
        if (!pipeline) return false;
        finish(pipeline);
        return true;
    });
}

}  // namespace tarvex::media
