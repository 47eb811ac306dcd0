/*
 * Captures a microphone, a test tone or silence once per track and hands the encoded Opus frames
 * to all its senders. createSource gives each sender a bin around an appsrc and starts the shared
 * Feed for the first one; Feed::deliver then pushes each encoded frame to the appsrcs that still
 * exist. Muting, codec settings and device changes act on that running feed, and ending the track
 * drops it. _feedMutex guards the feed, _deviceMutex the chosen device and source, and the Feed's
 * own mutex its list of consumers.
 */
#include "tarvex/media/engine/audio_capture_track.h"
#include "tarvex/media/engine/bin_removal.h"
#include "tarvex/media/engine/echo_reference.h"
#include "tarvex/media/engine/feed_pipeline.h"
#include "tarvex/log_area.h"

#include <QDebug>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <list>

namespace tarvex::media {
namespace {
// Guards the factory below, which is shared by all tracks of the process.
std::mutex filterMutex;
std::function<GstElement*(bool)> filterFactory;

// The device id counts only for a real device; an empty id stands for the server's default.
QString labelOf(const QString& deviceId, AudioCaptureSource source) {
    switch (source) {
        case AudioCaptureSource::testTone:
            return QStringLiteral("test tone");
        case AudioCaptureSource::silence:
            return QStringLiteral("no microphone");
        case AudioCaptureSource::device:
            break;
    }
    return deviceId.isEmpty() ? QStringLiteral("default") : deviceId;
}

}  // namespace

// A new factory takes effect for captures built afterwards; a running feed keeps the filter it was
// built with. An empty function means captures without a filter.
void AudioCaptureTrack::setCaptureFilterFactory(std::function<GstElement*(bool)> factory) {
    std::lock_guard lock(filterMutex);
    filterFactory = std::move(factory);
}

AudioCaptureTrack::AudioCaptureTrack(QString id, QString deviceId, AudioCaptureSource source,
                                     bool echoCancellation)
    : LocalTrack(std::move(id), QStringLiteral("audio"), labelOf(deviceId, source)),
      _deviceId(std::move(deviceId)),
      _source(source),
      _echoCancellation(echoCancellation) {}

AudioCaptureSource AudioCaptureTrack::source() const {
    std::lock_guard lock(_deviceMutex);
    return _source;
}

QVariantMap AudioCaptureTrack::settings() const {
    bool filtered;
    {
        // Released before _deviceMutex is taken, so the two locks are never held together and no
        // lock order between them has to be kept.
        std::lock_guard lock(filterMutex);
        filtered = bool(filterFactory);
    }
    std::lock_guard lock(_deviceMutex);
    const char* capture = _source == AudioCaptureSource::device    ? "device"
                          : _source == AudioCaptureSource::silence ? "none"
                                                                   : "test";
    // Echo cancellation is reported from the track's wish and the presence of a factory, not from
    // the running capture, which createSource may have started without it.
    return {{QStringLiteral("deviceId"), _deviceId.isEmpty() ? QStringLiteral("default") : _deviceId},
            {QStringLiteral("capture"), QString::fromLatin1(capture)},
            {QStringLiteral("sampleRate"), 48000},
            {QStringLiteral("channelCount"), 1},
            {QStringLiteral("echoCancellation"), _echoCancellation && filtered},
            {QStringLiteral("autoGainControl"), false},
            {QStringLiteral("noiseSuppression"), false}};
}

bool AudioCaptureTrack::captureAvailable(const QString& deviceId) {
    GstElement* probe = gst_element_factory_make("pulsesrc", nullptr);
    if (!probe) return false;
    if (!deviceId.isEmpty()) g_object_set(probe, "device", deviceId.toUtf8().constData(), nullptr);
    // READY makes pulsesrc connect to the sound server without recording anything. The probe must
    // be back in NULL before its last reference is dropped.
    bool ok = gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(probe, GST_STATE_NULL);
    gst_object_unref(probe);
    // An empty id means the default device, so reaching the server is all that can be checked;
    // only a named device goes on to the list.
    if (!ok || deviceId.isEmpty()) return ok;
    // A ready source has only reached the server; the server's device list has the device or not
    // (speaker monitors included: they are sources too).
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    bool found = false;
    if (gst_device_monitor_start(monitor)) {
        GList* devices = gst_device_monitor_get_devices(monitor);
        for (GList* d = devices; d && !found; d = d->next) {
            GObject* device = G_OBJECT(d->data);
            // Devices from some providers lack this property, and g_object_get would log a warning
            // for an unknown one.
            if (!g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) continue;
            gchar* name = nullptr;
            g_object_get(device, "internal-name", &name, nullptr);
            // The internal name is the server's own name for the source, the same string pulsesrc
            // takes as its device. A match also ends the loop.
            found = name && deviceId == QString::fromUtf8(name);
            g_free(name);
        }
        g_list_free_full(devices, gst_object_unref);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return found;
}

// Builds the source element alone, under the fixed name "capture" by which switchDevice later
// finds it. The settings are copied under the lock first, so no element is created while it is
// held. The result is a floating reference, or null if the plugin is missing.
GstElement* AudioCaptureTrack::makeCapture() const {
    AudioCaptureSource source;
    QString deviceId;
    {
        std::lock_guard lock(_deviceMutex);
        source = _source;
        deviceId = _deviceId;
    }
    // Built element by element: the device id is a property value, never part of a description.
    GstElement* capture = gst_element_factory_make(
        source == AudioCaptureSource::device ? "pulsesrc" : "audiotestsrc", "capture");
    if (!capture) return nullptr;
    if (source == AudioCaptureSource::testTone) {
        // A live test source produces its buffers at clock speed, as a microphone would; otherwise
        // it would run as fast as the pipeline lets it.
        g_object_set(capture, "is-live", TRUE, "freq", 440.0, "volume", 0.3, nullptr);
        gst_util_set_object_arg(G_OBJECT(capture), "wave", "sine");
    } else if (source == AudioCaptureSource::silence) {
        g_object_set(capture, "is-live", TRUE, nullptr);
        gst_util_set_object_arg(G_OBJECT(capture), "wave", "silence");
    } else if (!deviceId.isEmpty()) {
        g_object_set(capture, "device", deviceId.toUtf8().constData(), nullptr);
    }
    return capture;
}

// Chains capture, conversion, the optional filter and the gate into one bin with a single "src"
// pad. The names "capture", "convert" and "enable" are looked up by switchDevice, onGate and
// createSource, so they must change together.
GstElement* AudioCaptureTrack::makeCaptureBin(bool echoCancel, QString* error) const {
    GstElement* capture = makeCapture();
    GstElement* convert = gst_element_factory_make("audioconvert", "convert");
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* gate = gst_element_factory_make("volume", "enable");
    if (!capture || !convert || !resample || !gate) {
        for (GstElement* e : {capture, convert, resample, gate}) {
            // These elements are still floating; ref_sink takes ownership so that the unref frees
            // them.
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        if (error) *error = QStringLiteral("the audio capture elements are missing");
        return nullptr;
    }
    GstElement* bin = gst_bin_new(nullptr);
    gst_bin_add_many(GST_BIN(bin), capture, convert, resample, gate, nullptr);
    GstElement* filter = nullptr;
    {
        // The factory runs with this non-recursive lock held, so it must not call
        // setCaptureFilterFactory or settings(), which would deadlock.
        std::lock_guard lock(filterMutex);
        if (filterFactory) filter = filterFactory(echoCancel);
    }
    if (filter) {
        // The filter sits before the gate, so it keeps receiving the real microphone signal while
        // the track is muted.
        gst_bin_add(GST_BIN(bin), filter);
        gst_element_link_many(capture, convert, resample, filter, gate, nullptr);
    } else {
        gst_element_link_many(capture, convert, resample, gate, nullptr);
    }
    GstPad* src = gst_element_get_static_pad(gate, "src");
    // The ghost pad belongs to the bin, so the link to the encoder's side survives when
    // switchDevice replaces the element inside.
    gst_element_add_pad(bin, gst_ghost_pad_new("src", src));
    gst_object_unref(src);
    return bin;
}

// The one capture of the track: capture, processing, gate and Opus encoder in a pipeline of its
// own, ending in an appsink whose frames go to every sender's appsrc still alive. A frame keeps its
// memory and loses its time stamps, which each sender's appsrc sets from its own pipeline's clock.
class AudioCaptureTrack::Feed {
  public:
    // Takes over captureBin: when an element is missing it is freed here with the others, so the
    // caller must not use it after a failure.
    static std::unique_ptr<Feed> start(GstElement* captureBin, QString* error) {
        GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement* resample = gst_element_factory_make("audioresample", nullptr);
        GstElement* encoder = gst_element_factory_make("opusenc", "encoder");
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (!convert || !resample || !encoder || !sink) {
            for (GstElement* e : {captureBin, convert, resample, encoder, sink}) {
                if (e) gst_object_unref(gst_object_ref_sink(e));
            }
            if (error) *error = QStringLiteral("the audio encoding elements are missing");
            return nullptr;
        }
        // Without sync, encoded frames leave the sink at once instead of waiting for their time on
        // the clock; without async, the state change does not wait for a first frame.
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        GstElement* pipeline = gst_pipeline_new("microphone");
        EchoReference::shareClock(pipeline);
        gst_bin_add_many(GST_BIN(pipeline), captureBin, convert, resample, encoder, sink, nullptr);
        gst_element_link_many(captureBin, convert, resample, encoder, sink, nullptr);
        auto feed = std::unique_ptr<Feed>(new Feed);
        feed->_bin = captureBin;
        feed->_encoder = encoder;
        // The callback may keep this raw pointer because the Feed stays at its heap address when
        // the unique_ptr moves, and the destructor ends the pipeline before the rest.
        Feed* raw = feed.get();
        feed->_pipeline =
            std::make_unique<FeedPipeline>(pipeline, sink, [raw](GstSample* s) { raw->deliver(s); });
        if (!feed->_pipeline->start()) {
            if (error) *error = QStringLiteral("the microphone's capture cannot start");
            return nullptr;
        }
        return feed;
    }

    // The explicit reset is needed: _pipeline is declared first and would otherwise be destroyed
    // last, while deliver could still walk consumers that are already cleared.
    ~Feed() {
        _pipeline.reset();  // no frame is delivered after this
        for (Consumer& c : _consumers) g_weak_ref_clear(&c.appsrc);
    }

    GstElement* captureBin() const { return _bin; }
    GstElement* encoder() const { return _encoder; }

    // The feed holds a sender's appsrc weakly, so a sender can be torn down without telling the
    // feed. The weak reference is initialised inside the list node, at the address it keeps until
    // it is cleared.
    void addConsumer(GstElement* appsrc) {
        std::lock_guard lock(_mutex);
        _consumers.emplace_back();
        g_weak_ref_init(&_consumers.back().appsrc, appsrc);
    }

  private:
    struct Consumer {
        GWeakRef appsrc;
        bool capsSet = false;
    };

    Feed() = default;

    void deliver(GstSample* sample) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (!buffer) return;
        std::lock_guard lock(_mutex);
        // Delivers and tidies in one pass: a consumer whose appsrc is gone is cleared and erased,
        // the others get the frame.
        std::erase_if(_consumers, [&](Consumer& c) {
            // Returns a strong reference or null; the reference keeps the appsrc alive during the
            // push and is dropped below.
            auto* appsrc = static_cast<GstElement*>(g_weak_ref_get(&c.appsrc));
            if (!appsrc) {
                g_weak_ref_clear(&c.appsrc);
                return true;
            }
            // Caps go out once per consumer, ahead of its first buffer, so a sender that joins
            // late also learns the format before any data.
            if (!c.capsSet) {
                gst_app_src_set_caps(GST_APP_SRC(appsrc), gst_sample_get_caps(sample));
                c.capsSet = true;
            }
            FeedPipeline::pushUnstamped(appsrc, buffer);
            gst_object_unref(appsrc);
            return false;
        });
    }

    std::unique_ptr<FeedPipeline> _pipeline;
    GstElement* _bin = nullptr;
    GstElement* _encoder = nullptr;
    std::mutex _mutex;
    std::list<Consumer> _consumers;  // a GWeakRef does not move
};

// Defaulted here because deleting the Feed needs its complete type.
AudioCaptureTrack::~AudioCaptureTrack() = default;

// Called once per sender. The returned bin is floating and exposes the appsrc through a "src"
// ghost pad; null means that no capture could be started.
GstElement* AudioCaptureTrack::createSource(QString* error) {
    GstElement* appsrc = gst_element_factory_make("appsrc", nullptr);
    if (!appsrc) {
        if (error) *error = QStringLiteral("the audio capture elements are missing");
        return nullptr;
    }
    // Ten buffers bound the delay of a slow sender: 200 ms with opusenc's default frames of 20 ms.
    g_object_set(appsrc, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "max-buffers",
                 guint64(10), nullptr);
    // A sender that falls behind loses its oldest frames, never the capture's pace.
    gst_util_set_object_arg(G_OBJECT(appsrc), "leaky-type", "downstream");
    GstElement* bin = gst_bin_new(nullptr);
    gst_bin_add(GST_BIN(bin), appsrc);
    GstPad* pad = gst_element_get_static_pad(appsrc, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", pad));
    gst_object_unref(pad);
    // An ended track still gives a valid source, one that receives no frames, rather than opening
    // the microphone again.
    if (ended()) return bin;
    // Held until the consumer is added, so two senders cannot both start a capture and onEnded
    // cannot take the feed in between.
    std::lock_guard lock(_feedMutex);
    // The echo canceller serves one capture of the process at a time (the one echo reference):
    // a capture that cannot have it, while another holds it, goes on without.
    for (const bool echoCancel : {_echoCancellation, false}) {
        // A later sender finds the feed running and only joins it. For the first one, a track that
        // wants echo cancellation tries true and then false; one that does not tries false once
        // and leaves at the break below.
        if (_feed) break;
        GstElement* capture = makeCaptureBin(echoCancel, error);
        // Missing elements would be missing without echo cancellation too, so there is no second
        // try.
        if (!capture) break;
        // The gate is set before the first frame is taken.
        GstElement* gate = gst_bin_get_by_name(GST_BIN(capture), "enable");
        g_object_set(gate, "mute", !enabled(), nullptr);
        gst_object_unref(gate);
        _feed = Feed::start(capture, error);
        if (!_feed && echoCancel)
            logs::media.info() << "the microphone's capture goes without echo cancellation:"
                               << "another capture holds it";
        if (!echoCancel) break;
    }
    if (!_feed) {
        gst_object_unref(gst_object_ref_sink(bin));
        return nullptr;
    }
    _feed->addConsumer(appsrc);
    return bin;
}

// Moves the feed out under the lock and destroys it after the lock is released, so that stopping
// the pipeline does not block methods waiting for _feedMutex.
void AudioCaptureTrack::onEnded() {
    std::unique_ptr<Feed> feed;
    {
        std::lock_guard lock(_feedMutex);
        feed = std::move(_feed);
    }
}

// A muted gate passes silent buffers on, so encoding and sending continue. Without a feed nothing
// needs doing: createSource reads enabled() when it builds the capture.
void AudioCaptureTrack::onGate(bool pass) {
    std::lock_guard lock(_feedMutex);
    if (!_feed) return;
    if (GstElement* gate = gst_bin_get_by_name(GST_BIN(_feed->captureBin()), "enable")) {
        g_object_set(gate, "mute", !pass, nullptr);
        gst_object_unref(gate);
    }
}

// Acts on the one encoder that all senders of the track share, so the last call wins. A bitrate of
// zero or less leaves the current one; 2000 is raised to 4000, the lowest that opusenc takes.
void AudioCaptureTrack::setOpusFormat(int maxAverageBitrate, bool inbandFec) {
    std::lock_guard lock(_feedMutex);
    if (!_feed) return;
    if (maxAverageBitrate > 0)
        g_object_set(_feed->encoder(), "bitrate", std::clamp(maxAverageBitrate, 4000, 650000), nullptr);
    g_object_set(_feed->encoder(), "inband-fec", gboolean(inbandFec), nullptr);
}

// Stays at 1 however many senders share the feed.
int AudioCaptureTrack::captureCount() const {
    std::lock_guard lock(_feedMutex);
    return _feed ? 1 : 0;
}

// Probes the new device first, so a failure leaves the old one recorded and running. Without a
// feed only the choice is stored, and the next createSource uses it. A test tone is not replaced,
// and a track on silence becomes a device track.
bool AudioCaptureTrack::switchDevice(const QString& deviceId, QString* error) {
    {
        std::lock_guard lock(_deviceMutex);
        if (_source == AudioCaptureSource::testTone) return true;
        if (_source == AudioCaptureSource::device && _deviceId == deviceId) return true;
    }
    if (!captureAvailable(deviceId)) {
        if (error) *error = QStringLiteral("the audio input cannot be opened: ") + deviceId;
        return false;
    }
    {
        std::lock_guard lock(_deviceMutex);
        _deviceId = deviceId;
        _source = AudioCaptureSource::device;
    }
    GstElement* source = nullptr;
    {
        std::lock_guard lock(_feedMutex);
        // The extra reference keeps the bin alive during the exchange below, which runs without
        // _feedMutex, even if onEnded drops the feed meanwhile.
        if (_feed) source = GST_ELEMENT(gst_object_ref(_feed->captureBin()));
    }
    if (source) {
        GstElement* old = gst_bin_get_by_name(GST_BIN(source), "capture");
        GstElement* convert = gst_bin_get_by_name(GST_BIN(source), "convert");
        // Reads the device and source stored above, so it has to come after them.
        GstElement* fresh = makeCapture();
        if (old && convert && fresh) {
            // The old capture stops its streaming thread before it is unlinked, so it never pushes
            // into nothing (a live source would post a flow error for the whole pipeline).
            gst_element_set_locked_state(old, TRUE);
            // With its state locked, the old element stays in NULL even if the bin changes state
            // before it is removed.
            gst_element_set_state(old, GST_STATE_NULL);
            gst_element_unlink(old, convert);
            removeStopped(GST_BIN(source), old);
            gst_bin_add(GST_BIN(source), fresh);
            // Linked before it starts, so its first buffer already has somewhere to go.
            gst_element_link(fresh, convert);
            // A newly added element is in NULL while the bin may be playing; this brings it to the
            // bin's state.
            gst_element_sync_state_with_parent(fresh);
            // The bin owns the element now; clearing the pointer keeps the cleanup below for one
            // that was never added.
            fresh = nullptr;
        }
        if (fresh) gst_object_unref(gst_object_ref_sink(fresh));
        if (old) gst_object_unref(old);
        if (convert) gst_object_unref(convert);
        gst_object_unref(source);
    }
    logs::media.info() << "microphone switched to" << (deviceId.isEmpty() ? "default" : deviceId);
    return true;
}

}  // namespace tarvex::media
