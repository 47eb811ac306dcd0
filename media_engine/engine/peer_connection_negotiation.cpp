// The peer connection's negotiation: offers and answers (with the transceivers they need first),
// local and remote descriptions and what setting them changes, and remote candidates.

#include "peer_connection_parts.h"
#include "tarvex/media/engine/audio_capture_track.h"
#include "tarvex/media/engine/engine_call.h"
#include "tarvex/media/engine/local_track.h"
#include "tarvex/media/engine/peer_connection.h"

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>

namespace tarvex::media {

using peer_connection_parts::awaitPromise;
using peer_connection_parts::kOpusPayload;
using peer_connection_parts::kVp8Payload;
using peer_connection_parts::rtpCapsFor;

namespace {

// Makes the "sdp" and "type" pair that createOffer, createAnswer and localDescription return.
// QString::fromUtf8 copies the text, so the buffer can be freed here; the description itself stays
// the caller's to free.
QVariantMap descriptionMap(GstWebRTCSessionDescription* description) {
    gchar* text = gst_sdp_message_as_text(description->sdp);
    QVariantMap out{
        {QStringLiteral("sdp"), QString::fromUtf8(text)},
        {QStringLiteral("type"), QString::fromUtf8(gst_webrtc_sdp_type_to_string(description->type))}};
    g_free(text);
    return out;
}

// Turns a type word and SDP text into the form webrtcbin's signals take. The caller owns the
// result and frees it with gst_webrtc_session_description_free. Both callers parse before they
// touch webrtcbin, so bad input fails with the connection unchanged.
GstWebRTCSessionDescription* parseDescription(const QString& what, const QString& type, const QString& sdp) {
    GstWebRTCSDPType sdpType;
    if (type == QLatin1String("offer")) {
        sdpType = GST_WEBRTC_SDP_TYPE_OFFER;
    } else if (type == QLatin1String("answer")) {
        sdpType = GST_WEBRTC_SDP_TYPE_ANSWER;
    } else if (type == QLatin1String("pranswer")) {
        sdpType = GST_WEBRTC_SDP_TYPE_PRANSWER;
    } else if (type == QLatin1String("rollback")) {
        sdpType = GST_WEBRTC_SDP_TYPE_ROLLBACK;
    } else {
        // Has to leave the function: sdpType holds no value on this path, and the code below would
        // read it.
        failBadArguments(what, QStringLiteral("unknown description type \"%1\"").arg(type));
    }
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new(&message);
    const QByteArray bytes = sdp.toUtf8();
    // A text that parses but has no media section counts as unreadable too, so a description
    // returned from here has a section 0.
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(bytes.constData()), bytes.size(),
                                     message) != GST_SDP_OK ||
        gst_sdp_message_medias_len(message) == 0) {
        // Until the description is made the message belongs to this function, so the failure path
        // frees it. On success gst_webrtc_session_description_new takes it over, and it must not
        // be freed separately.
        gst_sdp_message_free(message);
        failBadArguments(what, QStringLiteral("the session description cannot be read"));
    }
    return gst_webrtc_session_description_new(sdpType, message);
}

// The Opus format line of the first audio section: maxaveragebitrate and useinbandfec.
struct OpusFormat {
    int maxAverageBitrate = 0;
    bool inbandFec = false;
};

// Reads the first audio section only: later ones are not looked at, even when the first has no
// Opus line. For "111 minptime=10; useinbandfec=1; maxaveragebitrate=32000" the result is 32000
// and true. With no audio section or no such line it is 0 and false.
OpusFormat opusFormatOf(const GstSDPMessage* sdp) {
    OpusFormat out;
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(sdp, i);
        if (g_strcmp0(gst_sdp_media_get_media(media), "audio") != 0) continue;
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
            if (g_strcmp0(attr->key, "fmtp") != 0 || !attr->value) continue;
            const QString value = QString::fromUtf8(attr->value);
            // An fmtp value starts with the payload type it describes and a space. Matching both
            // keeps the parameters of another format in the same section out of the result.
            if (!value.startsWith(QString::number(kOpusPayload) + QLatin1Char(' '))) continue;
            // Everything after the first space is split at the semicolons; the trims below remove
            // the space that often follows one, without which " useinbandfec" would match no key.
            for (const QString& part : value.section(QLatin1Char(' '), 1).split(QLatin1Char(';'))) {
                const QString key = part.section(QLatin1Char('='), 0, 0).trimmed();
                const QString val = part.section(QLatin1Char('='), 1).trimmed();
                // Text that is not a number gives 0, the same as a missing parameter.
                if (key == QLatin1String("maxaveragebitrate")) out.maxAverageBitrate = val.toInt();
                if (key == QLatin1String("useinbandfec")) out.inbandFec = val == QLatin1String("1");
            }
        }
        break;
    }
    return out;
}

