/*
 * Turns decoded video buffers into images for one texture and posts events about them. The bin
 * built here feeds two static callbacks: a pad probe ahead of the queue stores the orientation
 * tag, and the appsink's callback hands each sample to the drawing step, which reads that stored
 * rotation. The drawing step maps the buffer, publishes the image, then compares size and rotation
 * with the last ones under a mutex to decide which events to post.
 */
#include "video_renderer_sink.h"

#include "tarvex/media/video_frames.h"

#include <QImage>
#include <QTransform>

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <optional>

namespace tarvex::media {
namespace {

// The mapped frame stays alive as long as the image that wraps it.
struct MappedFrame {
    GstVideoFrame frame;
};

void releaseMapped(void* info) {
    auto* mapped = static_cast<MappedFrame*>(info);
    // The pointer is read before the unmap, which ends the use of the frame; the reference dropped
    // afterwards is the one handleSample took.
    GstBuffer* buffer = mapped->frame.buffer;
    gst_video_frame_unmap(&mapped->frame);
    gst_buffer_unref(buffer);
    delete mapped;
}

// Cameras tag their orientation ("rotate-90" and so on); a flipped orientation counts as upright.
std::optional<int> rotationOfTags(GstEvent* event) {
    GstTagList* tags = nullptr;
    gst_event_parse_tag(event, &tags);
    gchar* orientation = nullptr;
    // No value means the event says nothing about orientation, so onEvent keeps the earlier
    // rotation; a returned 0 resets it to upright.
    if (!tags || !gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &orientation)) return std::nullopt;
    int rotation = 0;
    for (int r : {90, 180, 270}) {
        if (g_strcmp0(orientation, QByteArray("rotate-" + QByteArray::number(r)).constData()) == 0)
            rotation = r;
    }
    g_free(orientation);
    return rotation;
}

}  // namespace

VideoRendererSink::VideoRendererSink(qint64 textureId, EventPoster post)
    : _textureId(textureId), _post(std::move(post)) {}

VideoRendererSink::~VideoRendererSink() = default;

GstElement* VideoRendererSink::makeBin() {
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
    // When full, the queue drops old buffers instead of blocking the decoder behind a slow
    // renderer.
    g_object_set(queue, "leaky", 2, "max-size-buffers", 2u, nullptr);
    // Frames are handed over as they arrive, not by the clock, and a newer frame replaces one
    // still waiting.
    g_object_set(sink, "caps", caps, "emit-signals", TRUE, "sync", FALSE, "max-buffers", 1u, "drop", TRUE,
                 nullptr);
    gst_caps_unref(caps);
    g_signal_connect(sink, "new-sample", G_CALLBACK(&VideoRendererSink::onSample), this);
    gst_bin_add_many(GST_BIN(bin), queue, convert, sink, nullptr);
    // Linking comes after adding, since elements must share a parent to be linked.
    gst_element_link_many(queue, convert, sink, nullptr);
    GstPad* pad = gst_element_get_static_pad(queue, "sink");
    // The probe runs upstream of the queue, on another thread than onSample, which is why
    // _tagRotation is atomic.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &VideoRendererSink::onEvent, this, nullptr);
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);
    return bin;
}

void VideoRendererSink::resetFirstFrame() {
    std::lock_guard lock(_mutex);
    // Size and rotation are kept, so a next stream with the same ones posts just its first frame.
    _firstFrameSeen = false;
}

GstPadProbeReturn VideoRendererSink::onEvent(GstPad*, GstPadProbeInfo* info, gpointer self) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
        if (auto rotation = rotationOfTags(event))
            static_cast<VideoRendererSink*>(self)->_tagRotation = *rotation;
    }
    return GST_PAD_PROBE_OK;
}

GstFlowReturn VideoRendererSink::onSample(GstElement* sink, gpointer self) {
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample) return GST_FLOW_OK;
    static_cast<VideoRendererSink*>(self)->handleSample(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void VideoRendererSink::handleSample(GstSample* sample) {
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return;
    auto* mapped = new MappedFrame;
    // The image may outlive the sample that onSample releases, so it needs its own reference to
    // the buffer.
    gst_buffer_ref(buffer);
    if (!gst_video_frame_map(&mapped->frame, &info, buffer, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        delete mapped;
        return;
    }
    const int width = GST_VIDEO_FRAME_WIDTH(&mapped->frame);
    const int height = GST_VIDEO_FRAME_HEIGHT(&mapped->frame);
    QImage image(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0)), width, height,
                 GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0), QImage::Format_RGB32, releaseMapped,
                 mapped);
    const int rotation = _tagRotation;
    // Rotating makes a new image, and the assignment lets go of the mapped one. A 640x480 frame at
    // 90 is published as 480x640, while the size event still says 640x480.
    if (rotation != 0) image = image.transformed(QTransform().rotate(rotation));
    VideoFrames::instance().publish(_textureId, std::move(image));
    ++_frames;

    bool first = false, sized = false, rotated = false;
    {
        // The notes change under the lock but the events are posted after it, so a poster that
        // calls resetFirstFrame does not deadlock.
        std::lock_guard lock(_mutex);
        first = !_firstFrameSeen;
        _firstFrameSeen = true;
        // Both start at 0, so the very first frame posts a size; an upright one posts no rotation.
        sized = width != _width || height != _height;
        rotated = rotation != _rotation;
        _width = width;
        _height = height;
        _rotation = rotation;
    }
    if (sized) {
        _post({{QStringLiteral("event"), QStringLiteral("didTextureChangeVideoSize")},
               {QStringLiteral("id"), _textureId},
               {QStringLiteral("width"), double(width)},
               {QStringLiteral("height"), double(height)}});
    }
    if (rotated) {
        _post({{QStringLiteral("event"), QStringLiteral("didTextureChangeRotation")},
               {QStringLiteral("id"), _textureId},
               {QStringLiteral("rotation"), rotation}});
    }
    if (first) {
        _post({{QStringLiteral("event"), QStringLiteral("didFirstFrameRendered")},
               {QStringLiteral("id"), _textureId}});
    }
}

}  // namespace tarvex::media
