#pragma once
// The time a frame was taken, carried in its own picture for glass-to-glass figures: 16 bits of
// the monotonic clock in tenths of a millisecond (they wrap after 6.5 s), painted into rows of the
// luma plane as 16 black or white blocks, the first bit on the left.

#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <functional>

#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/media/engine/local_track.h"

namespace tarvex::bench {

inline constexpr int kStampBits = 16;

inline unsigned nowStamp() {
    return unsigned(g_get_monotonic_time() / 100) & 0xFFFF;
}

// Milliseconds from a stamp until now.
inline double msSince(unsigned stamp) {
    return double((nowStamp() - stamp) & 0xFFFF) / 10.0;
}

// Paints `stamp` into the first `rows` rows of an 8-bit luma plane `width` wide.
inline void paintStamp(guint8* luma, int stride, int width, int rows, unsigned stamp) {
    const int block = width / kStampBits;
    for (int y = 0; y < rows; ++y)
        for (int i = 0; i < kStampBits; ++i)
            std::fill_n(luma + y * stride + i * block, block,
                        ((stamp >> (kStampBits - 1 - i)) & 1u) ? 235 : 16);
}

// A buffer probe on an I420 pad that stamps every frame with the time it passes: into its first
// GPOINTER_TO_INT(rows) rows, or all of them for 0.
inline GstPadProbeReturn stampProbe(GstPad* pad, GstPadProbeInfo* info, gpointer rows) {
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    GstVideoInfo video;
    const bool known = caps && gst_video_info_from_caps(&video, caps);
    if (caps) gst_caps_unref(caps);
    GstVideoFrame frame;
    if (!known || !gst_video_frame_map(&frame, &video, buffer, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
    const int band = GPOINTER_TO_INT(rows);
    paintStamp(static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
               GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), video.width, band > 0 ? band : video.height,
               nowStamp());
    gst_video_frame_unmap(&frame);
    return GST_PAD_PROBE_OK;
}

// A video track of the engine whose source `make` builds (a stamped picture).
class StampedTrack : public media::LocalTrack {
  public:
    explicit StampedTrack(std::function<GstElement*()> make)
        : LocalTrack(media::newEngineId(), QStringLiteral("video"), QStringLiteral("stamped")),
          _make(std::move(make)) {}

  protected:
    GstElement* createSource(QString*) override { return _make(); }

  private:
    std::function<GstElement*()> _make;
};

}  // namespace tarvex::bench