// The sections of a description, by index: the kind of each one whose formats include this
// engine's codec of that kind (its payload type), else empty.
std::vector<QString> ownCodecSections(const GstSDPMessage* sdp) {
    std::vector<QString> kinds;
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(sdp, i);
        const QString kind = QString::fromUtf8(gst_sdp_media_get_media(media));
        // A section of another kind, such as "application", gets -1, which keeps the format loop
        // from running and leaves its entry empty.
        const int payload = kind == QLatin1String("audio")   ? kOpusPayload
                            : kind == QLatin1String("video") ? kVp8Payload
                                                             : -1;
        bool offered = false;
        for (guint f = 0; payload >= 0 && f < gst_sdp_media_formats_len(media); ++f)
            offered =
                offered || QByteArray(gst_sdp_media_get_format(media, f)) == QByteArray::number(payload);
        // One entry is pushed for each section, matching or not, so that an index here equals the
        // section's m-line index; fixRemoteSectionCodecs looks entries up that way. Audio with
        // formats "111 0", video with "98" and an application section give "audio", "", "".
        kinds.push_back(offered ? kind : QString());
    }
    return kinds;
}

}  // namespace

// Acts only on kinds that the "mandatory" map asks for, and only when no live transceiver of that
// kind exists. That check keeps repeated offers from adding another section each time. A stopped
// transceiver does not count, so its kind gets a new one.
void PeerConnection::ensureReceiveTransceivers(const QVariantMap& constraints) {
    const QVariantMap mandatory = constraints.value(QStringLiteral("mandatory")).toMap();
    syncTransceivers();
    for (const QString& kind : {QStringLiteral("audio"), QStringLiteral("video")}) {
        const QString key = kind == QLatin1String("audio") ? QStringLiteral("OfferToReceiveAudio")
                                                           : QStringLiteral("OfferToReceiveVideo");
        if (!mandatory.value(key).toBool()) continue;
        bool present = false;
        {
            // Held for the scan alone; addTransceiver below is called once it is released.
            std::lock_guard lock(_mutex);
            for (const auto& t : _transceivers) present = present || (t->kind() == kind && !t->stopped);
        }
        // Offered as send-and-receive with nothing to send yet: webrtcbin cannot change a
        // negotiated direction, so a track added later (the camera of a call) must find the
        // section already able to send.
        if (!present) addTransceiver(kind, QStringLiteral("sendrecv"));
    }
}

// Writes one msid line, "stream track", per stream id into each sending section of a freshly made
// offer or answer. It edits the message in place, so it has to run before descriptionMap turns the
// message into text. remoteStreamIdsOf reads the same lines on a receiving side.
void PeerConnection::addStreamIds(void* sdpMessage) {
    auto* sdp = static_cast<GstSDPMessage*>(sdpMessage);
    std::vector<std::shared_ptr<Transceiver>> sending;
    {
        // The shared pointers copied here keep the transceivers alive once the lock is released.
        // Those without a track or stream ids have nothing to announce and are left out.
        std::lock_guard lock(_mutex);
        for (const auto& t : _transceivers) {
            if (t->track && !t->streamIds.isEmpty()) sending.push_back(t);
        }
    }
    std::vector<bool> used(sending.size(), false);
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        // The getter returns a const pointer into the message itself; the cast lets the attributes
        // be added there instead of to a copy.
        GstSDPMedia* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, i));
        // A section that already names its streams keeps its lines and gets no second set.
        if (gst_sdp_media_get_attribute_val(media, "msid")) continue;
        const bool sends = gst_sdp_media_get_attribute_val(media, "sendrecv") ||
                           gst_sdp_media_get_attribute_val(media, "sendonly");
        if (!sends) continue;
        const QString kind = QString::fromUtf8(gst_sdp_media_get_media(media));
        const char* mediaMid = gst_sdp_media_get_attribute_val(media, "mid");
        int pick = -1;
        // A matching mid decides first. Only if there is none does the next loop fall back to the
        // kind, and then only to a transceiver that has no mid yet. With video transceivers of mid
        // "1" and of no mid, section "1" takes the first; section "2" finds no mid, passes over
        // the first and takes the second.
        for (size_t k = 0; k < sending.size() && pick < 0; ++k) {
            if (!used[k] && mediaMid && mid(*sending[k]) == QString::fromUtf8(mediaMid)) pick = int(k);
        }
        for (size_t k = 0; k < sending.size() && pick < 0; ++k) {
            if (!used[k] && sending[k]->kind() == kind && mid(*sending[k]).isEmpty()) pick = int(k);
        }
        if (pick < 0) continue;
        // Without this mark two sections of one kind could both take the same transceiver that has
        // no mid and announce the same track twice.
        used[size_t(pick)] = true;
        const Transceiver& t = *sending[size_t(pick)];
        for (const QString& streamId : t.streamIds) {
            gst_sdp_media_add_attribute(media, "msid",
                                        (streamId + QLatin1Char(' ') + t.track->id()).toUtf8().constData());
        }
    }
}

