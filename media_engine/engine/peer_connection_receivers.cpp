// The peer connection's receivers: the chain of incoming media (depayloader, optional transform,
// decoder, then the level meter and playback for audio, the remote video sink for video), the
// section a stream belongs to, the remote streams and their events, and the remote tracks' meters
// and muting.

#include "peer_connection_parts.h"
#include "tarvex/media/engine/echo_reference.h"
#include "tarvex/media/engine/engine_call.h"
#include "tarvex/media/engine/engine_hooks.h"
#include "tarvex/media/engine/forwarded_audio_track.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/media/engine/peer_connection.h"
#include "tarvex/log_area.h"

#include <QDebug>

#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <cmath>

namespace tarvex::media {

using peer_connection_parts::makeElement;

namespace {

// Runs on the streaming thread for each buffer until one can be read as RTP, stores that packet's
// SSRC in the track and removes itself. A buffer that cannot be mapped leaves the probe in place
// for the next one.
GstPadProbeReturn recordSsrc(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* track = static_cast<RemoteTrack*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (buffer && gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
        track->ssrc = gst_rtp_buffer_get_ssrc(&rtp);
        gst_rtp_buffer_unmap(&rtp);
        return GST_PAD_PROBE_REMOVE;
    }
    return GST_PAD_PROBE_OK;
}

// Hands each block of a remote track (its decoded audio, or its encoded frames as they left the
// depayloader) to the senders that forward it.
GstPadProbeReturn tapForSenders(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* tap = static_cast<MediaTap*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // Most of the cost is avoided here: with no sender forwarding the track, a block passes
    // without its caps being fetched.
    if (!buffer || !tap->hasConsumers()) return GST_PAD_PROBE_OK;
    // The consumers need the caps to read the block, so one that comes before the pad has any is
    // not handed on. It still flows down the chain.
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        tap->push(buffer, caps);
        gst_caps_unref(caps);
    }
    return GST_PAD_PROBE_OK;
}

// The key frame requests of the senders that forward a remote video track go to its sender, as
// an upstream "GstForceKeyUnit" from the depayloader (the RTP session turns it into a PLI).
void requestKeyFrameThrough(GWeakRef* depayloader) {
    // A weak reference yields either a real reference, dropped at the end, or null once the
    // element is gone. A request that comes after the chain was taken down therefore does nothing.
    auto* element = static_cast<GstElement*>(g_weak_ref_get(depayloader));
    if (!element) return;
    if (GstPad* out = gst_element_get_static_pad(element, "src")) {
        gst_pad_send_event(out, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM,
                                                     gst_structure_new("GstForceKeyUnit", "all-headers",
                                                                       G_TYPE_BOOLEAN, TRUE, nullptr)));
        gst_object_unref(out);
    }
    gst_object_unref(element);
}

// Placed on the decoder's output, so frames that the decoder drops or cannot decode are not
// counted.
GstPadProbeReturn countFrame(GstPad*, GstPadProbeInfo*, gpointer data) {
    ++static_cast<RemoteTrack*>(data)->framesDecoded;
    return GST_PAD_PROBE_OK;
}

// The first rms value of a "level" message, as a linear level between 0 and 1.
double linearLevel(const GstStructure* s) {
    const GValue* rms = gst_structure_get_value(s, "rms");
    // The floor for silence, which "level" can report as minus infinity: -200 dB comes out as
    // 10^-10, practically 0. An array with no values gives the same.
    double best = -200.0;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // level posts its values as a GValueArray
        if (!rms || !G_VALUE_HOLDS(rms, g_value_array_get_type())) return 0.0;
    GValueArray* array = static_cast<GValueArray*>(g_value_get_boxed(rms));
    // The loudest channel decides. The values are in decibels: channels at -30 and -20 give -20,
    // and 10^(-20/20) is 0.1; 0 dB gives 1.
    for (guint i = 0; array && i < array->n_values; ++i)
        best = std::max(best, g_value_get_double(&array->values[i]));
    G_GNUC_END_IGNORE_DEPRECATIONS
    return std::clamp(std::pow(10.0, best / 20.0), 0.0, 1.0);
}

}  // namespace

