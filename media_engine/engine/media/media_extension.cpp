/*
 * Plugs the media features into the engine. Once per process it starts GStreamer, registers the
 * cryptor element and sets the capture filter factory; the extension it adds then makes one shared
 * state per host and hands it to each group of methods. It also implements the weak element
 * references and the renderer lookup of that state.
 */
#include "media_extension.h"

#include "audio_controls.h"
#include "frame_cryptor_element.h"
#include "media_host_state.h"
#include "tarvex/media/engine/audio_capture_track.h"
#include "tarvex/media/engine/engine_extensions.h"
#include "tarvex/media/engine/media_engine_host.h"

#include <gst/gst.h>

#include <mutex>

namespace tarvex::media {

// GObject records the address of a GWeakRef, so it sits in its own allocation and does not move.
ElementRef::ElementRef(GstElement* element) : _ref(g_new0(GWeakRef, 1)) {
    g_weak_ref_init(static_cast<GWeakRef*>(_ref), element);
}

ElementRef::~ElementRef() {
    g_weak_ref_clear(static_cast<GWeakRef*>(_ref));
    g_free(_ref);
}

// Returns a new strong reference, which the caller must release, or null once the element is gone.
GstElement* ElementRef::get() const {
    return static_cast<GstElement*>(g_weak_ref_get(static_cast<GWeakRef*>(_ref)));
}

std::vector<std::shared_ptr<VideoRendererSink>> MediaHostState::renderersOfTrack(const QString& trackId) {
    std::vector<std::shared_ptr<VideoRendererSink>> out;
    std::lock_guard lock(mutex);
    // Collects the sinks under the lock, so the caller can use them without holding it.
    for (const auto& r : renderers) {
        if (r.remoteTrackId == trackId) out.push_back(r.sink);
    }
    return out;
}

void installMediaExtension() {
    static std::once_flag once;
    std::call_once(once, [] {
        // GStreamer must be initialised before the element can be registered.
        gst_init(nullptr, nullptr);
        registerFrameCryptorElement();
        AudioCaptureTrack::setCaptureFilterFactory(
            [](bool echoCancel) { return AudioControls::instance().makeCaptureFilter(echoCancel); });
        addEngineExtension([](MediaEngineHost& host) {
            auto state = std::make_shared<MediaHostState>(host);
            registerVideoMethods(host, state);
            registerDeviceMethods(host, state);
            registerFrameCryptorMethods(host, state);
            registerAudioControlMethods(host, state);
            registerScreenRecordMethods(host, state);
        });
    });
}

void preloadCallMedia() {
    installMediaExtension();
    // Making an element loads its plugin; a DTLS decoder makes the process's certificate.
    for (const char* name :
         {"webrtcbin",    "nicesrc",   "nicesink",        "dtlssrtpenc", "dtlssrtpdec", "srtpenc",
          "srtpdec",      "rtpbin",    "rtpjitterbuffer", "opusenc",     "opusdec",     "rtpopuspay",
          "rtpopusdepay", "webrtcdsp", "audiodynamic",    "level",       "valve",       "vp8enc",
          "vp8dec",       "rtpvp8pay", "rtpvp8depay",     "pulsesrc",    "pulsesink"}) {
        if (GstElement* element = gst_element_factory_make(name, nullptr))
            gst_object_unref(gst_object_ref_sink(element));
    }
}

}  // namespace tarvex::media