// The transceivers come first because webrtcbin builds the offer's sections from those it has. The
// offer is only returned, not applied: webrtcbin takes it as its local description when
// setLocalDescription is called.
QVariantMap PeerConnection::createOffer(const QVariantMap& constraints) {
    ensureReceiveTransceivers(constraints);
    awaitSendersCaps();
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(_webrtc, "create-offer", nullptr, promise);
    GstStructure* reply = awaitPromise(promise, QStringLiteral("createOffer"));
    GstWebRTCSessionDescription* offer = nullptr;
    // gst_structure_get hands out a copy of the boxed description, so the offer outlives the reply
    // freed next and has to be freed on its own.
    if (reply) gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    if (reply) gst_structure_free(reply);
    if (!offer) failEngine(QStringLiteral("createOffer: no offer"));
    addStreamIds(offer->sdp);
    QVariantMap out = descriptionMap(offer);
    gst_webrtc_session_description_free(offer);
    return out;
}

// Makes up the shortfall of video transceivers before an answer. If the offer has two-way video in
// sections 1, 2 and 3, a transceiver sits on 1 and one is free, then two are missing, the free one
// covers one of them, and one is added. Without a remote description it does nothing.
void PeerConnection::ensureTwoWayVideo() {
    GstWebRTCSessionDescription* remote = nullptr;
    g_object_get(_webrtc, "remote-description", &remote, nullptr);
    if (!remote) return;
    std::vector<guint> twoWay;
    for (guint i = 0; i < gst_sdp_message_medias_len(remote->sdp); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(remote->sdp, i);
        if (g_strcmp0(gst_sdp_media_get_media(media), "video") == 0 &&
            gst_sdp_media_get_attribute_val(media, "sendrecv"))
            twoWay.push_back(i);
    }
    gst_webrtc_session_description_free(remote);
    syncTransceivers();
    std::size_t missing = 0;
    {
        std::lock_guard lock(_mutex);
        std::size_t free = 0;
        for (const auto& t : _transceivers) {
            // G_MAXUINT marks a transceiver that has no section yet; webrtcbin can still give it
            // to one of the new sections.
            guint mline = G_MAXUINT;
            g_object_get(t->gst, "mlineindex", &mline, nullptr);
            if (t->video && !t->stopped && mline == G_MAXUINT) ++free;
        }
        for (const guint index : twoWay) {
            bool placed = false;
            for (const auto& t : _transceivers) {
                guint mline = G_MAXUINT;
                g_object_get(t->gst, "mlineindex", &mline, nullptr);
                placed = placed || mline == index;
            }
            if (!placed) ++missing;
        }
        // The values are unsigned: with one missing and two free, a plain subtraction would wrap
        // to a huge count and the loop below would add transceivers almost without end.
        missing = missing > free ? missing - free : 0;
    }
    for (std::size_t i = 0; i < missing; ++i)
        addTransceiver(QStringLiteral("video"), QStringLiteral("sendrecv"));
}

