/*
 * Turns a capture spec into GStreamer source bins, one for each consumer, ending in a valve named
 * "enable" behind a "src" ghost pad. Camera and test pattern bins hold their own capture element,
 * while screen and window bins hold only an appsrc fed by the track's DesktopFeed. The first such
 * consumer starts the feed, later ones join it, and onEnded takes it away. The spec is constant
 * once the track exists, so only the content hint and the feed need a lock.
 */
#include "video_capture_track.h"

#include "tarvex/media/engine/feed_pipeline.h"

#include "media_devices.h"
#include "test_cameras.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <vector>

namespace tarvex::media {

int constraintInt(const QVariant& value, int fallback) {
    bool ok = false;
    const double direct = value.toDouble(&ok);
    // A bare string is refused even if it reads as a number: "640" goes on to toMap, which is
    // empty for it, and ends at the fallback. Fractions are cut, so 29.97 gives 29.
    if (ok && value.typeId() != QMetaType::QString) return direct > 0 ? int(direct) : fallback;
    const QVariantMap map = value.toMap();
    // The order is the priority, and a value of zero or less passes the choice on: {"exact": 0,
    // "max": 60, "ideal": 24} gives 24.
    for (const char* key : {"exact", "ideal", "max", "min"}) {
        const double v = map.value(QLatin1String(key)).toDouble(&ok);
        if (ok && v > 0) return int(v);
    }
    return fallback;
}

// The base class is initialised before _spec, so the spec is still whole when its fields are read
// here and is moved from only afterwards.
VideoCaptureTrack::VideoCaptureTrack(QString id, VideoCaptureSpec spec)
    : LocalTrack(std::move(id), QStringLiteral("video"),
                 spec.kind == VideoCaptureSpec::Kind::Camera        ? spec.device
                 : spec.testCamera > 0                              ? test_cameras::deviceId(spec.testCamera)
                 : spec.kind == VideoCaptureSpec::Kind::TestPattern ? QStringLiteral("test pattern")
                                                                    : spec.sourceId),
      _spec(std::move(spec)) {}

QVariantMap VideoCaptureTrack::settings() const {
    // The lock is for _contentHint, which setContentHint may change meanwhile.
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
    // The last entry with a non-empty sourceId wins.
    for (const QVariant& o : c.value(QStringLiteral("optional")).toList()) {
        const QString id = o.toMap().value(QStringLiteral("sourceId")).toString();
        if (!id.isEmpty()) wanted = id;
    }
    const int testCameras = test_cameras::count(c.value(QStringLiteral("testCameras")).toInt());
    // Test ids are tried before the real devices. With a count of 2, "test-camera-2" is taken here
    // with the default kind TestPattern; with a count of 1 it matches nothing and the choice goes
    // on to the real cameras.
    if (const int number = test_cameras::numberOf(wanted, testCameras)) {
        spec.testCamera = number;
        return spec;
    }
    const QStringList cameras = MediaDevices::cameraPaths();
    if (!wanted.isEmpty() && cameras.contains(wanted)) {
        spec.kind = VideoCaptureSpec::Kind::Camera;
        spec.device = wanted;
    } else if (!cameras.isEmpty()) {
        // A wanted id that is not among the present devices ends here too, so the first camera is
        // opened instead of the request failing.
        spec.kind = VideoCaptureSpec::Kind::Camera;
        spec.device = cameras.first();
    } else if (testCameras > 0) {
        spec.testCamera = 1;
    }
    // With no camera of either sort the spec keeps TestPattern and testCamera 0, the pair by which
    // the videoCapture hook recognises a machine without a camera.
    return spec;
}

namespace {

// The size, rate and format every consumer of a capture receives.
GstCaps* captureCaps(const VideoCaptureSpec& spec) {
    // The feed hands over bare buffers without their caps, so desktopSource puts these same caps
    // on its appsrc. Both ends must take them from here, or a consumer would read the pixels with
    // the wrong size or format.
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                               spec.width, "height", G_TYPE_INT, spec.height, "framerate", GST_TYPE_FRACTION,
                               spec.frameRate, 1, nullptr);
}

// `src` followed by the conversion to the capture's caps and then `last`, in a new bin; null
// (with the elements released) when one is missing.
GstElement* chainOf(GstElement* src, GstElement* last, const VideoCaptureSpec& spec, QString* error) {
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* rate = gst_element_factory_make("videorate", nullptr);
    GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
    if (!src || !convert || !scale || !rate || !caps || !last) {
        // New elements carry a floating reference; sinking it and then dropping it frees them.
        // This includes `src` and `last`, so a caller must not touch either after a null result.
        for (GstElement* e : {src, convert, scale, rate, caps, last}) {
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        if (error) *error = QStringLiteral("the video capture elements are missing");
        return nullptr;
    }
    // A window or screen keeps its aspect ratio inside the asked size; a camera is scaled to it.
    GstCaps* filter = captureCaps(spec);
    g_object_set(caps, "caps", filter, nullptr);
    gst_caps_unref(filter);
    g_object_set(scale, "add-borders", TRUE, nullptr);
    GstElement* bin = gst_bin_new(nullptr);
    // The bin takes over the floating references, so from here on releasing the bin releases the
    // whole chain.
    gst_bin_add_many(GST_BIN(bin), src, convert, scale, rate, caps, last, nullptr);
    gst_element_link_many(src, convert, scale, rate, caps, last, nullptr);
    return bin;
}

// The display name that opens X screen `screen` of this process's display (":1" -> ":1.2").
QByteArray screenDisplayName(int screen) {
    QByteArray name = qgetenv("DISPLAY");
    // The dot is looked for after the last colon, so dots in a host name survive: "box.lan:1.0"
    // with screen 2 becomes "box.lan:1.2".
    const qsizetype colon = name.lastIndexOf(':');
    const qsizetype dot = name.indexOf('.', colon < 0 ? 0 : colon);
    if (dot >= 0) name.truncate(dot);
    return name + '.' + QByteArray::number(screen);
}

// A bin's "src" ghost pad on the src pad of `element`.
void exposeSource(GstElement* bin, GstElement* element) {
    GstPad* pad = gst_element_get_static_pad(element, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", pad));
    gst_object_unref(pad);
}

}  // namespace

// The one capture of a screen or window: its own pipeline ending in an appsink, whose frames go
// to every consumer's appsrc still alive. A frame keeps its memory and loses its time stamps,
// which each consumer's appsrc sets from its own pipeline's clock.
class DesktopFeed {
  public:
    static std::unique_ptr<DesktopFeed> start(const VideoCaptureSpec& spec, QString* error) {
        GstElement* src = gst_element_factory_make("ximagesrc", nullptr);
        if (src) {
            g_object_set(src, "use-damage", FALSE, "show-pointer", TRUE, nullptr);
            if (spec.kind == VideoCaptureSpec::Kind::Window)
                g_object_set(src, "xid", gulong(spec.xid), nullptr);
            else if (spec.screen > 0)
                g_object_set(src, "display-name", screenDisplayName(spec.screen).constData(), nullptr);
        }
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        GstElement* bin = chainOf(src, sink, spec, error);
        if (!bin) return nullptr;
        // Must follow the null check, because chainOf has already released the sink on failure.
        // Without sync a frame is passed on at once, and the single dropping slot keeps just the
        // newest when delivery is slow.
        g_object_set(sink, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
        auto feed = std::unique_ptr<DesktopFeed>(new DesktopFeed);
        GstElement* pipeline = gst_pipeline_new(nullptr);
        gst_bin_add(GST_BIN(pipeline), bin);
        // The callback's plain pointer stays valid when the unique_ptr is moved to the track,
        // since the object itself does not move, and the destructor ends delivery before anything
        // else.
        DesktopFeed* raw = feed.get();
        feed->_pipeline = std::make_unique<FeedPipeline>(
            pipeline, sink, [raw](GstSample* sample) { raw->deliver(gst_sample_get_buffer(sample)); });
        if (!feed->_pipeline->start()) {
            if (error) *error = QStringLiteral("the screen capture cannot start");
            return nullptr;
        }
        return feed;
    }

    ~DesktopFeed() {
        _pipeline.reset();  // no frame is delivered after this
        // The list is walked without the lock because deliver can no longer run; that is why the
        // pipeline goes first.
        for (GWeakRef* ref : _consumers) forget(ref);
    }

    void addConsumer(GstElement* appsrc) {
        std::lock_guard lock(_mutex);
        // GLib requires a GWeakRef to stay at one address once initialised. It is allocated singly
        // because a growing vector would move elements stored by value.
        auto* ref = new GWeakRef;
        g_weak_ref_init(ref, appsrc);
        _consumers.push_back(ref);
    }

  private:
    DesktopFeed() = default;

    static void forget(GWeakRef* ref) {
        g_weak_ref_clear(ref);
        delete ref;
    }

    void deliver(GstBuffer* buffer) {
        if (!buffer) return;
        std::lock_guard lock(_mutex);
        // Consumers never sign off; a dead one is noticed here. With two consumers of which one
        // has been destroyed, this frame reaches the other and the list shrinks to one. The lock
        // is held throughout, so a consumer being added waits for the next frame.
        std::erase_if(_consumers, [buffer](GWeakRef* ref) {
            auto* appsrc = static_cast<GstElement*>(g_weak_ref_get(ref));
            if (!appsrc) {
                forget(ref);
                return true;
            }
            FeedPipeline::pushUnstamped(appsrc, buffer);
            gst_object_unref(appsrc);
            return false;
        });
    }

    std::unique_ptr<FeedPipeline> _pipeline;
    std::mutex _mutex;
    std::vector<GWeakRef*> _consumers;
};

// Defined here because the unique_ptr's deleter needs the complete DesktopFeed, which the header
// only declares.
VideoCaptureTrack::~VideoCaptureTrack() = default;

void VideoCaptureTrack::onEnded() {
    // Declared outside the block so that the feed is destroyed after the lock is released;
    // stopping its pipeline then holds up nobody waiting for _feedMutex.
    std::unique_ptr<DesktopFeed> feed;
    {
        std::lock_guard lock(_feedMutex);
        feed = std::move(_feed);
    }
}

GstElement* VideoCaptureTrack::desktopSource(QString* error) {
    GstElement* appsrc = gst_element_factory_make("appsrc", nullptr);
    GstElement* gate = gst_element_factory_make("valve", "enable");
    if (!appsrc || !gate) {
        for (GstElement* e : {appsrc, gate}) {
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        if (error) *error = QStringLiteral("the video capture elements are missing");
        return nullptr;
    }
    GstCaps* caps = captureCaps(_spec);
    // g_object_set reads each argument by its property's type, and "max-buffers" is 64 bits wide,
    // hence the cast.
    g_object_set(appsrc, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "caps", caps,
                 "max-buffers", guint64(2), nullptr);
    gst_caps_unref(caps);
    // A consumer that falls behind loses its oldest frames, never the capture's pace.
    gst_util_set_object_arg(G_OBJECT(appsrc), "leaky-type", "downstream");
    GstElement* bin = gst_bin_new(nullptr);
    gst_bin_add_many(GST_BIN(bin), appsrc, gate, nullptr);
    gst_element_link(appsrc, gate);
    exposeSource(bin, gate);
    // An ended track still gets a bin that can be linked, but no feed is started for it.
    if (ended()) return bin;
    std::lock_guard lock(_feedMutex);
    // Check and start share one lock, so two consumers cannot start two captures. A failed start
    // leaves _feed null, and the next call tries again.
    if (!_feed) _feed = DesktopFeed::start(_spec, error);
    if (!_feed) {
        gst_object_unref(gst_object_ref_sink(bin));
        return nullptr;
    }
    // The feed holds the appsrc weakly, so the bin's owner alone decides how long this consumer
    // lives.
    _feed->addConsumer(appsrc);
    return bin;
}

GstElement* VideoCaptureTrack::createSource(QString* error) {
    GstElement* src = nullptr;
    switch (_spec.kind) {
        case VideoCaptureSpec::Kind::Camera:
            // A missing plugin gives null here, which chainOf turns into the error text.
            src = gst_element_factory_make("v4l2src", nullptr);
            if (src) g_object_set(src, "device", _spec.device.toUtf8().constData(), nullptr);
            break;
        case VideoCaptureSpec::Kind::TestPattern:
            src = gst_element_factory_make("videotestsrc", nullptr);
            if (src)
                g_object_set(src, "is-live", TRUE, "pattern", test_cameras::pattern(_spec.testCamera),
                             nullptr);
            break;
        case VideoCaptureSpec::Kind::Screen:
        case VideoCaptureSpec::Kind::Window:
            // Returns early because size, rate and format were already settled in the feed's own
            // chain.
            return desktopSource(error);
    }
    GstElement* gate = gst_element_factory_make("valve", "enable");
    GstElement* bin = chainOf(src, gate, _spec, error);
    if (bin) exposeSource(bin, gate);
    return bin;
}

}  // namespace tarvex::media
