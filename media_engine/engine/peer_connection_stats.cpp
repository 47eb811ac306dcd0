// The peer connection's statistics: webrtcbin's entries under their W3C names, with the engine's
// own members for the receivers, the selected candidate pairs marked as such and given what the
// connection's transport received.

#include "peer_connection_parts.h"
#include "tarvex/media/engine/engine_values.h"
#include "tarvex/media/engine/peer_connection.h"

#include <QSet>

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

namespace tarvex::media {

using peer_connection_parts::awaitPromise;

namespace {

const char* statsTypeText(GstWebRTCStatsType type) {
    switch (type) {
        case GST_WEBRTC_STATS_CODEC:
            return "codec";
        case GST_WEBRTC_STATS_INBOUND_RTP:
            return "inbound-rtp";
        case GST_WEBRTC_STATS_OUTBOUND_RTP:
            return "outbound-rtp";
        case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP:
            return "remote-inbound-rtp";
        case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP:
            return "remote-outbound-rtp";
        case GST_WEBRTC_STATS_CSRC:
            return "csrc";
        case GST_WEBRTC_STATS_PEER_CONNECTION:
            return "peer-connection";
        case GST_WEBRTC_STATS_DATA_CHANNEL:
            return "data-channel";
        case GST_WEBRTC_STATS_STREAM:
            return "stream";
        case GST_WEBRTC_STATS_TRANSPORT:
            return "transport";
        case GST_WEBRTC_STATS_CANDIDATE_PAIR:
            return "candidate-pair";
        case GST_WEBRTC_STATS_LOCAL_CANDIDATE:
            return "local-candidate";
        case GST_WEBRTC_STATS_REMOTE_CANDIDATE:
            return "remote-candidate";
        case GST_WEBRTC_STATS_CERTIFICATE:
            return "certificate";
    }
    return "unknown";
}

// Seconds in webrtcbin's names that the W3C names give in other units stay as webrtcbin gives
// them; only the names change ("round-trip-time" -> "roundTripTime").
const QStringList kSkippedStatsFields{QStringLiteral("type"), QStringLiteral("id"),
                                      QStringLiteral("timestamp")};

// webrtcbin 1.22 lists one candidate pair per transport, the selected one, without the W3C
// "state" and "nominated", and types each of its two candidates as the other ("local-candidate"
// for the remote one). The pair's own ids say which candidate is which, so the types follow them.
// It counts nothing the pair carried either: the engine's own counts of what the transport
// received (one transport, as every section is bundled) go in as "packetsReceived" and
// "bytesReceived", so a dead path shows as counts that stop.
void markSelectedPairs(QVariantList& stats, quint64 packets, quint64 bytes) {
    QSet<QString> local, remote;
    for (QVariant& entry : stats) {
        QVariantMap m = entry.toMap();
        if (m.value(QStringLiteral("type")) != QLatin1String("candidate-pair")) continue;
        QVariantMap values = m.value(QStringLiteral("values")).toMap();
        const QString localId = values.value(QStringLiteral("localCandidateId")).toString();
        const QString remoteId = values.value(QStringLiteral("remoteCandidateId")).toString();
        if (localId.isEmpty() || remoteId.isEmpty()) continue;
        local.insert(localId);
        remote.insert(remoteId);
        if (!values.contains(QStringLiteral("state")))
            values.insert(QStringLiteral("state"), QStringLiteral("succeeded"));
        if (!values.contains(QStringLiteral("nominated"))) values.insert(QStringLiteral("nominated"), true);
        values.insert(QStringLiteral("packetsReceived"), qint64(packets));
        values.insert(QStringLiteral("bytesReceived"), qint64(bytes));
        m.insert(QStringLiteral("values"), values);
        entry = m;
    }
    for (QVariant& entry : stats) {
        QVariantMap m = entry.toMap();
        const QString id = m.value(QStringLiteral("id")).toString();
        if (local.contains(id))
            m.insert(QStringLiteral("type"), QStringLiteral("local-candidate"));
        else if (remote.contains(id))
            m.insert(QStringLiteral("type"), QStringLiteral("remote-candidate"));
        else
            continue;
        entry = m;
    }
}

GstPadProbeReturn countReceipt(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& received = **static_cast<std::shared_ptr<PeerConnection::TransportReceipts>*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        received.packets.fetch_add(1, std::memory_order_relaxed);
        received.bytes.fetch_add(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)),
                                 std::memory_order_relaxed);
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        const guint n = gst_buffer_list_length(list);
        quint64 size = 0;
        for (guint i = 0; i < n; ++i) size += gst_buffer_get_size(gst_buffer_list_get(list, i));
        received.packets.fetch_add(n, std::memory_order_relaxed);
        received.bytes.fetch_add(size, std::memory_order_relaxed);
    }
    return GST_PAD_PROBE_OK;
}

bool madeBy(GstElement* element, const char* factoryName) {
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory && g_strcmp0(GST_OBJECT_NAME(factory), factoryName) == 0;
}