// The constraints are not used: what the answer holds follows from the remote offer and the
// transceivers here.
QVariantMap PeerConnection::createAnswer(const QVariantMap&) {
    // A video section new to this side that the offer sends and receives on is answered the same
    // way, though no camera runs here yet: webrtcbin cannot change a negotiated direction, so a
    // camera started later would find the section receive-only for good. webrtcbin answers the
    // section with a free transceiver of its kind, one able to send.
    ensureTwoWayVideo();
    awaitSendersCaps();
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(_webrtc, "create-answer", nullptr, promise);
    GstStructure* reply = awaitPromise(promise, QStringLiteral("createAnswer"));
    GstWebRTCSessionDescription* answer = nullptr;
    if (reply) gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
    if (reply) gst_structure_free(reply);
    if (!answer) failEngine(QStringLiteral("createAnswer: no answer"));
    // Comes after the promise because the transceivers it looks for exist only once webrtcbin has
    // made the answer. The preferences it sets serve later offers; this answer is already built.
    fixRemoteSectionCodecs();
    addStreamIds(answer->sdp);
    QVariantMap out = descriptionMap(answer);
    gst_webrtc_session_description_free(answer);
    return out;
}

// awaitPromise throws when webrtcbin refuses the description, so the sync and the release of the
// senders happen only for one that was applied.
void PeerConnection::setLocalDescription(const QString& type, const QString& sdp) {
    GstWebRTCSessionDescription* description =
        parseDescription(QStringLiteral("setLocalDescription"), type, sdp);
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(_webrtc, "set-local-description", description, promise);
    gst_webrtc_session_description_free(description);
    if (GstStructure* reply = awaitPromise(promise, QStringLiteral("setLocalDescription")))
        gst_structure_free(reply);
    syncTransceivers();
    // An answer completes the exchange whichever side made it: the answering side gets here, the
    // offering side through setRemoteDescription. An offer or a "pranswer" leaves the senders
    // held.
    if (type == QLatin1String("answer")) releaseHeldSenders();
}

// Ends the hold on each sending chain, then asks the video encoders for a key frame, since a
// decoder cannot start without one.
void PeerConnection::releaseHeldSenders() {
    std::vector<GstPad*> video;
    {
        std::lock_guard lock(_mutex);
        for (const auto& t : _transceivers) {
            // The order of the tests matters. A transceiver with no sending chain is passed over
            // with its hold untouched. exchange ends the hold and tells whether there was one, so
            // a repeated answer asks for no further key frame. The video test comes last so that
            // audio is released too, though it needs no key frame.
            if (t->sendElements.empty() || !t->sendHeld->exchange(false) || !t->video) continue;
            video.push_back(gst_element_get_static_pad(t->sendElements.back(), "src"));
        }
    }
    // The frames dropped while held included the first key frame: the encoder makes another.
    for (GstPad* out : video) {
        // Sent into the source pad of the chain's last element, the event travels upstream to the
        // encoder. That runs the elements' own code on this thread, which is why the pads are
        // gathered under the lock and used after it.
        gst_pad_send_event(out, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM,
                                                     gst_structure_new("GstForceKeyUnit", "all-headers",
                                                                       G_TYPE_BOOLEAN, TRUE, nullptr)));
        gst_object_unref(out);
    }
}

void PeerConnection::setRemoteDescription(const QString& type, const QString& sdp) {
    GstWebRTCSessionDescription* description =
        parseDescription(QStringLiteral("setRemoteDescription"), type, sdp);
    // Read now because the description is freed before the encoders are set, and they are set only
    // once webrtcbin has accepted it.
    const OpusFormat opus = opusFormatOf(description->sdp);
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(_webrtc, "set-remote-description", description, promise);
    gst_webrtc_session_description_free(description);
    if (GstStructure* reply = awaitPromise(promise, QStringLiteral("setRemoteDescription")))
        gst_structure_free(reply);
    syncTransceivers();
    if (type == QLatin1String("answer")) releaseHeldSenders();
    // The remote side's Opus format line bounds what the audio encoders send.
    std::lock_guard lock(_mutex);
    for (const auto& t : _transceivers) {
        if (t->kind() != QLatin1String("audio")) continue;
        // A microphone whose transceiver has no encoder of its own is given the numbers unchanged,
        // including a bitrate of 0 when the remote side named none. A transceiver with an encoder
        // has its properties set directly below.
        if (auto* microphone = dynamic_cast<AudioCaptureTrack*>(t->track.get()); microphone && !t->encoder) {
            microphone->setOpusFormat(opus.maxAverageBitrate, opus.inbandFec);
            continue;
        }
        if (!t->encoder) continue;
        // No bitrate in the description leaves the encoder's present one alone. A given one is
        // kept within bounds: 2000 becomes 4000, and 1000000 becomes 650000.
        if (opus.maxAverageBitrate > 0) {
            g_object_set(t->encoder, "bitrate", std::clamp(opus.maxAverageBitrate, 4000, 650000), nullptr);
        }
        // Set in either case, so a description without useinbandfec=1 turns the correction off
        // again after an earlier one turned it on.
        g_object_set(t->encoder, "inband-fec", gboolean(opus.inbandFec), nullptr);
    }
}