// Stores the newest level in the track, about every 100 ms while audio flows, the interval
// onIncomingPad sets. A message for a track that no longer exists is ignored.
void PeerConnection::onLevel(const void* structure, const QString& trackId) {
    if (auto track = remoteTrack(trackId))
        track->audioLevel = linearLevel(static_cast<const GstStructure*>(structure));
}

// Works before the media has arrived as well: the wish is stored in the track, and onIncomingPad
// reads it when it builds the volume element. Only an unknown track gives false. A video track has
// no volume element, so for it only the flag changes.
bool PeerConnection::setRemoteTrackEnabled(const QString& trackId, bool enabled) {
    auto track = remoteTrack(trackId);
    if (!track) return false;
    track->enabled = enabled;
    if (track->volume) {
        // The pipeline owns the volume element and may have dropped it, so the track keeps only a
        // weak reference and takes a real one for the time of the change.
        if (GObject* volume = static_cast<GObject*>(g_weak_ref_get(static_cast<GWeakRef*>(track->volume)))) {
            g_object_set(volume, "mute", !enabled, nullptr);
            g_object_unref(volume);
        }
    }
    return true;
}

// Looks for an "ssrc" line with this number in the remote description and returns the live
// transceiver with that section's mid. Null means that the description settles nothing (no SSRC,
// no description, no such line or no mid), and onIncomingPad then keeps webrtcbin's choice.
std::shared_ptr<Transceiver> PeerConnection::transceiverNamingSsrc(unsigned ssrc) {
    if (ssrc == 0) return nullptr;
    GstWebRTCSessionDescription* remote = nullptr;
    g_object_get(_webrtc, "remote-description", &remote, nullptr);
    if (!remote) return nullptr;
    // The space ends the number: without it SSRC 123 would also match a line that starts "1234
    // cname:".
    const QByteArray prefix = QByteArray::number(ssrc) + ' ';
    QString named;
    for (guint i = 0; named.isEmpty() && i < gst_sdp_message_medias_len(remote->sdp); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(remote->sdp, i);
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
            if (g_strcmp0(attr->key, "ssrc") != 0 || !attr->value ||
                !QByteArray(attr->value).startsWith(prefix))
                continue;
            // A section without a mid leaves the name empty, and the outer loop goes on to the
            // next section.
            named = QString::fromUtf8(gst_sdp_media_get_attribute_val(media, "mid"));
            break;
        }
    }
    gst_webrtc_session_description_free(remote);
    if (named.isEmpty()) return nullptr;
    // Every section of the remote description has its transceiver here since it was set.
    std::lock_guard lock(_mutex);
    for (const auto& t : _transceivers) {
        if (!t->stopped && mid(*t) == named) return t;
    }
    return nullptr;
}

// Collects the streams that the msid lines of one section name. "cam v7" gives stream "cam" and
// track id "v7"; "- v7" gives the track id but no stream. remoteTrackId may be null. If given, it
// should come in empty, since the first id found is written only over an empty string.
QStringList PeerConnection::remoteStreamIdsOf(const QString& mid, QString* remoteTrackId) const {
    QStringList out;
    GstWebRTCSessionDescription* remote = nullptr;
    g_object_get(_webrtc, "remote-description", &remote, nullptr);
    if (!remote) return out;
    const QByteArray wanted = mid.toUtf8();
    for (guint i = 0; i < gst_sdp_message_medias_len(remote->sdp); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(remote->sdp, i);
        const char* m = gst_sdp_media_get_attribute_val(media, "mid");
        if (!m || wanted != m) continue;
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
            if (g_strcmp0(attr->key, "msid") == 0 && attr->value) {
                const QString value = QString::fromUtf8(attr->value);
                const QString stream = value.section(QLatin1Char(' '), 0, 0);
                // "-" is the SDP way to say that a track belongs to no stream. A stream named on
                // several lines is listed once.
                if (!stream.isEmpty() && stream != QLatin1String("-") && !out.contains(stream))
                    out.append(stream);
                if (remoteTrackId && remoteTrackId->isEmpty())
                    *remoteTrackId = value.section(QLatin1Char(' '), 1, 1);
            }
        }
    }
    gst_webrtc_session_description_free(remote);
    return out;
}

