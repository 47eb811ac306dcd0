/*
 * Drives a finished GStreamer pipeline: each sample that reaches its appsink goes to a callback on
 * the streaming thread, and start() sets it playing. The callback only borrows the sample, which
 * is unreferenced as soon as it returns. The object takes over the caller's pipeline reference and
 * must stay at one address, since the appsink keeps a raw pointer to it.
 */
#include "tarvex/media/engine/feed_pipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

namespace tarvex::media {

FeedPipeline::FeedPipeline(GstElement* pipeline, GstElement* appsink,
                           std::function<void(GstSample*)> onSample)
    : _pipeline(pipeline), _onSample(std::move(onSample)) {
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_OK;
        static_cast<FeedPipeline*>(data)->_onSample(sample);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);
}

FeedPipeline::~FeedPipeline() {
    // The NULL state stops the streaming threads, so no sample callback runs once _onSample is
    // destroyed.
    gst_element_set_state(_pipeline, GST_STATE_NULL);
    gst_object_unref(_pipeline);
}

void FeedPipeline::pushUnstamped(GstElement* appsrc, GstBuffer* buffer) {
    GstBuffer* copy = gst_buffer_copy(buffer);
    GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    // The push takes ownership of the copy; the caller still owns the buffer it passed in.
    gst_app_src_push_buffer(GST_APP_SRC(appsrc), copy);
}

bool FeedPipeline::start() {
    return gst_element_set_state(_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

}  // namespace tarvex::media