void PeerConnection::fixRemoteSectionCodecs() {
    // A section the remote side's offer made here has no codec preferences. In an offer of this
    // side webrtcbin then takes the section's format from what its pad's peer accepts: for a
    // receiving section whose media already flows that is the depayloader's template, which
    // names no payload type, and the whole offer fails ("Could not reuse transceiver"). Such a
    // section is given this engine's codec of its kind, which the remote side offered. webrtcbin
    // makes these sections when it answers.
    GstWebRTCSessionDescription* remote = nullptr;
    g_object_get(_webrtc, "remote-description", &remote, nullptr);
    if (!remote) return;
    const std::vector<QString> sections = ownCodecSections(remote->sdp);
    gst_webrtc_session_description_free(remote);
    syncTransceivers();
    std::lock_guard lock(_mutex);
    for (const auto& t : _transceivers) {
        if (t->sinkPad) continue;  // a section this side sends on takes its format from its media
        guint mline = G_MAXUINT;
        GstCaps* caps = nullptr;
        g_object_get(t->gst, "mlineindex", &mline, "codec-preferences", &caps, nullptr);
        // Preferences already there are kept. The property read returned a reference, which has to
        // be dropped on this path as well.
        if (caps) {
            gst_caps_unref(caps);
            continue;
        }
        // The bounds check also covers a transceiver that has no section, whose index is still
        // G_MAXUINT. An empty entry means that the remote side did not offer this engine's codec
        // there, so none is forced on it.
        if (mline < sections.size() && !sections[mline].isEmpty()) {
            GstCaps* own = rtpCapsFor(sections[mline]);
            g_object_set(t->gst, "codec-preferences", own, nullptr);
            gst_caps_unref(own);
        }
    }
}

// Gives an invalid QVariant as long as webrtcbin has no local description. Otherwise the text is
// made anew from webrtcbin's own description at each call.
QVariant PeerConnection::localDescription() const {
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(_webrtc, "local-description", &local, nullptr);
    if (!local) return {};
    QVariantMap out = descriptionMap(local);
    gst_webrtc_session_description_free(local);
    return out;
}

// Finds the m-line index that webrtcbin wants. A given index wins over the mid. A mid is looked up
// in the remote description, so a candidate that has only a mid cannot be placed before that
// description is set.
void PeerConnection::addCandidate(const QString& candidate, const QVariant& sdpMid,
                                  const QVariant& sdpMLineIndex) {
    if (candidate.isEmpty()) return;  // the end of the remote candidates
    int mline = -1;
    // Both tests are on the variant and not on its number, since index 0 is a real section. A null
    // index falls through to the mid.
    if (sdpMLineIndex.isValid() && !sdpMLineIndex.isNull()) {
        mline = sdpMLineIndex.toInt();
    } else if (sdpMid.isValid() && !sdpMid.isNull()) {
        GstWebRTCSessionDescription* remote = nullptr;
        g_object_get(_webrtc, "remote-description", &remote, nullptr);
        if (remote) {
            const QByteArray mid = sdpMid.toString().toUtf8();
            for (guint i = 0; i < gst_sdp_message_medias_len(remote->sdp); ++i) {
                const char* m =
                    gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(remote->sdp, i), "mid");
                if (m && mid == m) mline = int(i);
            }
            gst_webrtc_session_description_free(remote);
        }
    }
    // Reached by a negative index, an unknown mid, a mid that came before the remote description,
    // and a candidate with neither value.
    if (mline < 0)
        failBadArguments(QStringLiteral("addCandidate"),
                         QStringLiteral("the candidate names no media section"));
    g_signal_emit_by_name(_webrtc, "add-ice-candidate", guint(mline), candidate.toUtf8().constData());
}

}  // namespace tarvex::media
