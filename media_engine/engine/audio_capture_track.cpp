#include "tarvex/media/engine/audio_capture_track.h"

#include <QDebug>

#include <gst/gst.h>

#include <mutex>

namespace tarvex::media {
namespace {
std::mutex filterMutex;
std::function<GstElement*()> filterFactory;
}  // namespace

void AudioCaptureTrack::setCaptureFilterFactory(std::function<GstElement*()> factory) {
    std::lock_guard lock(filterMutex);
    filterFactory = std::move(factory);
}

AudioCaptureTrack::AudioCaptureTrack(QString id, QString deviceId, bool useTestTone)
    : LocalTrack(std::move(id), QStringLiteral("audio"),
                 useTestTone ? QStringLiteral("test tone")
                             : (deviceId.isEmpty() ? QStringLiteral("default") : deviceId)),
      _deviceId(std::move(deviceId)),
      _useTestTone(useTestTone) {}

QVariantMap AudioCaptureTrack::settings() const {
    return {{QStringLiteral("deviceId"), _deviceId.isEmpty() ? QStringLiteral("default") : _deviceId},
            {QStringLiteral("sampleRate"), 48000},
            {QStringLiteral("channelCount"), 1},
            {QStringLiteral("echoCancellation"), false},
            {QStringLiteral("autoGainControl"), false},
            {QStringLiteral("noiseSuppression"), false}};
}

bool AudioCaptureTrack::captureAvailable(const QString& deviceId) {
    GstElement* probe = gst_element_factory_make("pulsesrc", nullptr);
    if (!probe) return false;
    if (!deviceId.isEmpty()) g_object_set(probe, "device", deviceId.toUtf8().constData(), nullptr);
    const bool ok = gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(probe, GST_STATE_NULL);
    gst_object_unref(probe);
    return ok;
}

GstElement* AudioCaptureTrack::createSource(QString* error) {
    // Built element by element: the device id is a property value, never part of a description.
    GstElement* capture = gst_element_factory_make(_useTestTone ? "audiotestsrc" : "pulsesrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* gate = gst_element_factory_make("volume", "enable");
    if (!capture || !convert || !resample || !gate) {
        for (GstElement* e : {capture, convert, resample, gate}) {
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        if (error) *error = QStringLiteral("the audio capture elements are missing");
        return nullptr;
    }
    if (_useTestTone) {
        g_object_set(capture, "is-live", TRUE, "freq", 440.0, "volume", 0.3, nullptr);
        gst_util_set_object_arg(G_OBJECT(capture), "wave", "sine");
    } else if (!_deviceId.isEmpty()) {
        g_object_set(capture, "device", _deviceId.toUtf8().constData(), nullptr);
    }
    GstElement* bin = gst_bin_new(nullptr);
    gst_bin_add_many(GST_BIN(bin), capture, convert, resample, gate, nullptr);
    GstElement* filter = nullptr;
    {
        std::lock_guard lock(filterMutex);
        if (filterFactory) filter = filterFactory();
    }
    if (filter) {
        gst_bin_add(GST_BIN(bin), filter);
        gst_element_link_many(capture, convert, resample, filter, gate, nullptr);
    } else {
        gst_element_link_many(capture, convert, resample, gate, nullptr);
    }
    GstPad* src = gst_element_get_static_pad(gate, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", src));
    gst_object_unref(src);
    return bin;
}

}  // namespace tarvex::media
