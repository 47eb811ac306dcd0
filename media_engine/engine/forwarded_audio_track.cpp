#include "tarvex/media/engine/forwarded_audio_track.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>

namespace tarvex::media {

namespace {

// About half a second of 48 kHz stereo 16-bit audio; a sender that falls behind loses the oldest.
constexpr guint64 kMaxQueuedBytes = 48000 * 2 * 2 / 2;

}  // namespace

MediaTap::~MediaTap() {
    for (void* ref : _sources) {
        g_weak_ref_clear(static_cast<GWeakRef*>(ref));
        delete static_cast<GWeakRef*>(ref);
    }
}

void MediaTap::attach(GstElement* appsrc) {
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, appsrc);
    std::lock_guard lock(_mutex);
    _sources.push_back(ref);
    _consumers = static_cast<int>(_sources.size());
}

void MediaTap::push(GstBuffer* buffer, GstCaps* caps) {
    std::vector<GstElement*> live;
    {
        std::lock_guard lock(_mutex);
        auto gone = std::remove_if(_sources.begin(), _sources.end(), [&live](void* data) {
            auto* ref = static_cast<GWeakRef*>(data);
            auto* element = static_cast<GstElement*>(g_weak_ref_get(ref));
            if (element) {
                live.push_back(element);
                return false;
            }
            g_weak_ref_clear(ref);
            delete ref;
            return true;
        });
        _sources.erase(gone, _sources.end());
        _consumers = static_cast<int>(_sources.size());
    }
    for (GstElement* element : live) {
        // Nothing before the source plays: a block stamped while its pipeline has no base time
        // yet carries a time far off the ones after it, and the sender's queue, taking the gap
        // for a second of media held, blocks for good.
        if (GST_STATE(element) != GST_STATE_PLAYING) {
            gst_object_unref(element);
            continue;
        }
        // The receiving pipeline's time means nothing to the sending one: the source stamps each
        // block with its own running time.
        GstBuffer* copy = gst_buffer_copy(buffer);
        GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        GstSample* sample = gst_sample_new(copy, caps, nullptr, nullptr);
        gst_app_src_push_sample(GST_APP_SRC(element), sample);
        gst_sample_unref(sample);
        gst_buffer_unref(copy);
        gst_object_unref(element);
    }
}

void MediaTap::setKeyFrameRequester(std::function<void()> request) {
    std::lock_guard lock(_mutex);
    _requestKeyFrame = std::move(request);
}

void MediaTap::requestKeyFrame() {
    std::function<void()> request;
    {
        std::lock_guard lock(_mutex);
        const gint64 now = g_get_monotonic_time();
        if (!_requestKeyFrame || now - _lastRequestUs < 300 * G_TIME_SPAN_MILLISECOND) return;
        _lastRequestUs = now;
        request = _requestKeyFrame;
    }
    request();
}

ForwardedAudioTrack::ForwardedAudioTrack(QString remoteTrackId, std::shared_ptr<MediaTap> tap)
    : LocalTrack(std::move(remoteTrackId), QStringLiteral("audio"), QStringLiteral("forwarded")),
      _tap(std::move(tap)) {}

QVariantMap ForwardedAudioTrack::settings() const {
    return {{QStringLiteral("capture"), QStringLiteral("forwarded")}};
}

GstElement* ForwardedAudioTrack::createSource(QString* error) {
    GstElement* bin = gst_bin_new(nullptr);
    // A first block of silence starts the sender at once, so its encoder settles its format and
    // webrtcbin learns the section's caps before any offer, whenever the forwarded audio comes.
    GstElement* silence = gst_element_factory_make("audiotestsrc", nullptr);
    GstElement* src = gst_element_factory_make("appsrc", nullptr);
    GstElement* funnel = gst_element_factory_make("funnel", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* volume = gst_element_factory_make("volume", "enable");
    if (!silence || !src || !funnel || !convert || !volume) {
        for (GstElement* e : {silence, src, funnel, convert, volume})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        gst_object_unref(gst_object_ref_sink(bin));
        if (error) *error = QStringLiteral("audiotestsrc, appsrc, funnel, audioconvert or volume is missing");
        return nullptr;
    }
    g_object_set(silence, "wave", 4 /* silence */, "is-live", TRUE, "num-buffers", 1, "samplesperbuffer",
                 1920, nullptr);
    g_object_set(src, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, nullptr);
    gst_app_src_set_max_bytes(GST_APP_SRC(src), kMaxQueuedBytes);
    gst_app_src_set_leaky_type(GST_APP_SRC(src), GST_APP_LEAKY_TYPE_DOWNSTREAM);
    gst_bin_add_many(GST_BIN(bin), silence, src, funnel, convert, volume, nullptr);
    gst_element_link_many(silence, funnel, nullptr);
    gst_element_link_many(src, funnel, convert, volume, nullptr);
    GstPad* out = gst_element_get_static_pad(volume, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", out));
    gst_object_unref(out);
    _tap->attach(src);
    return bin;
}

}  // namespace tarvex::media
