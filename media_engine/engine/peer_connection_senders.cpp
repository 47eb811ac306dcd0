// The peer connection's senders: adding tracks and transceivers, the sending chain of a track
// (source, encoder, optional transform, payloader, webrtcbin's sink pad), holding a new stream until
// its answer, removing and stopping, and the encodings and codec preferences.

#include "peer_connection_parts.h"
#include "tarvex/media/engine/bin_removal.h"
#include "tarvex/media/engine/engine_call.h"
#include "tarvex/media/engine/engine_hooks.h"
#include "tarvex/media/engine/forwarded_audio_track.h"
#include "tarvex/media/engine/forwarded_encoded_track.h"
#include "tarvex/media/engine/local_track.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/media/engine/peer_connection.h"
#include "tarvex/log_area.h"

#include <QDebug>

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace tarvex::media {

using peer_connection_parts::kOpusPayload;
using peer_connection_parts::kVp8Payload;
using peer_connection_parts::makeElement;
using peer_connection_parts::rtpCapsFor;

namespace {

std::optional<GstWebRTCRTPTransceiverDirection> directionFrom(const QString& text) {
    if (text == QLatin1String("sendrecv")) return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    if (text == QLatin1String("sendonly")) return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
    if (text == QLatin1String("recvonly")) return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
    if (text == QLatin1String("inactive")) return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
    return std::nullopt;
}

GstPadProbeReturn dropWhileHeld(GstPad*, GstPadProbeInfo*, gpointer data) {
    return static_cast<std::shared_ptr<std::atomic<bool>>*>(data)->get()->load() ? GST_PAD_PROBE_DROP
                                                                                 : GST_PAD_PROBE_OK;
}

// A live source stamps each frame with the pipeline's running time when it takes it. One that
// starts while the pipeline is still on its way to playing has no base time yet and stamps its
// first frames with the clock's absolute time, an hour or more ahead of every frame after, and an
// encoder given such a frame waits for the later ones to pass it: nothing more is sent. Frames
// taken before the pipeline has a base time, and frames stamped later than now, are dropped.
GstPadProbeReturn dropUnplacedFrames(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* pipeline = static_cast<GstElement*>(data);
    const GstClockTime base = gst_element_get_base_time(pipeline);
    GstClock* clock = gst_element_get_clock(pipeline);
    if (base == 0 || !clock) {
        if (clock) gst_object_unref(clock);
        return GST_PAD_PROBE_DROP;
    }
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
    const GstClockTime running = now > base ? now - base : 0;
    constexpr GstClockTime kSlack = GST_SECOND;
    return GST_CLOCK_TIME_IS_VALID(pts) && pts > running + kSlack ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

}  // namespace

std::shared_ptr<Transceiver> PeerConnection::addTransceiver(const QString& kind, const QString& direction) {
    const auto dir = directionFrom(direction);
    if (!dir)
        failBadArguments(QStringLiteral("addTransceiver"),
                         QStringLiteral("unknown direction \"%1\"").arg(direction));
    GstCaps* caps = rtpCapsFor(kind);
    GstWebRTCRTPTransceiver* gst = nullptr;
    g_signal_emit_by_name(_webrtc, "add-transceiver", *dir, caps, &gst);
    gst_caps_unref(caps);
    if (!gst) failEngine(QStringLiteral("addTransceiver: webrtcbin refused the transceiver"));
    auto t = adopt(gst);
    gst_object_unref(gst);
    return t;
}

std::shared_ptr<Transceiver> PeerConnection::addTrack(const std::shared_ptr<LocalTrack>& track,
                                                      const QStringList& streamIds,
                                                      const QString& direction) {
    const auto dir = directionFrom(direction);
    if (!dir)
        failBadArguments(QStringLiteral("addTrack"),
                         QStringLiteral("unknown direction \"%1\"").arg(direction));
    syncTransceivers();
    // Reuse a transceiver the remote offer created for this kind and that never sent.
    std::shared_ptr<Transceiver> reuse;
    // Forwarded media always gets a section of its own, offered from this side: on a section
    // the remote side made, it would start with this side's answer and reach the remote side
    // before the answer does, where it could not be placed.
    const bool forwarded = dynamic_cast<ForwardedAudioTrack*>(track.get()) != nullptr ||
                           dynamic_cast<ForwardedEncodedTrack*>(track.get()) != nullptr;
    {
        std::lock_guard lock(_mutex);
        for (const auto& t : _transceivers) {
            if (t->track) {
                if (t->track->id() == track->id()) {
                    failBadArguments(QStringLiteral("addTrack"), QStringLiteral("the track is already sent"));
                }
                continue;
            }
            guint mline = G_MAXUINT;
            g_object_get(t->gst, "mlineindex", &mline, nullptr);
            // A pad kept by a removed track (sentSsrc set) is taken up again.
            const bool freePad = !t->sinkPad || t->sentSsrc;
            if (!reuse && !forwarded && t->kind() == track->kind() && !t->stopped && freePad &&
                mline != G_MAXUINT)
                reuse = t;
        }
    }
    GstPad* pad = nullptr;
    if (reuse) {
        std::lock_guard lock(_mutex);
        pad = std::exchange(reuse->sinkPad, nullptr);
    }
    if (pad) {
        gst_pad_set_active(pad, TRUE);
    } else if (reuse) {
        guint mline = 0;
        g_object_get(reuse->gst, "mlineindex", &mline, nullptr);
        // webrtcbin links no sink pad to a receive-only transceiver, as the one an offer to
        // receive video made before the camera was added.
        g_object_set(reuse->gst, "direction", *dir, nullptr);
        // A transceiver offered as able to send may already own an unlinked sink pad.
        GstIterator* pads = gst_element_iterate_sink_pads(_webrtc);
        GValue item = G_VALUE_INIT;
        while (!pad && gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
            auto* candidate = GST_PAD(g_value_get_object(&item));
            GstWebRTCRTPTransceiver* owner = nullptr;
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(candidate), "transceiver"))
                g_object_get(candidate, "transceiver", &owner, nullptr);
            if (owner == reuse->gst && !gst_pad_is_linked(candidate))
                pad = GST_PAD(gst_object_ref(candidate));
            if (owner) gst_object_unref(owner);
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(pads);
        if (!pad)
            pad = gst_element_request_pad_simple(_webrtc,
                                                 QStringLiteral("sink_%1").arg(mline).toUtf8().constData());
    } else {
        pad = gst_element_request_pad_simple(_webrtc, "sink_%u");
    }
    if (!pad) failEngine(QStringLiteral("addTrack: webrtcbin gives no sink pad"));
    if (!streamIds.isEmpty() && g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "msid")) {
        g_object_set(pad, "msid", streamIds.first().toUtf8().constData(), nullptr);
    }
    GstWebRTCRTPTransceiver* gst = nullptr;
    g_object_get(pad, "transceiver", &gst, nullptr);
    if (!gst) {
        gst_element_release_request_pad(_webrtc, pad);
        gst_object_unref(pad);
        failEngine(QStringLiteral("addTrack: the sink pad has no transceiver"));
    }
    auto t = adopt(gst);
    gst_object_unref(gst);
    g_object_set(t->gst, "direction", *dir, nullptr);
    {
        std::lock_guard lock(_mutex);
        t->video = track->kind() == QLatin1String("video");
        t->remote->video = t->video.load();
        t->sinkPad = pad;
        t->streamIds = streamIds;
    }
    attachSender(*t, track);
    if (forwarded) awaitSenderCaps(*t);
    return t;
}

