#pragma once
// The pipeline of a capture that feeds many consumers (the screen's, the microphone's): it hands
// every sample of its appsink to one callback on the streaming thread, and stopping it joins that
// thread, so no sample is handed on after the destructor.

#include <functional>

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;
typedef struct _GstBuffer GstBuffer;

namespace tarvex::media {

class FeedPipeline {
  public:
    // Takes `pipeline`, which holds `appsink`.
    FeedPipeline(GstElement* pipeline, GstElement* appsink, std::function<void(GstSample*)> onSample);
    ~FeedPipeline();
    FeedPipeline(const FeedPipeline&) = delete;
    FeedPipeline& operator=(const FeedPipeline&) = delete;

    // Sets the pipeline playing; false when it cannot start.
    bool start();

    // Hands a consumer's appsrc a copy of `buffer` (its memory shared) without time stamps, which
    // the appsrc sets from its own pipeline's clock.
    static void pushUnstamped(GstElement* appsrc, GstBuffer* buffer);

  private:
    GstElement* _pipeline;
    std::function<void(GstSample*)> _onSample;
};

}  // namespace tarvex::media
