// The video methods of the engine: renderers ("createVideoRenderer", "videoRendererSetSrcObject",
// "videoRendererDispose"), screen and window capture ("getDisplayMedia"), the camera behind
// "getUserMedia" video, "videoTrackSetContentHint" and "mediaStreamTrackSwitchCamera", and the hook
// that taps decoded remote video for the renderers.

#include "media_host_state.h"
#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/media/engine/peer_connection.h"
#include "tarvex/media/video_frames.h"
#include "video_capture_track.h"

#include <QDebug>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

namespace tarvex::media {
namespace {

// The texture id is appended to form a renderer's own channel: texture 7 posts on
// "MediaEngine/Texture7".
const QString kTextureChannel = QStringLiteral("MediaEngine/Texture");

// Unbinds a renderer from whatever fed it; the caller holds no lock.
void unbind(const MediaState& state, qint64 textureId) {
    GstElement* preview = nullptr;
    {
        std::lock_guard lock(state->mutex);
        auto it = state->renderers.find(textureId);
        // An unknown id is passed over in silence; the callers report it themselves.
        if (it == state->renderers.end()) return;
        // Clearing the id is all it takes to leave a remote track, since the tap looks its
        // renderers up for each frame.
        it->remoteTrackId.clear();
        // Taking the pointer out under the lock hands the pipeline to this call alone, so it
        // cannot be stopped and released twice.
        preview = std::exchange(it->preview, nullptr);
    }
    // Stopping waits for the streaming thread, which may be inside the renderer: no lock held.
    if (preview) {
        gst_element_set_state(preview, GST_STATE_NULL);
        gst_object_unref(preview);
    }
}

// A decoded remote video track's sink: converts to 32-bit RGB and hands each frame to every
// renderer bound to the track at that moment.
GstElement* makeRemoteTap(const MediaState& state, const QString& trackId) {
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!queue || !convert || !sink) {
        for (GstElement* e : {queue, convert, sink, bin}) {
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        return nullptr;
    }
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
    // Waiting frames are bounded at two here and one in the sink, so slow rendering costs frames
    // instead of building up delay.
    g_object_set(queue, "leaky", 2, "max-size-buffers", 2u, nullptr);
    g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
    gst_caps_unref(caps);
    // The tap sits in a peer connection's chain and may outlast the host's state. Its weak hold
    // lets the state go, after which frames are pulled and discarded.
    struct Tap {
        std::weak_ptr<MediaHostState> state;
        QString trackId;
    };
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        // Null means the sink has stopped or reached the end of the stream; there is nothing to
        // release then.
        if (!sample) return GST_FLOW_OK;
        auto* tap = static_cast<Tap*>(data);
        if (auto state = tap->state.lock()) {
            // The lookup returns shared pointers, so a renderer disposed during this loop stays
            // alive until its frame is handled. It also means that a new binding takes effect with
            // the next frame, without relinking.
            for (const auto& renderer : state->renderersOfTrack(tap->trackId)) renderer->handleSample(sample);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    // GStreamer copies the callback struct, so the local one may go out of scope. The Tap belongs
    // to the sink, which deletes it through the last argument.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new Tap{state, trackId},
                               [](gpointer data) { delete static_cast<Tap*>(data); });
    gst_bin_add_many(GST_BIN(bin), queue, convert, sink, nullptr);
    gst_element_link_many(queue, convert, sink, nullptr);
    // The queue's sink pad becomes the bin's only way in, so the chain can link the tap like a
    // single element.
    GstPad* pad = gst_element_get_static_pad(queue, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);
    return bin;
}

// The track ids of a stream: one the application assembled or captured, else one a peer
// connection's remote side announced (the owner tag names the connection).
QStringList streamTracks(EngineCall& call, const QString& streamId, const QString& ownerTag) {
    // A stream known to the engine wins over a remote one with the same id, and the owner tag is
    // then not looked at.
    if (call.objects().hasStream(streamId)) return call.objects().streamTrackIds(streamId);
    if (auto pc = call.objects().peerConnection(ownerTag)) return pc->remoteStreamTrackIds(streamId);
    failUnknownObject(QStringLiteral("stream"), streamId);
}

std::shared_ptr<RemoteTrack> findRemoteTrack(EngineCall& call, const QString& trackId) {
    // Searches every connection, because a renderer is given a track id without its connection.
    // The first match wins.
    for (const auto& pc : call.objects().peerConnections()) {
        if (auto track = pc->remoteTrack(trackId)) return track;
    }
    return nullptr;
}

QVariant setSrcObject(EngineCall& call, const MediaState& state) {
    const auto& args = call.args();
    bool ok = false;
    const qint64 textureId = args.value(QStringLiteral("textureId")).toLongLong(&ok);
    // A missing textureId fails here as well, since an invalid QVariant does not convert.
    if (!ok) failBadArguments(call.method(), QStringLiteral("textureId"));
    const QString streamId = call.optionalString(QStringLiteral("streamId"));
    const QString ownerTag = call.optionalString(QStringLiteral("ownerTag"));
    std::shared_ptr<VideoRendererSink> sink;
    {
        std::lock_guard lock(state->mutex);
        if (!state->renderers.contains(textureId))
            failUnknownObject(QStringLiteral("renderer"), QString::number(textureId));
        // The sink is copied out so that the lock can end with this block. unbind locks the same
        // mutex, which is not recursive, so calling it inside would deadlock.
        sink = state->renderers.value(textureId).sink;
    }
    unbind(state, textureId);
    // An empty stream id is the way to detach: the old source is already gone at this point. If a
    // later step fails, the renderer likewise stays empty.
    if (streamId.isEmpty()) return {};
    // Done before the new source starts, so that its first picture counts as a first frame again.
    sink->resetFirstFrame();
    // The first video track wins: for a stream of one audio and two video tracks the audio is
    // skipped by its kind and the second video is never reached.
    for (const QString& trackId : streamTracks(call, streamId, ownerTag)) {
        if (auto local = call.objects().localTrack(trackId);
            local && local->kind() == QLatin1String("video")) {
            QString error;
            // Each preview gets a source bin and a pipeline of its own, even when the same track
            // is also being sent. For a screen or window these bins share one capture.
            GstElement* source = local->makeSource(&error);
            if (!source) failEngine(error);
            GstElement* pipeline = gst_pipeline_new(nullptr);
            GstElement* renderBin = sink->makeBin();
            gst_bin_add_many(GST_BIN(pipeline), source, renderBin, nullptr);
            gst_element_link(source, renderBin);
            // An element must be back in the NULL state before its last reference is dropped,
            // hence the extra state change on failure.
            if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
                gst_element_set_state(pipeline, GST_STATE_NULL);
                gst_object_unref(pipeline);
                failEngine(QStringLiteral("the track's video cannot be shown"));
            }
            // Locked only after the pipeline has started, so a slow device does not block other
            // users of the mutex. From here the entry owns the pipeline, and unbind or the state's
            // destructor stops it.
            std::lock_guard lock(state->mutex);
            state->renderers[textureId].preview = pipeline;
            return {};
        }
        if (auto remote = findRemoteTrack(call, trackId);
            remote && remote->kind() == QLatin1String("video")) {
            std::lock_guard lock(state->mutex);
            // No pipeline is built for a remote track: its tap is already part of the connection's
            // chain and finds this renderer by the stored id.
            state->renderers[textureId].remoteTrackId = trackId;
            return {};
        }
    }
    // A stream without video leaves the renderer empty.
    return {};
}

QVariant getDisplayMedia(EngineCall& call, const MediaState& state) {
    const QVariantMap constraints = call.requireMap(QStringLiteral("constraints"));
    const QVariantMap video = constraints.value(QStringLiteral("video")).toMap();
    const QVariant deviceId = video.value(QStringLiteral("deviceId"));
    // The id may come plain or as {"exact": id}. Any other form, such as {"ideal": id}, reads as
    // empty and is refused below.
    const QString sourceId = deviceId.typeId() == QMetaType::QString
                                 ? deviceId.toString()
                                 : deviceId.toMap().value(QStringLiteral("exact")).toString();
    if (sourceId.isEmpty()) failBadArguments(call.method(), QStringLiteral("video.deviceId"));
    if (DesktopSources::isPortalId(sourceId))
        failNotSupported(QStringLiteral("desktop portal capture (no PipeWire source in this engine)"));
    if (constraints.value(QStringLiteral("audio")).toBool())
        failNotSupported(QStringLiteral("getDisplayMedia audio"));
    auto source = state->desktop.find(sourceId);
    if (!source) {
        // The listing may be older than the source: read the server again.
        state->desktop.remember(
            DesktopSources::list({QStringLiteral("screen"), QStringLiteral("window")}, {}));
        source = state->desktop.find(sourceId);
    }
    if (!source) failUnknownObject(QStringLiteral("desktop source"), sourceId);
    const QVariantMap mandatory = video.value(QStringLiteral("mandatory")).toMap();
    VideoCaptureSpec spec;
    spec.kind = source->type == QLatin1String("window") ? VideoCaptureSpec::Kind::Window
                                                        : VideoCaptureSpec::Kind::Screen;
    spec.xid = source->xid;
    spec.screen = source->screen;
    spec.sourceId = sourceId;
    // Only "mandatory" is read for the size, and each value falls back by itself: {"width": 1920}
    // alone gives 1920x720 at 15 frames a second.
    spec.width = constraintInt(mandatory.value(QStringLiteral("width")), 1280);
    spec.height = constraintInt(mandatory.value(QStringLiteral("height")), 720);
    spec.frameRate = constraintInt(mandatory.value(QStringLiteral("frameRate")), 15);
    // Constructing the track only stores the spec. The capture starts in desktopSource, so a
    // screen that cannot be captured shows up when the first consumer asks for a source.
    auto track = std::make_shared<VideoCaptureTrack>(newEngineId(), spec);
    const QString streamId = newEngineId();
    call.objects().addLocalTrack(track);
    call.objects().addStream(LocalStream{streamId, {track->id()}});
    return QVariantMap{{QStringLiteral("streamId"), streamId},
                       {QStringLiteral("audioTracks"), QVariantList{}},
                       {QStringLiteral("videoTracks"), QVariantList{track->toMap()}}};
}

std::shared_ptr<VideoCaptureTrack> videoTrack(EngineCall& call) {
    const QString trackId = call.requireString(QStringLiteral("trackId"));
    // The cast also turns away local tracks that are not video captures, so those are reported
    // just like an id that does not exist.
    auto track = std::dynamic_pointer_cast<VideoCaptureTrack>(call.objects().localTrack(trackId));
    if (!track) failUnknownObject(QStringLiteral("video track"), trackId);
    return track;
}

}  // namespace

