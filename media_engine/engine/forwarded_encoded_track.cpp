#include "tarvex/media/engine/forwarded_encoded_track.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

namespace tarvex::media {

namespace {

// About a second of a 720p share at a few megabits; a sender that falls behind loses the oldest.
constexpr guint64 kMaxQueuedEncodedBytes = 1024 * 1024;

// A key frame request that reaches the source (an upstream "GstForceKeyUnit" from the sender's
// chain) goes to the remote track's sender; the source itself can make none.
GstPadProbeReturn relayKeyFrameRequest(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_UPSTREAM ||
        !gst_event_has_name(event, "GstForceKeyUnit"))
        return GST_PAD_PROBE_OK;
    if (auto tap = static_cast<std::weak_ptr<MediaTap>*>(data)->lock()) tap->requestKeyFrame();
    return GST_PAD_PROBE_DROP;
}

}  // namespace

ForwardedEncodedTrack::ForwardedEncodedTrack(QString remoteTrackId, QString kind,
                                             std::shared_ptr<MediaTap> tap)
    : LocalTrack(std::move(remoteTrackId), std::move(kind), QStringLiteral("forwarded")),
      _tap(std::move(tap)) {}

QVariantMap ForwardedEncodedTrack::settings() const {
    return {{QStringLiteral("capture"), QStringLiteral("forwarded")}, {QStringLiteral("encoded"), true}};
}

GstElement* ForwardedEncodedTrack::createSource(QString* error) {
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* src = gst_element_factory_make("appsrc", nullptr);
    GstElement* gate = gst_element_factory_make("valve", "enable");
    if (!src || !gate) {
        for (GstElement* e : {src, gate})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        gst_object_unref(gst_object_ref_sink(bin));
        if (error) *error = QStringLiteral("appsrc or valve is missing");
        return nullptr;
    }
    // Each frame is stamped with the sending pipeline's running time as it comes, so the frames
    // keep the pace they arrived at.
    g_object_set(src, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, nullptr);
    gst_app_src_set_max_bytes(GST_APP_SRC(src), kMaxQueuedEncodedBytes);
    gst_app_src_set_leaky_type(GST_APP_SRC(src), GST_APP_LEAKY_TYPE_DOWNSTREAM);
    gst_bin_add_many(GST_BIN(bin), src, gate, nullptr);
    gst_element_link(src, gate);
    GstPad* out = gst_element_get_static_pad(gate, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", out));
    gst_object_unref(out);
    if (GstPad* taken = gst_element_get_static_pad(src, "src")) {
        gst_pad_add_probe(taken, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, relayKeyFrameRequest,
                          new std::weak_ptr<MediaTap>(_tap),
                          [](gpointer data) { delete static_cast<std::weak_ptr<MediaTap>*>(data); });
        gst_object_unref(taken);
    }
    _tap->attach(src);
    // The new sender's viewer starts at a key frame.
    _tap->requestKeyFrame();
    return bin;
}

}  // namespace tarvex::media