// RTCP reports at most this far apart on average (the session's default is five seconds).
constexpr guint64 kRtcpMinIntervalNs = 500 * GST_MSECOND;

}  // namespace

void PeerConnection::adoptAddedElement(GstElement* element) {
    if (madeBy(element, "rtpsession")) {
        g_object_set(element, "rtcp-min-interval", kRtcpMinIntervalNs, nullptr);
        return;
    }
    // webrtcbin adds a transport's receiving bin with its nicesrc already inside.
    std::vector<GstElement*> sources;
    if (madeBy(element, "nicesrc")) sources.push_back(GST_ELEMENT(gst_object_ref(element)));
    if (GST_IS_BIN(element)) {
        GstIterator* it = gst_bin_iterate_recurse(GST_BIN(element));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            auto* child = GST_ELEMENT(g_value_get_object(&item));
            if (madeBy(child, "nicesrc")) sources.push_back(GST_ELEMENT(gst_object_ref(child)));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
    }
    for (GstElement* source : sources) {
        if (!g_object_get_data(G_OBJECT(source), "tarvex-counted")) {
            g_object_set_data(G_OBJECT(source), "tarvex-counted", GINT_TO_POINTER(1));
            if (GstPad* pad = gst_element_get_static_pad(source, "src")) {
                gst_pad_add_probe(
                    pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                    countReceipt, new std::shared_ptr<TransportReceipts>(_received),
                    [](gpointer data) { delete static_cast<std::shared_ptr<TransportReceipts>*>(data); });
                gst_object_unref(pad);
            }
        }
        gst_object_unref(source);
    }
}

QVariantList PeerConnection::stats() {
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(_webrtc, "get-stats", nullptr, promise);
    GstStructure* reply = awaitPromise(promise, QStringLiteral("getStats"));
    QVariantList out;
    if (!reply) return out;
    std::vector<std::shared_ptr<RemoteTrack>> tracks;
    {
        std::lock_guard lock(_mutex);
        for (const auto& t : _transceivers) tracks.push_back(t->remote);
    }
    const int n = gst_structure_n_fields(reply);
    for (int i = 0; i < n; ++i) {
        const GValue* value = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
        if (!GST_VALUE_HOLDS_STRUCTURE(value)) continue;
        const GstStructure* s = gst_value_get_structure(value);
        GstWebRTCStatsType type = GST_WEBRTC_STATS_CODEC;
        if (!gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) continue;
        double timestamp = 0;
        gst_structure_get_double(s, "timestamp", &timestamp);
        QVariantMap values;
        const int fields = gst_structure_n_fields(s);
        for (int f = 0; f < fields; ++f) {
            const char* name = gst_structure_nth_field_name(s, f);
            const QString key = camelCaseName(name);
            // webrtcbin's own nested statistics of its elements are not W3C members.
            if (kSkippedStatsFields.contains(key) || g_str_has_prefix(name, "gst-")) continue;
            const QVariant v = variantFromGValue(gst_structure_get_value(s, name));
            if (v.isValid()) values.insert(key, v);
        }
        if (type == GST_WEBRTC_STATS_INBOUND_RTP) {
            // webrtcbin keeps the loss count of a received stream in its source's own statistics.
            const GstStructure* source = nullptr;
            if (!values.contains(QStringLiteral("packetsLost")) &&
                gst_structure_get(s, "gst-rtpsource-stats", GST_TYPE_STRUCTURE, &source, nullptr) && source) {
                gint lost = 0;
                if (gst_structure_get_int(source, "packets-lost", &lost))
                    values.insert(QStringLiteral("packetsLost"), qint64(lost));
                gst_structure_free(const_cast<GstStructure*>(source));
            }
            const quint32 ssrc = quint32(values.value(QStringLiteral("ssrc")).toLongLong());
            for (const auto& track : tracks) {
                if (!track->receiving || track->ssrc != ssrc) continue;
                values.insert(QStringLiteral("kind"), track->kind());
                values.insert(QStringLiteral("trackIdentifier"), track->id);
                if (track->kind() == QLatin1String("audio")) {
                    values.insert(QStringLiteral("audioLevel"), track->audioLevel.load());
                } else {
                    values.insert(QStringLiteral("framesDecoded"), qint64(track->framesDecoded.load()));
                }
            }
        }
        const char* id = gst_structure_get_string(s, "id");
        out.append(QVariantMap{
            {QStringLiteral("id"), QString::fromUtf8(id ? id : gst_structure_nth_field_name(reply, i))},
            {QStringLiteral("type"), QString::fromLatin1(statsTypeText(type))},
            {QStringLiteral("timestamp"), timestamp},
            {QStringLiteral("values"), values}});
    }
    gst_structure_free(reply);
    markSelectedPairs(out, _received->packets.load(), _received->bytes.load());
    return out;
}

}  // namespace tarvex::media