// Takes the mutex itself, so the job in onIncomingPad calls it only after leaving its own locked
// block.
QVariantMap PeerConnection::streamMap(const QString& streamId) const {
    QVariantList audio;
    QVariantList video;
    {
        std::lock_guard lock(_mutex);
        // value() gives an empty list for an unknown stream and adds nothing to the map; the
        // result then has two empty track lists.
        for (const QString& trackId : _remoteStreams.value(streamId)) {
            for (const auto& t : _transceivers) {
                if (t->remote->id != trackId) continue;
                (t->remote->kind() == QLatin1String("audio") ? audio : video).append(t->remote->toMap());
            }
        }
    }
    return {{QStringLiteral("streamId"), streamId},
            {QStringLiteral("ownerTag"), _id},
            {QStringLiteral("audioTracks"), audio},
            {QStringLiteral("videoTracks"), video}};
}

// Takes a new media pad of webrtcbin from its section to playback: finds the transceiver, corrects
// it by SSRC, claims the track, builds and starts a chain for the encoding, puts the probes in
// place and leaves the events to the engine thread. Its early returns come before any of the
// chain's elements has joined the pipeline.
void PeerConnection::onIncomingPad(GstPad* pad) {
    // webrtcbin has sink pads too, for the media sent; only source pads carry incoming media.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GstWebRTCRTPTransceiver* gst = nullptr;
    // Reading a property that the pad's class lacks would log a GLib warning and set nothing. Such
    // a pad is left alone below.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "transceiver")) {
        g_object_get(pad, "transceiver", &gst, nullptr);
    }
    if (!gst) return;
    auto t = adopt(gst);
    gst_object_unref(gst);

    GstCaps* caps = gst_pad_get_current_caps(pad);
    // A new pad may have no fixed caps yet; the query then gives what it could carry. Fields
    // missing there leave the strings empty and the SSRC 0, and with 0 transceiverNamingSsrc keeps
    // webrtcbin's placement.
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    const QString media = QString::fromUtf8(s ? gst_structure_get_string(s, "media") : "");
    // Upper case because the comparisons below use it, whichever way the other side spelled the
    // codec's name.
    const QString encoding =
        QString::fromUtf8(s ? gst_structure_get_string(s, "encoding-name") : "").toUpper();
    guint ssrc = 0;
    if (s) gst_structure_get_uint(s, "ssrc", &ssrc);
    if (caps) gst_caps_unref(caps);
    // webrtcbin places a stream by what it knew when the stream's first packet came, which may be
    // a report sent before the description that names it arrived: it then goes by payload type
    // alone, to the first section of the bundle (a camera on the audio section). The section the
    // remote description names the SSRC in is the stream's own.
    if (auto named = transceiverNamingSsrc(ssrc); named && named != t) {
        logs::media.info() << "peer connection" << _id << "takes a stream webrtcbin placed on" << mid(*t)
                           << "on" << mid(*named) << ", where the description names it";
        t = named;
    }
    std::shared_ptr<RemoteTrack> track = t->remote;
    // exchange tests and claims in one step, so of two pads for the same section, even on
    // different threads, only one goes on to build a chain.
    if (track->receiving.exchange(true)) {
        // A second stream on a section that plays one already (media sent before its
        // description reached this side, placed by payload type alone): it is dropped.
        logs::media.warning() << "peer connection" << _id << "drops a second stream on one section";
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        // The stream still needs somewhere to go, since pushing into an unlinked pad returns an
        // error upstream. Without sync the sink discards buffers as they come; without async it
        // does not make the pipeline wait for a first buffer to complete a state change.
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(_pipeline), sink);
        gst_element_sync_state_with_parent(sink);
        GstPad* in = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, in);
        gst_object_unref(in);
        return;
    }
    // Set before ReceiverInfo is filled, which asks the track for its kind.
    track->video = media == QLatin1String("video");
    const ReceiverInfo info{_id, t->receiverId, track->id, track->kind(), _config.frameEncryptionRequired};

    // The queue gives the chain its own thread, so that decoding and playback do not hold up the
    // thread on which webrtcbin delivers packets.
    std::vector<GstElement*> chain{gst_element_factory_make("queue", nullptr)};
    GstElement* last = nullptr;
    GstElement* audioDecoder = nullptr;
    GstElement* depayloader = nullptr;
    GstElement* played = nullptr;  // the last element before a speaker, and the speaker
    GstElement* speaker = nullptr;
    try {
        if (encoding == QLatin1String("OPUS")) {
            depayloader = makeElement("rtpopusdepay");
            chain.push_back(depayloader);
            if (_host.hooks().receiverTransform) {
                // The hook may return null for a stream it leaves as it is; the depayloader then
                // links straight to the decoder. Placed here, a transform sees encoded frames,
                // after the RTP packets are taken apart and before anything is decoded.
                if (GstElement* transform = _host.hooks().receiverTransform(info)) chain.push_back(transform);
            }
            audioDecoder = makeElement("opusdec");
            chain.push_back(audioDecoder);
            chain.push_back(makeElement("audioconvert"));
            GstElement* level =
                gst_element_factory_make("level", ("level-" + track->id).toUtf8().constData());
            if (!level) failEngine(QStringLiteral("the level element is missing"));
            // The cast matters: g_object_set reads its arguments by the property's type, and the
            // interval is a 64-bit number of nanoseconds.
            g_object_set(level, "interval", guint64(100 * GST_MSECOND), "post-messages", TRUE, nullptr);
            chain.push_back(level);
            GstElement* volume = makeElement("volume");
            // Muting or a volume chosen before the media came takes effect from the first sample.
            g_object_set(volume, "mute", !track->enabled.load(), "volume", track->playbackVolume.load(),
                         nullptr);
            // On the heap because a GWeakRef must stay at one address once initialised. The track
            // stores it as an untyped pointer, which setRemoteTrackEnabled casts back.
            auto* ref = new GWeakRef;
            g_weak_ref_init(ref, volume);
            track->volume = ref;
            chain.push_back(volume);
            GstElement* sink = makeElement(_config.fakeAudioSink ? "fakesink" : "autoaudiosink");
            if (!_config.fakeAudioSink) {
                // Set for a real speaker only: with the fake sink nothing is heard, and no echo
                // reference is attached further down.
                played = volume;
                speaker = sink;
            }
            if (_config.fakeAudioSink) g_object_set(sink, "sync", FALSE, nullptr);
            chain.push_back(sink);
        } else if (encoding == QLatin1String("VP8")) {
            depayloader = makeElement("rtpvp8depay");
            chain.push_back(depayloader);
            if (_host.hooks().receiverTransform) {
                if (GstElement* transform = _host.hooks().receiverTransform(info)) chain.push_back(transform);
            }
            // Means the last decoding element and not the end of the chain; countFrame goes on its
            // output.
            last = makeElement("vp8dec");
            chain.push_back(last);
            chain.push_back(makeElement("videoconvert"));
            chain.push_back(makeElement("tee"));
            // A queue behind the tee moves the sink to a thread of its own, so a slow display does
            // not stall the decoder directly.
            chain.push_back(makeElement("queue"));
            // Both a missing hook and one that returns null end in a fakesink. The video is then
            // still decoded, and framesDecoded goes on counting.
            GstElement* sink = _host.hooks().remoteVideoSink ? _host.hooks().remoteVideoSink(info) : nullptr;
            if (!sink) {
                sink = makeElement("fakesink");
                g_object_set(sink, "sync", FALSE, nullptr);
            }
            chain.push_back(sink);
        } else {
            // An encoding this engine does not decode is drained. The element pointers stay null,
            // so of the probes below only the one for the SSRC is added, but the track is still
            // announced.
            GstElement* sink = makeElement("fakesink");
            chain.push_back(sink);
        }
    } catch (const EngineFailure& failure) {
        logs::media.warning() << "incoming media cannot be decoded:" << failure.what();
        // None of these elements is in the pipeline yet, so each has only its floating reference;
        // ref_sink claims it and unref frees the element. The null test is for the queue, which is
        // made without makeElement's check.
        for (GstElement* e : chain) {
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        return;
    }
    // All are added before any is linked, since elements can be linked only inside a common bin.
    for (GstElement* e : chain) gst_bin_add(GST_BIN(_pipeline), e);
    for (size_t i = 0; i + 1 < chain.size(); ++i) gst_element_link(chain[i], chain[i + 1]);
    // Started from the sink back to the queue, so that each element finds the next one ready to
    // take data. webrtcbin's pad is linked after that for the same reason: a buffer that met a
    // stopped element would be refused.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) gst_element_sync_state_with_parent(*it);
    GstPad* in = gst_element_get_static_pad(chain.front(), "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
    // The probe gets a bare pointer and holds no reference, so the track has to live as long as
    // buffers can pass this pad. The same goes for countFrame and for the two taps.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, recordSsrc, track.get(), nullptr);
    if (last) {
        GstPad* decoded = gst_element_get_static_pad(last, "src");
        gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_BUFFER, countFrame, track.get(), nullptr);
        gst_object_unref(decoded);
    }
    if (depayloader) {
        // Before the receiver's transform: forwarded frames stay sealed as their sender sealed them.
        GstPad* encoded = gst_element_get_static_pad(depayloader, "src");
        gst_pad_add_probe(encoded, GST_PAD_PROBE_TYPE_BUFFER, tapForSenders, track->encodedFrames.get(),
                          nullptr);
        gst_object_unref(encoded);
        if (track->video) {
            // The requester may be called long after this chain is gone, so it holds the
            // depayloader weakly. The deleter clears the reference before freeing it, which GLib
            // requires: the object keeps track of its weak references by address.
            auto ref = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* r) {
                g_weak_ref_clear(r);
                delete r;
            });
            g_weak_ref_init(ref.get(), depayloader);
            track->encodedFrames->setKeyFrameRequester([ref] { requestKeyFrameThrough(ref.get()); });
        }
    }
    if (audioDecoder) {
        // Before the playback volume: forwarded audio does not follow this user's deafen or the
        // member's volume here.
        GstPad* decoded = gst_element_get_static_pad(audioDecoder, "src");
        gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_BUFFER, tapForSenders, track->decodedAudio.get(),
                          nullptr);
        gst_object_unref(decoded);
    }
    if (played) {
        // What the speaker plays, for the echo canceller of the microphone.
        GstPad* out = gst_element_get_static_pad(played, "src");
        // The pad is behind the volume element, so the reference follows mute and volume as the
        // speaker does. Audio taken before it would make the canceller expect echo that was not
        // played.
        EchoReference::instance().attach(out, speaker);
        gst_object_unref(out);
    }

    // The events, in order, from the engine thread.
    _host.runOnEngineThread([weak = weak_from_this(), t] {
        auto pc = weak.lock();
        if (!pc) return;
        QString senderTrackId;
        QStringList streamIds = pc->remoteStreamIdsOf(pc->mid(*t), &senderTrackId);
        // Tracks whose section names no stream share one made-up stream per connection. The first
        // of them brings it into being, and later ones join it.
        if (streamIds.isEmpty()) streamIds.append(QStringLiteral("default-") + pc->_id);
        QStringList added;
        {
            std::lock_guard lock(pc->_mutex);
            for (const QString& streamId : streamIds) {
                // Has to come before the next line, whose operator[] creates the entry; after that
                // no stream would look new.
                if (!pc->_remoteStreams.contains(streamId)) added.append(streamId);
                QStringList& tracks = pc->_remoteStreams[streamId];
                if (!tracks.contains(t->remote->id)) tracks.append(t->remote->id);
            }
        }
        // Runs only after the track is entered in all its streams, so the maps posted already
        // contain it. For a track in stream A, known, and B, new, the order is onAddTrack for A,
        // onAddStream for B, onAddTrack for B, then a single onTrack that lists both.
        for (const QString& streamId : streamIds) {
            if (added.contains(streamId)) {
                QVariantMap event = pc->streamMap(streamId);
                event.insert(QStringLiteral("event"), QStringLiteral("onAddStream"));
                // Only the onAddStream event goes without the owner tag; the stream maps inside
                // onTrack keep it.
                event.remove(QStringLiteral("ownerTag"));
                pc->post(event);
            }
            pc->post({{QStringLiteral("event"), QStringLiteral("onAddTrack")},
                      {QStringLiteral("streamId"), streamId},
                      {QStringLiteral("trackId"), t->remote->id},
                      {QStringLiteral("track"), t->remote->toMap()}});
        }
        QVariantList streams;
        for (const QString& streamId : streamIds) streams.append(pc->streamMap(streamId));
        pc->post({{QStringLiteral("event"), QStringLiteral("onTrack")},
                  {QStringLiteral("streams"), streams},
                  {QStringLiteral("transceiver"), pc->transceiverMap(*t)},
                  {QStringLiteral("receiver"), pc->receiverMap(*t)},
                  {QStringLiteral("track"), t->remote->toMap()}});
    });
}

}  // namespace tarvex::media
