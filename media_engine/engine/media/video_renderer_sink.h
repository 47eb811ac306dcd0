#pragma once
// The engine's end of one video renderer: a bin (convert to 32-bit RGB, appsink) that turns decoded
// frames into images on its texture and reports, on the texture's event channel, the first frame,
// a changed size and a changed rotation. The bin can be linked to any video branch; the renderer
// may outlive several branches (a stream bound, unbound, bound again).

#include <QString>
#include <QVariantMap>

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace tarvex::media {

class VideoRendererSink {
  public:
    using EventPoster = std::function<void(const QVariantMap& event)>;

    // `post` is called from GStreamer's streaming thread.
    VideoRendererSink(qint64 textureId, EventPoster post);
    ~VideoRendererSink();
    VideoRendererSink(const VideoRendererSink&) = delete;
    VideoRendererSink& operator=(const VideoRendererSink&) = delete;

    qint64 textureId() const { return _textureId; }

    // A new bin with one "sink" pad feeding this renderer; the caller adds it to its pipeline.
    // Frames of an earlier bin stop counting once a new one is made.
    GstElement* makeBin();

    quint64 framesRendered() const { return _frames; }

    // Draws one frame (32-bit BGRx video) on the texture; called from a streaming thread.
    void handleSample(GstSample* sample);

    // Forgets the first-frame note, so the next bound stream reports its first frame again.
    void resetFirstFrame();

  private:
    static GstFlowReturn onSample(GstElement* sink, gpointer self);
    static GstPadProbeReturn onEvent(GstPad* pad, GstPadProbeInfo* info, gpointer self);

    const qint64 _textureId;
    const EventPoster _post;
    std::atomic<quint64> _frames{0};
    std::atomic<int> _tagRotation{0};
    std::mutex _mutex;  // guards the notes below
    bool _firstFrameSeen = false;
    int _width = 0;
    int _height = 0;
    int _rotation = 0;
};

}  // namespace tarvex::media