void PeerConnection::awaitSenderCaps(const Transceiver& t) {
    // webrtcbin takes up a sending section only if its sink pad knows the media's caps when the
    // negotiation completes; caps that come later leave the section blocked for good. Forwarded
    // media has them with the next block that arrives (some 20 or 33 ms): the offer that follows
    // waits for them.
    GstPad* pad = nullptr;
    {
        std::lock_guard lock(_mutex);
        if (t.sinkPad) pad = GST_PAD(gst_object_ref(t.sinkPad));
    }
    if (!pad) return;
    if (!awaitCaps({pad}))
        logs::media.warning() << "forwarded media sends nothing yet on" << _id
                              << "- its section may stay silent";
}

void PeerConnection::awaitSendersCaps() {
    // A description names each sender's SSRC only once its caps reached the sink pad, and the
    // other side places a stream it cannot find there by payload type alone, on the first section
    // that takes it (a camera on the audio section, where it is lost). A local source's first
    // encoded frame comes within milliseconds, later on a busy machine.
    std::vector<GstPad*> pads;
    {
        std::lock_guard lock(_mutex);
        for (const auto& t : _transceivers) {
            if (t->track && t->sinkPad && !gst_pad_has_current_caps(t->sinkPad))
                pads.push_back(GST_PAD(gst_object_ref(t->sinkPad)));
        }
    }
    if (!awaitCaps(pads)) logs::media.warning() << "a sender of" << _id << "has no caps for the description";
}

