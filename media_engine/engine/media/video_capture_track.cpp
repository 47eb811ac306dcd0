#include "video_capture_track.h"

#include "media_devices.h"

#include <gst/gst.h>

namespace tarvex::media {

int constraintInt(const QVariant& value, int fallback) {
    bool ok = false;
    const double direct = value.toDouble(&ok);
    if (ok && value.typeId() != QMetaType::QString) return direct > 0 ? int(direct) : fallback;
    const QVariantMap map = value.toMap();
    for (const char* key : {"exact", "ideal", "max", "min"}) {
        const double v = map.value(QLatin1String(key)).toDouble(&ok);
        if (ok && v > 0) return int(v);
    }
    return fallback;
}

VideoCaptureTrack::VideoCaptureTrack(QString id, VideoCaptureSpec spec)
    : LocalTrack(std::move(id), QStringLiteral("video"),
                 spec.kind == VideoCaptureSpec::Kind::Camera        ? spec.device
                 : spec.kind == VideoCaptureSpec::Kind::TestPattern ? QStringLiteral("test pattern")
                                                                    : spec.sourceId),
      _spec(std::move(spec)) {}

QVariantMap VideoCaptureTrack::settings() const {
    std::lock_guard lock(_mutex);
    QVariantMap settings{{QStringLiteral("width"), _spec.width},
                         {QStringLiteral("height"), _spec.height},
                         {QStringLiteral("frameRate"), _spec.frameRate}};
    if (_spec.kind == VideoCaptureSpec::Kind::Camera)
        settings.insert(QStringLiteral("deviceId"), _spec.device);
    if (_spec.kind == VideoCaptureSpec::Kind::Screen || _spec.kind == VideoCaptureSpec::Kind::Window)
        settings.insert(QStringLiteral("deviceId"), _spec.sourceId);
    if (!_contentHint.isEmpty()) settings.insert(QStringLiteral("contentHint"), _contentHint);
    return settings;
}

void VideoCaptureTrack::setContentHint(const QString& hint) {
    std::lock_guard lock(_mutex);
    _contentHint = hint;
}

VideoCaptureSpec VideoCaptureTrack::cameraSpec(const QVariantMap& c) {
    VideoCaptureSpec spec;
    spec.width = constraintInt(c.value(QStringLiteral("width")), 640);
    spec.height = constraintInt(c.value(QStringLiteral("height")), 480);
    spec.frameRate = constraintInt(c.value(QStringLiteral("frameRate")), 30);
    QString wanted;
    for (const QVariant& o : c.value(QStringLiteral("optional")).toList()) {
        const QString id = o.toMap().value(QStringLiteral("sourceId")).toString();
        if (!id.isEmpty()) wanted = id;
    }
    const QStringList cameras = MediaDevices::cameraPaths();
    if (!wanted.isEmpty() && cameras.contains(wanted)) {
        spec.kind = VideoCaptureSpec::Kind::Camera;
        spec.device = wanted;
    } else if (!cameras.isEmpty()) {
        spec.kind = VideoCaptureSpec::Kind::Camera;
        spec.device = cameras.first();
    }
    return spec;
}

GstElement* VideoCaptureTrack::createSource(QString* error) {
    GstElement* src = nullptr;
    switch (_spec.kind) {
        case VideoCaptureSpec::Kind::Camera:
            src = gst_element_factory_make("v4l2src", nullptr);
            if (src) g_object_set(src, "device", _spec.device.toUtf8().constData(), nullptr);
            break;
        case VideoCaptureSpec::Kind::TestPattern:
            src = gst_element_factory_make("videotestsrc", nullptr);
            if (src) g_object_set(src, "is-live", TRUE, nullptr);
            break;
        case VideoCaptureSpec::Kind::Screen:
        case VideoCaptureSpec::Kind::Window:
            src = gst_element_factory_make("ximagesrc", nullptr);
            if (src) {
                g_object_set(src, "use-damage", FALSE, "show-pointer", TRUE, nullptr);
                if (_spec.kind == VideoCaptureSpec::Kind::Window)
                    g_object_set(src, "xid", gulong(_spec.xid), nullptr);
                else
                    g_object_set(src, "screen-num", guint(_spec.screen), nullptr);
            }
            break;
    }
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* rate = gst_element_factory_make("videorate", nullptr);
    GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
    GstElement* gate = gst_element_factory_make("valve", "enable");
    if (!src || !convert || !scale || !rate || !caps || !gate) {
        for (GstElement* e : {src, convert, scale, rate, caps, gate}) {
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        if (error) *error = QStringLiteral("the video capture elements are missing");
        return nullptr;
    }
    // A window or screen keeps its aspect ratio inside the asked size; a camera is scaled to it.
    GstCaps* filter = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                          _spec.width, "height", G_TYPE_INT, _spec.height, "framerate",
                                          GST_TYPE_FRACTION, _spec.frameRate, 1, nullptr);
    g_object_set(caps, "caps", filter, nullptr);
    gst_caps_unref(filter);
    g_object_set(scale, "add-borders", TRUE, nullptr);
    GstElement* bin = gst_bin_new(nullptr);
    gst_bin_add_many(GST_BIN(bin), src, convert, scale, rate, caps, gate, nullptr);
    gst_element_link_many(src, convert, scale, rate, caps, gate, nullptr);
    GstPad* pad = gst_element_get_static_pad(gate, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", pad));
    gst_object_unref(pad);
    return bin;
}

}  // namespace tarvex::media