void registerVideoMethods(MediaEngineHost& host, const MediaState& state) {
    host.methods().add(QStringLiteral("createVideoRenderer"), [state](EngineCall&) -> QVariant {
        const qint64 textureId = VideoFrames::instance().allocate();
        MediaEngineHost& host = state->host;
        const QString channel = kTextureChannel + QString::number(textureId);
        // The callback keeps the host by reference, so the host must outlive each renderer's sink.
        auto sink = std::make_shared<VideoRendererSink>(
            textureId, [&host, channel](const QVariantMap& event) { host.postEvent(channel, event); });
        std::lock_guard lock(state->mutex);
        state->renderers.insert(textureId, RendererEntry{sink, nullptr, {}});
        return QVariantMap{{QStringLiteral("textureId"), textureId}};
    });
    host.methods().add(QStringLiteral("videoRendererSetSrcObject"),
                       [state](EngineCall& call) { return setSrcObject(call, state); });
    host.methods().add(QStringLiteral("videoRendererDispose"), [state](EngineCall& call) -> QVariant {
        bool ok = false;
        const qint64 textureId = call.args().value(QStringLiteral("textureId")).toLongLong(&ok);
        if (!ok) failBadArguments(call.method(), QStringLiteral("textureId"));
        // Must come before the entry is removed: the map holds the only pointer to the preview
        // pipeline, which would otherwise run on with nobody able to stop it.
        unbind(state, textureId);
        {
            std::lock_guard lock(state->mutex);
            // A second dispose of the same id passes through unbind unnoticed and fails here,
            // before the texture could be released twice.
            if (!state->renderers.remove(textureId))
                failUnknownObject(QStringLiteral("renderer"), QString::number(textureId));
        }
        VideoFrames::instance().release(textureId);
        return {};
    });
    host.methods().add(QStringLiteral("getDisplayMedia"),
                       [state](EngineCall& call) { return getDisplayMedia(call, state); });
    host.methods().add(QStringLiteral("videoTrackSetContentHint"), [](EngineCall& call) -> QVariant {
        const QString hint = call.optionalString(QStringLiteral("hint"));
        // An empty hint is accepted and clears an earlier one. The text is checked before the
        // track is looked up, so a bad hint is reported even for an unknown track.
        if (!hint.isEmpty() && hint != QLatin1String("detail") && hint != QLatin1String("motion") &&
            hint != QLatin1String("text"))
            failBadArguments(call.method(), QStringLiteral("hint"));
        videoTrack(call)->setContentHint(hint);
        return {};
    });
    host.methods().add(QStringLiteral("mediaStreamTrackSwitchCamera"), [](EngineCall& call) -> QVariant {
        // Called just for its check: an unknown track fails as unknown and not as an unsupported
        // method.
        videoTrack(call);
        // Desktop cameras have no front and back; a live track keeps the device it was opened on.
        failNotSupported(QStringLiteral("mediaStreamTrackSwitchCamera"));
    });
    host.hooks().videoCapture = [](const QVariantMap& constraints) -> std::shared_ptr<LocalTrack> {
        const VideoCaptureSpec spec = VideoCaptureTrack::cameraSpec(constraints);
        // A user without a camera sends no picture, never a made-up one.
        if (spec.kind != VideoCaptureSpec::Kind::Camera && spec.testCamera == 0 &&
            !constraints.value(QStringLiteral("testPattern")).toBool())
            return std::shared_ptr<LocalTrack>();
        return std::make_shared<VideoCaptureTrack>(newEngineId(), spec);
    };
    // The weak hold keeps the hook from extending the state's life; once the state is gone, the
    // hook answers null instead of a sink.
    host.hooks().remoteVideoSink =
        [weak = std::weak_ptr<MediaHostState>(state)](const ReceiverInfo& info) -> GstElement* {
        auto state = weak.lock();
        return state ? makeRemoteTap(state, info.trackId) : nullptr;
    };
}

// Takes no lock: it runs when the last shared hold is gone, and a tap can no longer turn its weak
// one into a shared one.
MediaHostState::~MediaHostState() {
    std::vector<GstElement*> previews;
    for (auto& r : renderers) {
        if (r.preview) previews.push_back(std::exchange(r.preview, nullptr));
        VideoFrames::instance().release(r.sink->textureId());
    }
    for (GstElement* p : previews) {
        // Going to NULL ends the streaming threads, which must happen before the pipeline's
        // reference is given up.
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
    }
}

}  // namespace tarvex::media