bool PeerConnection::awaitCaps(const std::vector<GstPad*>& pads) {
    // Takes the pads' references.
    constexpr int kWaitMs = 1000;
    bool all = false;
    for (int waited = 0; !all && waited <= kWaitMs; waited += 5) {
        all =
            std::all_of(pads.begin(), pads.end(), [](GstPad* pad) { return gst_pad_has_current_caps(pad); });
        if (!all) g_usleep(5000);
    }
    for (GstPad* pad : pads) gst_object_unref(pad);
    return all;
}

void PeerConnection::attachSender(Transceiver& t, const std::shared_ptr<LocalTrack>& track) {
    QString error;
    GstElement* source = track->makeSource(&error);
    if (!source) failEngine(QStringLiteral("the track's source cannot be made: ") + error);
    const bool audio = track->kind() == QLatin1String("audio");
    std::vector<GstElement*> chain{source, makeElement("queue"), makeElement("valve")};
    GstElement* valve = chain.back();
    GstElement* encoder = nullptr;
    // Frames forwarded as they came are packed as they are: no encoder, and no cryptor of this
    // connection (they carry their sender's seal).
    const bool preEncoded = dynamic_cast<ForwardedEncodedTrack*>(track.get()) != nullptr;
    if (audio && track->encodesOnce()) {
        // The track's own encoder feeds every sender: its Opus frames go on as they are.
    } else if (!preEncoded && audio) {
        chain.push_back(makeElement("audioconvert"));
        chain.push_back(makeElement("audioresample"));
        encoder = makeElement("opusenc");
        chain.push_back(encoder);
    } else if (!preEncoded) {
        chain.push_back(makeElement("videoconvert"));
        encoder = makeElement("vp8enc");
        g_object_set(encoder, "deadline", gint64(1), "keyframe-max-dist", 60, nullptr);
        chain.push_back(encoder);
    }
    const SenderInfo info{_id, t.senderId, track->id(), track->kind(), _config.frameEncryptionRequired};
    if (_host.hooks().senderTransform && !preEncoded) {
        if (GstElement* transform = _host.hooks().senderTransform(info)) chain.push_back(transform);
    }
    GstElement* payloader = makeElement(audio ? "rtpopuspay" : "rtpvp8pay");
    g_object_set(payloader, "pt", audio ? kOpusPayload : kVp8Payload, nullptr);
    // The sender's SSRC is fixed before any media flows and stands in its caps, so an offer made
    // at once names it: the receiving side tells two audio sections of one bundle (the same
    // payload type) apart by the SSRCs the offer lists, and one it cannot place goes to the first
    // section, where it breaks that section's playback.
    const guint ssrc = t.sentSsrc ? *t.sentSsrc : std::max<guint>(1, g_random_int());
    g_object_set(payloader, "ssrc", ssrc, nullptr);
    if (t.sentSsrc) g_object_set(payloader, "seqnum-offset", gint(t.nextSeqnum & 0xffff), nullptr);
    chain.push_back(payloader);
    GstElement* filter = makeElement("capsfilter");
    GstCaps* caps = rtpCapsFor(track->kind());
    gst_caps_set_simple(caps, "ssrc", G_TYPE_UINT, ssrc, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    chain.push_back(filter);

    const QVariantMap encoding = t.encodings.value(0).toMap();
    g_object_set(valve, "drop", !encoding.value(QStringLiteral("active"), true).toBool(), nullptr);
    if (const qint64 maxBitrate = encoding.value(QStringLiteral("maxBitrate")).toLongLong();
        encoder && maxBitrate > 0) {
        if (audio) {
            g_object_set(encoder, "bitrate", int(std::clamp<qint64>(maxBitrate, 4000, 650000)), nullptr);
        } else {
            g_object_set(encoder, "target-bitrate", int(std::min<qint64>(maxBitrate, G_MAXINT)), nullptr);
        }
    }

    // A stream the other side does not know yet sends nothing until the next answer: webrtcbin
    // would send as soon as its section is set up (at once on a section negotiated before), and
    // media that reaches the other side before the description naming its SSRC is placed by
    // payload type alone, on the first section it fits (a camera on the audio section), and is
    // lost there for the rest of the call. Only a track that goes on as the stream a removed one
    // sent, on a section negotiated to send, sends at once. Events pass, so the caps reach
    // webrtcbin's sink pad in time for the negotiation.
    GstWebRTCRTPTransceiverDirection current = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_NONE;
    g_object_get(t.gst, "current-direction", &current, nullptr);
    const bool negotiatedToSend = current == GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV ||
                                  current == GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
    t.sendHeld->store(!(negotiatedToSend && t.sentSsrc));

    for (GstElement* e : chain) gst_bin_add(GST_BIN(_pipeline), e);
    bool linked = true;
    for (size_t i = 0; i + 1 < chain.size(); ++i) linked = linked && gst_element_link(chain[i], chain[i + 1]);
    // The pipeline outlives its elements' streaming, which stops before it is freed.
    if (GstPad* taken = gst_element_get_static_pad(source, "src")) {
        gst_pad_add_probe(taken, GST_PAD_PROBE_TYPE_BUFFER, dropUnplacedFrames, _pipeline, nullptr);
        gst_object_unref(taken);
    }
    GstPad* out = gst_element_get_static_pad(filter, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, dropWhileHeld,
                      new std::shared_ptr<std::atomic<bool>>(t.sendHeld),
                      [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<bool>>*>(data); });
    linked = linked && gst_pad_link(out, t.sinkPad) == GST_PAD_LINK_OK;
    gst_object_unref(out);
    if (!linked) {
        for (GstElement* e : chain) removeStopped(GST_BIN(_pipeline), e);
        failEngine(QStringLiteral("the sender's chain cannot be linked"));
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) gst_element_sync_state_with_parent(*it);
    std::lock_guard lock(_mutex);
    t.track = track;
    t.sendElements = chain;
    t.payloader = payloader;
    t.sentSsrc.reset();
    t.encoder = encoder;
    t.valve = valve;
}

void PeerConnection::detachSender(Transceiver& t, bool keepPad) {
    std::vector<GstElement*> chain;
    GstPad* sinkPad = nullptr;
    {
        std::lock_guard lock(_mutex);
        chain.swap(t.sendElements);
        sinkPad = keepPad ? t.sinkPad : std::exchange(t.sinkPad, nullptr);
        if (t.valve) g_object_set(t.valve, "drop", TRUE, nullptr);
        if (keepPad && t.payloader) {
            guint ssrc = 0;
            guint seqnum = 0;
            g_object_get(t.payloader, "ssrc", &ssrc, "seqnum", &seqnum, nullptr);
            GstStructure* stats = nullptr;
            g_object_get(t.payloader, "stats", &stats, nullptr);
            if (stats) {
                gst_structure_get_uint(stats, "ssrc", &ssrc);
                gst_structure_get_uint(stats, "seqnum", &seqnum);
                gst_structure_free(stats);
            }
            t.sentSsrc = ssrc;
            t.nextSeqnum = seqnum + 1;
        }
        t.track.reset();
        t.payloader = nullptr;
        t.encoder = nullptr;
        t.valve = nullptr;
    }
    // webrtcbin holds the buffers of a sink pad whose section is not negotiated yet; the pad is
    // set flushing so that the chain's thread goes and the chain can stop. It is released unless
    // the transceiver keeps it for a later track (webrtcbin takes up no sending on a sink pad
    // requested anew for a section it negotiated before). The transceiver stays.
    if (sinkPad) {
        // A flushing pad wakes a thread held in its blocking probe.
        gst_pad_set_active(sinkPad, FALSE);
        if (!keepPad) {
            gst_element_release_request_pad(_webrtc, sinkPad);
            gst_object_unref(sinkPad);
        }
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) removeStopped(GST_BIN(_pipeline), *it);
}

bool PeerConnection::removeTrack(const QString& senderId) {
    auto t = transceiverBySender(senderId);
    if (!t) failUnknownObject(QStringLiteral("sender"), senderId);
    if (!t->track) return false;
    detachSender(*t, true);
    GstWebRTCRTPTransceiverDirection dir = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
    g_object_get(t->gst, "direction", &dir, nullptr);
    const auto next = (dir == GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV)
                          ? GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY
                          : GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
    g_object_set(t->gst, "direction", next, nullptr);
    return true;
}

void PeerConnection::stopTransceiver(const QString& transceiverId) {
    auto t = transceiverById(transceiverId);
    if (!t) failUnknownObject(QStringLiteral("transceiver"), transceiverId);
    detachSender(*t);
    g_object_set(t->gst, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE, nullptr);
    std::lock_guard lock(_mutex);
    t->stopped = true;
}

bool PeerConnection::setSenderParameters(const QString& senderId, const QVariantMap& parameters) {
    auto t = transceiverBySender(senderId);
    if (!t) failUnknownObject(QStringLiteral("sender"), senderId);
    const QVariantList encodings = parameters.value(QStringLiteral("encodings")).toList();
    if (encodings.size() > 1) failNotSupported(QStringLiteral("simulcast is not supported by this engine"));
    std::lock_guard lock(_mutex);
    if (!encodings.isEmpty()) {
        const QVariantMap encoding = encodings.first().toMap();
        t->encodings = {encoding};
        if (t->valve)
            g_object_set(t->valve, "drop", !encoding.value(QStringLiteral("active"), true).toBool(), nullptr);
        const qint64 maxBitrate = encoding.value(QStringLiteral("maxBitrate")).toLongLong();
        if (t->encoder && maxBitrate > 0) {
            if (t->kind() == QLatin1String("audio")) {
                g_object_set(t->encoder, "bitrate", int(std::clamp<qint64>(maxBitrate, 4000, 650000)),
                             nullptr);
            } else {
                g_object_set(t->encoder, "target-bitrate", int(std::min<qint64>(maxBitrate, G_MAXINT)),
                             nullptr);
            }
        }
    }
    return true;
}

void PeerConnection::setCodecPreferences(const QString& transceiverId, const QVariantList& codecs) {
    auto t = transceiverById(transceiverId);
    if (!t) failUnknownObject(QStringLiteral("transceiver"), transceiverId);
    GstCaps* caps = gst_caps_new_empty();
    for (const QVariant& codec : codecs) {
        const QString mime = codec.toMap().value(QStringLiteral("mimeType")).toString().toLower();
        if (mime == QLatin1String("audio/opus") && t->kind() == QLatin1String("audio")) {
            gst_caps_append(caps, rtpCapsFor(QStringLiteral("audio")));
        } else if (mime == QLatin1String("video/vp8") && t->kind() == QLatin1String("video")) {
            gst_caps_append(caps, rtpCapsFor(QStringLiteral("video")));
        }
    }
    if (gst_caps_is_empty(caps)) {
        gst_caps_unref(caps);
        failNotSupported(QStringLiteral("none of the codecs is supported by this engine"));
    }
    g_object_set(t->gst, "codec-preferences", caps, nullptr);
    gst_caps_unref(caps);
}

}  // namespace tarvex::media
