#include "tarvex/media/engine/peer_connection.h"

#include "tarvex/media/engine/data_channel.h"
#include "tarvex/media/engine/engine_call.h"
#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/media/engine/engine_values.h"
#include "tarvex/media/engine/forwarded_audio_track.h"
#include "tarvex/media/engine/local_track.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/log_area.h"

#include <QDebug>
#include <QSet>

#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace tarvex::media {

namespace {

using WeakPc = std::weak_ptr<PeerConnection>;

void deleteWeakConnection(gpointer data, GClosure*) {
    delete static_cast<WeakPc*>(data);
}

// A signal handler's hold on its connection. A connection disposed of while a handler ran must
// not end on webrtcbin's own thread (its pipeline would stop itself from inside): the last
// reference goes to the engine thread.
class HeldPc {
  public:
    explicit HeldPc(std::shared_ptr<PeerConnection> pc) : _pc(std::move(pc)) {}
    ~HeldPc() {
        if (_pc && _pc.use_count() == 1) {
            MediaEngineHost& host = _pc->host();
            host.runOnEngineThread([last = std::move(_pc)] {});
        }
    }
    HeldPc(const HeldPc&) = delete;
    HeldPc& operator=(const HeldPc&) = delete;
    explicit operator bool() const { return static_cast<bool>(_pc); }
    PeerConnection* operator->() const { return _pc.get(); }

  private:
    std::shared_ptr<PeerConnection> _pc;
};

HeldPc lockPc(gpointer data) {
    return HeldPc(static_cast<WeakPc*>(data)->lock());
}

constexpr int kOpusPayload = 111;
constexpr int kVp8Payload = 96;

GstCaps* rtpCapsFor(const QString& kind) {
    if (kind == QLatin1String("audio")) {
        return gst_caps_from_string(
            "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000");
    }
    return gst_caps_from_string(
        "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
}

QString kindOf(GstWebRTCRTPTransceiver* gst) {
    GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
    g_object_get(gst, "kind", &kind, nullptr);
    if (kind == GST_WEBRTC_KIND_AUDIO) return QStringLiteral("audio");
    if (kind == GST_WEBRTC_KIND_VIDEO) return QStringLiteral("video");
    // Not yet known (a pad without caps): read the codec preferences.
    GstCaps* caps = nullptr;
    g_object_get(gst, "codec-preferences", &caps, nullptr);
    QString out = QStringLiteral("audio");
    if (caps && gst_caps_get_size(caps) > 0) {
        const char* media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
        if (media && g_str_equal(media, "video")) out = QStringLiteral("video");
    }
    if (caps) gst_caps_unref(caps);
    return out;
}

const char* directionText(GstWebRTCRTPTransceiverDirection d) {
    switch (d) {
        case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV:
            return "sendrecv";
        case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY:
            return "sendonly";
        case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY:
            return "recvonly";
        case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE:
            return "inactive";
        default:
            return "inactive";
    }
}

std::optional<GstWebRTCRTPTransceiverDirection> directionFrom(const QString& text) {
    if (text == QLatin1String("sendrecv")) return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    if (text == QLatin1String("sendonly")) return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
    if (text == QLatin1String("recvonly")) return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
    if (text == QLatin1String("inactive")) return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
    return std::nullopt;
}

QString enumNick(GType type, int value) {
    GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
    GEnumValue* ev = g_enum_get_value(klass, value);
    QString out = ev ? QString::fromUtf8(ev->value_nick) : QStringLiteral("closed");
    g_type_class_unref(klass);
    return out;
}

// Waits for a webrtcbin promise; throws with webrtcbin's own error text.
GstStructure* awaitPromise(GstPromise* promise, const QString& what) {
    const GstPromiseResult result = gst_promise_wait(promise);
    if (result != GST_PROMISE_RESULT_REPLIED) {
        gst_promise_unref(promise);
        failEngine(what + QStringLiteral(" did not complete"));
    }
    const GstStructure* reply = gst_promise_get_reply(promise);
    GstStructure* copy = reply ? gst_structure_copy(reply) : nullptr;
    gst_promise_unref(promise);
    if (copy && gst_structure_has_field(copy, "error")) {
        GError* error = nullptr;
        gst_structure_get(copy, "error", G_TYPE_ERROR, &error, nullptr);
        const QString text = QString::fromUtf8(error ? error->message : "failed");
        g_clear_error(&error);
        gst_structure_free(copy);
        failEngine(what + QStringLiteral(": ") + text);
    }
    return copy;
}

QVariantMap descriptionMap(GstWebRTCSessionDescription* description) {
    gchar* text = gst_sdp_message_as_text(description->sdp);
    QVariantMap out{
        {QStringLiteral("sdp"), QString::fromUtf8(text)},
        {QStringLiteral("type"), QString::fromUtf8(gst_webrtc_sdp_type_to_string(description->type))}};
    g_free(text);
    return out;
}

GstElement* makeElement(const char* factory) {
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e)
        failEngine(
            QStringLiteral("the GStreamer element \"%1\" is missing").arg(QString::fromLatin1(factory)));
    return e;
}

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

// Hands each decoded block of a remote audio track to the senders that forward it.
GstPadProbeReturn tapDecodedAudio(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* tap = static_cast<DecodedAudioTap*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || !tap->hasConsumers()) return GST_PAD_PROBE_OK;
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        tap->push(buffer, caps);
        gst_caps_unref(caps);
    }
    return GST_PAD_PROBE_OK;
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

GstPadProbeReturn countFrame(GstPad*, GstPadProbeInfo*, gpointer data) {
    ++static_cast<RemoteTrack*>(data)->framesDecoded;
    return GST_PAD_PROBE_OK;
}

// The first rms value of a "level" message, as a linear level between 0 and 1.
double linearLevel(const GstStructure* s) {
    const GValue* rms = gst_structure_get_value(s, "rms");
    double best = -200.0;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // level posts its values as a GValueArray
        if (!rms || !G_VALUE_HOLDS(rms, g_value_array_get_type())) return 0.0;
    GValueArray* array = static_cast<GValueArray*>(g_value_get_boxed(rms));
    for (guint i = 0; array && i < array->n_values; ++i)
        best = std::max(best, g_value_get_double(&array->values[i]));
    G_GNUC_END_IGNORE_DEPRECATIONS
    return std::clamp(std::pow(10.0, best / 20.0), 0.0, 1.0);
}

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
void markSelectedPairs(QVariantList& stats) {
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

}  // namespace

// The signal handlers of webrtcbin; they run on its threads and hand everything that touches the
// engine's objects to the engine thread.
struct PeerConnectionSignals {
    static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
        if (auto pc = lockPc(data)) pc->onIceCandidate(mline, candidate);
    }
    static void onDataChannel(GstElement*, GObject* channel, gpointer data) {
        if (auto pc = lockPc(data)) pc->onDataChannel(channel);
    }
    static void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
        if (auto pc = lockPc(data)) pc->onIncomingPad(pad);
    }
    static void onNegotiationNeeded(GstElement*, gpointer data) {
        if (auto pc = lockPc(data))
            pc->post({{QStringLiteral("event"), QStringLiteral("onRenegotiationNeeded")}});
    }
    static void onNotify(GObject*, GParamSpec* spec, gpointer data) {
        if (auto pc = lockPc(data)) pc->postState(g_param_spec_get_name(spec));
    }
    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        auto pc = lockPc(data);
        if (!pc) return GST_BUS_DROP;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
            const GstStructure* s = gst_message_get_structure(message);
            if (s && gst_structure_has_name(s, "level")) {
                gchar* name = gst_object_get_name(GST_MESSAGE_SRC(message));
                const QString trackId = QString::fromUtf8(name).mid(QStringLiteral("level-").size());
                g_free(name);
                pc->onLevel(s, trackId);
            }
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ||
                   GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
            GError* error = nullptr;
            gchar* debug = nullptr;
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                gst_message_parse_error(message, &error, &debug);
            } else {
                gst_message_parse_warning(message, &error, &debug);
            }
            logs::media.warning() << "peer connection" << pc->id()
                                  << "pipeline:" << (error ? error->message : "unknown");
            g_clear_error(&error);
            g_free(debug);
        }
        return GST_BUS_DROP;
    }
};

QVariantMap RemoteTrack::toMap() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("label"), kind()},
            {QStringLiteral("kind"), kind()},
            {QStringLiteral("enabled"), enabled.load()},
            {QStringLiteral("settings"), QVariantMap{}}};
}

PeerConnection::PeerConnection(MediaEngineHost& host, PeerConnectionConfig config)
    : _host(host),
      _id(newEngineId()),
      _config(std::move(config)),
      _gate([&host](const QString& channel, QVariantMap event) {
          host.postEvent(channel, std::move(event));
      }) {}

std::shared_ptr<PeerConnection> PeerConnection::create(MediaEngineHost& host, PeerConnectionConfig config) {
    std::shared_ptr<PeerConnection> pc(new PeerConnection(host, std::move(config)));
    pc->build();
    return pc;
}

void PeerConnection::build() {
    _webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!_webrtc) failEngine(QStringLiteral("webrtcbin is missing"));
    _pipeline = gst_pipeline_new(nullptr);
    gst_bin_add(GST_BIN(_pipeline), _webrtc);
    g_object_set(_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    if (!_config.stunServer.isEmpty())
        g_object_set(_webrtc, "stun-server", _config.stunServer.toUtf8().constData(), nullptr);
    for (const QString& turn : _config.turnServers) {
        gboolean added = FALSE;
        g_signal_emit_by_name(_webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
        if (!added) logs::media.warning() << "a relay server address was refused";
    }
    if (_config.relayOnly)
        g_object_set(_webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
    if (_config.loopbackOnly) {
        // With a local address given, libnice gathers on that address alone.
        GObject* ice = nullptr;
        g_object_get(_webrtc, "ice-agent", &ice, nullptr);
        NiceAgent* agent = nullptr;
        if (ice && g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
            g_object_get(ice, "agent", &agent, nullptr);
        if (!agent) {
            if (ice) g_object_unref(ice);
            failEngine(QStringLiteral("the ICE agent cannot be restricted to loopback"));
        }
        NiceAddress address;
        nice_address_init(&address);
        nice_address_set_from_string(&address, "127.0.0.1");
        nice_agent_add_local_address(agent, &address);
        g_object_unref(agent);
        g_object_unref(ice);
    }

    auto connect = [this](gpointer instance, const char* signal, GCallback callback) {
        g_signal_connect_data(instance, signal, callback, new WeakPc(weak_from_this()), deleteWeakConnection,
                              GConnectFlags(0));
    };
    connect(_webrtc, "on-ice-candidate", G_CALLBACK(PeerConnectionSignals::onIceCandidate));
    connect(_webrtc, "on-data-channel", G_CALLBACK(PeerConnectionSignals::onDataChannel));
    connect(_webrtc, "pad-added", G_CALLBACK(PeerConnectionSignals::onPadAdded));
    connect(_webrtc, "on-negotiation-needed", G_CALLBACK(PeerConnectionSignals::onNegotiationNeeded));
    for (const char* state : {"notify::signaling-state", "notify::connection-state",
                              "notify::ice-gathering-state", "notify::ice-connection-state"}) {
        connect(_webrtc, state, G_CALLBACK(PeerConnectionSignals::onNotify));
    }
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(_pipeline));
    gst_bus_set_sync_handler(bus, PeerConnectionSignals::onBusMessage, new WeakPc(weak_from_this()),
                             [](gpointer data) { delete static_cast<WeakPc*>(data); });
    gst_object_unref(bus);
    if (gst_element_set_state(_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        failEngine(QStringLiteral("the peer connection's pipeline does not start"));
    }
}

PeerConnection::~PeerConnection() {
    if (_pipeline) {
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(_pipeline));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
    }
    for (auto& t : _transceivers) {
        if (t->sinkPad) gst_object_unref(t->sinkPad);
        if (t->gst) gst_object_unref(t->gst);
        if (t->remote && t->remote->volume) {
            g_weak_ref_clear(static_cast<GWeakRef*>(t->remote->volume));
            delete static_cast<GWeakRef*>(t->remote->volume);
        }
    }
    if (_pipeline) gst_object_unref(_pipeline);
}

void PeerConnection::post(QVariantMap event) {
    _gate.post(eventChannel(), std::move(event));
}

void PeerConnection::postState(const char* property) {
    // Read on the engine thread, where the events of this connection are put in order.
    const QString name = QString::fromLatin1(property);
    _host.runOnEngineThread([weak = weak_from_this(), name] {
        auto pc = weak.lock();
        if (!pc || !pc->_webrtc) return;
        const QByteArray prop = name.toLatin1();
        int value = 0;
        g_object_get(pc->_webrtc, prop.constData(), &value, nullptr);
        QString event;
        GType type = G_TYPE_INVALID;
        if (name == QLatin1String("signaling-state")) {
            event = QStringLiteral("signalingState");
            type = GST_TYPE_WEBRTC_SIGNALING_STATE;
        } else if (name == QLatin1String("connection-state")) {
            event = QStringLiteral("peerConnectionState");
            type = GST_TYPE_WEBRTC_PEER_CONNECTION_STATE;
        } else if (name == QLatin1String("ice-gathering-state")) {
            event = QStringLiteral("iceGatheringState");
            type = GST_TYPE_WEBRTC_ICE_GATHERING_STATE;
        } else {
            event = QStringLiteral("iceConnectionState");
            type = GST_TYPE_WEBRTC_ICE_CONNECTION_STATE;
        }
        const QString state = enumNick(type, value);
        {
            std::lock_guard lock(pc->_mutex);
            if (pc->_closed) return;
            QString& last = pc->_lastStates[event];
            if (last == state) return;
            last = state;
        }
        pc->post({{QStringLiteral("event"), event}, {QStringLiteral("state"), state}});
    });
}

void PeerConnection::onIceCandidate(unsigned mline, const char* candidate) {
    const QString text = QString::fromUtf8(candidate ? candidate : "");
    _host.runOnEngineThread([weak = weak_from_this(), mline, text] {
        auto pc = weak.lock();
        if (!pc || text.isEmpty()) return;
        QVariant mid;
        GstWebRTCSessionDescription* local = nullptr;
        g_object_get(pc->_webrtc, "local-description", &local, nullptr);
        if (local) {
            if (mline < gst_sdp_message_medias_len(local->sdp)) {
                const char* m =
                    gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(local->sdp, mline), "mid");
                if (m) mid = QString::fromUtf8(m);
            }
            gst_webrtc_session_description_free(local);
        }
        pc->post(
            {{QStringLiteral("event"), QStringLiteral("onCandidate")},
             {QStringLiteral("candidate"), QVariantMap{{QStringLiteral("candidate"), text},
                                                       {QStringLiteral("sdpMid"), mid},
                                                       {QStringLiteral("sdpMLineIndex"), qint64(mline)}}}});
    });
}

void PeerConnection::onDataChannel(void* channel) {
    // The remote side opened it: its events pass at once, after the announcement below.
    auto dc = DataChannel::attach(_host, _id, static_cast<GstWebRTCDataChannel*>(channel), false);
    _host.objects().addDataChannel(dc);
    post({{QStringLiteral("event"), QStringLiteral("didOpenDataChannel")},
          {QStringLiteral("id"), dc->streamId()},
          {QStringLiteral("label"), dc->label()},
          {QStringLiteral("dataChannelId"), dc->id()}});
    dc->announce();
}

void PeerConnection::onLevel(const void* structure, const QString& trackId) {
    if (auto track = remoteTrack(trackId))
        track->audioLevel = linearLevel(static_cast<const GstStructure*>(structure));
}

std::shared_ptr<Transceiver> PeerConnection::adopt(GstWebRTCRTPTransceiver* gst) {
    std::lock_guard lock(_mutex);
    for (const auto& t : _transceivers) {
        if (t->gst == gst) return t;
    }
    auto t = std::make_shared<Transceiver>();
    t->id = newEngineId();
    t->senderId = newEngineId();
    t->receiverId = newEngineId();
    t->video = kindOf(gst) == QLatin1String("video");
    t->gst = static_cast<GstWebRTCRTPTransceiver*>(gst_object_ref(gst));
    t->remote = std::make_shared<RemoteTrack>();
    t->remote->id = newEngineId();
    t->remote->video = t->video.load();
    t->remote->decodedAudio = std::make_shared<DecodedAudioTap>();
    _transceivers.push_back(t);
    return t;
}

void PeerConnection::syncTransceivers() {
    GArray* list = nullptr;
    g_signal_emit_by_name(_webrtc, "get-transceivers", &list);
    if (!list) return;
    for (guint i = 0; i < list->len; ++i) adopt(g_array_index(list, GstWebRTCRTPTransceiver*, i));
    g_array_unref(list);
}

void PeerConnection::ensureReceiveTransceivers(const QVariantMap& constraints) {
    const QVariantMap mandatory = constraints.value(QStringLiteral("mandatory")).toMap();
    syncTransceivers();
    for (const QString& kind : {QStringLiteral("audio"), QStringLiteral("video")}) {
        const QString key = kind == QLatin1String("audio") ? QStringLiteral("OfferToReceiveAudio")
                                                           : QStringLiteral("OfferToReceiveVideo");
        if (!mandatory.value(key).toBool()) continue;
        bool present = false;
        {
            std::lock_guard lock(_mutex);
            for (const auto& t : _transceivers) present = present || (t->kind() == kind && !t->stopped);
        }
        // Offered as send-and-receive with nothing to send yet: webrtcbin cannot change a
        // negotiated direction, so a track added later (the camera of a call) must find the
        // section already able to send.
        if (!present) addTransceiver(kind, QStringLiteral("sendrecv"));
    }
}

void PeerConnection::addStreamIds(void* sdpMessage) {
    auto* sdp = static_cast<GstSDPMessage*>(sdpMessage);
    std::vector<std::shared_ptr<Transceiver>> sending;
    {
        std::lock_guard lock(_mutex);
        for (const auto& t : _transceivers) {
            if (t->track && !t->streamIds.isEmpty()) sending.push_back(t);
        }
    }
    std::vector<bool> used(sending.size(), false);
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        GstSDPMedia* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, i));
        if (gst_sdp_media_get_attribute_val(media, "msid")) continue;
        const bool sends = gst_sdp_media_get_attribute_val(media, "sendrecv") ||
                           gst_sdp_media_get_attribute_val(media, "sendonly");
        if (!sends) continue;
        const QString kind = QString::fromUtf8(gst_sdp_media_get_media(media));
        const char* mediaMid = gst_sdp_media_get_attribute_val(media, "mid");
        int pick = -1;
        for (size_t k = 0; k < sending.size() && pick < 0; ++k) {
            if (!used[k] && mediaMid && mid(*sending[k]) == QString::fromUtf8(mediaMid)) pick = int(k);
        }
        for (size_t k = 0; k < sending.size() && pick < 0; ++k) {
            if (!used[k] && sending[k]->kind() == kind && mid(*sending[k]).isEmpty()) pick = int(k);
        }
        if (pick < 0) continue;
        used[size_t(pick)] = true;
        const Transceiver& t = *sending[size_t(pick)];
        for (const QString& streamId : t.streamIds) {
            gst_sdp_media_add_attribute(media, "msid",
                                        (streamId + QLatin1Char(' ') + t.track->id()).toUtf8().constData());
        }
    }
}

QVariantMap PeerConnection::createOffer(const QVariantMap& constraints) {
    ensureReceiveTransceivers(constraints);
    awaitSendersCaps();
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(_webrtc, "create-offer", nullptr, promise);
    GstStructure* reply = awaitPromise(promise, QStringLiteral("createOffer"));
    GstWebRTCSessionDescription* offer = nullptr;
    if (reply) gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    if (reply) gst_structure_free(reply);
    if (!offer) failEngine(QStringLiteral("createOffer: no offer"));
    addStreamIds(offer->sdp);
    QVariantMap out = descriptionMap(offer);
    gst_webrtc_session_description_free(offer);
    return out;
}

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
        missing = missing > free ? missing - free : 0;
    }
    for (std::size_t i = 0; i < missing; ++i)
        addTransceiver(QStringLiteral("video"), QStringLiteral("sendrecv"));
}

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
    fixRemoteSectionCodecs();
    addStreamIds(answer->sdp);
    QVariantMap out = descriptionMap(answer);
    gst_webrtc_session_description_free(answer);
    return out;
}

namespace {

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
        failBadArguments(what, QStringLiteral("unknown description type \"%1\"").arg(type));
    }
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new(&message);
    const QByteArray bytes = sdp.toUtf8();
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(bytes.constData()), bytes.size(),
                                     message) != GST_SDP_OK ||
        gst_sdp_message_medias_len(message) == 0) {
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

OpusFormat opusFormatOf(const GstSDPMessage* sdp) {
    OpusFormat out;
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(sdp, i);
        if (g_strcmp0(gst_sdp_media_get_media(media), "audio") != 0) continue;
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
            if (g_strcmp0(attr->key, "fmtp") != 0 || !attr->value) continue;
            const QString value = QString::fromUtf8(attr->value);
            if (!value.startsWith(QString::number(kOpusPayload) + QLatin1Char(' '))) continue;
            for (const QString& part : value.section(QLatin1Char(' '), 1).split(QLatin1Char(';'))) {
                const QString key = part.section(QLatin1Char('='), 0, 0).trimmed();
                const QString val = part.section(QLatin1Char('='), 1).trimmed();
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
        const int payload = kind == QLatin1String("audio")   ? kOpusPayload
                            : kind == QLatin1String("video") ? kVp8Payload
                                                             : -1;
        bool offered = false;
        for (guint f = 0; payload >= 0 && f < gst_sdp_media_formats_len(media); ++f)
            offered =
                offered || QByteArray(gst_sdp_media_get_format(media, f)) == QByteArray::number(payload);
        kinds.push_back(offered ? kind : QString());
    }
    return kinds;
}

}  // namespace

void PeerConnection::setLocalDescription(const QString& type, const QString& sdp) {
    GstWebRTCSessionDescription* description =
        parseDescription(QStringLiteral("setLocalDescription"), type, sdp);
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(_webrtc, "set-local-description", description, promise);
    gst_webrtc_session_description_free(description);
    if (GstStructure* reply = awaitPromise(promise, QStringLiteral("setLocalDescription")))
        gst_structure_free(reply);
    syncTransceivers();
    if (type == QLatin1String("answer")) releaseHeldSenders();
}

void PeerConnection::releaseHeldSenders() {
    std::vector<GstPad*> video;
    {
        std::lock_guard lock(_mutex);
        for (const auto& t : _transceivers) {
            if (t->sendElements.empty() || !t->sendHeld->exchange(false) || !t->video) continue;
            video.push_back(gst_element_get_static_pad(t->sendElements.back(), "src"));
        }
    }
    // The frames dropped while held included the first key frame: the encoder makes another.
    for (GstPad* out : video) {
        gst_pad_send_event(out, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM,
                                                     gst_structure_new("GstForceKeyUnit", "all-headers",
                                                                       G_TYPE_BOOLEAN, TRUE, nullptr)));
        gst_object_unref(out);
    }
}

void PeerConnection::setRemoteDescription(const QString& type, const QString& sdp) {
    GstWebRTCSessionDescription* description =
        parseDescription(QStringLiteral("setRemoteDescription"), type, sdp);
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
        if (t->kind() != QLatin1String("audio") || !t->encoder) continue;
        if (opus.maxAverageBitrate > 0) {
            g_object_set(t->encoder, "bitrate", std::clamp(opus.maxAverageBitrate, 4000, 650000), nullptr);
        }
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
        if (caps) {
            gst_caps_unref(caps);
            continue;
        }
        if (mline < sections.size() && !sections[mline].isEmpty()) {
            GstCaps* own = rtpCapsFor(sections[mline]);
            g_object_set(t->gst, "codec-preferences", own, nullptr);
            gst_caps_unref(own);
        }
    }
}

QVariant PeerConnection::localDescription() const {
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(_webrtc, "local-description", &local, nullptr);
    if (!local) return {};
    QVariantMap out = descriptionMap(local);
    gst_webrtc_session_description_free(local);
    return out;
}

void PeerConnection::addCandidate(const QString& candidate, const QVariant& sdpMid,
                                  const QVariant& sdpMLineIndex) {
    if (candidate.isEmpty()) return;  // the end of the remote candidates
    int mline = -1;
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
    if (mline < 0)
        failBadArguments(QStringLiteral("addCandidate"),
                         QStringLiteral("the candidate names no media section"));
    g_signal_emit_by_name(_webrtc, "add-ice-candidate", guint(mline), candidate.toUtf8().constData());
}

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
    // Forwarded audio always gets a section of its own, offered from this side: on a section
    // the remote side made, it would start with this side's answer and reach the remote side
    // before the answer does, where it could not be placed.
    const bool forwarded = dynamic_cast<ForwardedAudioTrack*>(track.get()) != nullptr;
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
    // audio has them with the next decoded block (some 20 ms): the offer that follows waits for them.
    GstPad* pad = nullptr;
    {
        std::lock_guard lock(_mutex);
        if (t.sinkPad) pad = GST_PAD(gst_object_ref(t.sinkPad));
    }
    if (!pad) return;
    if (!awaitCaps({pad}))
        logs::media.warning() << "forwarded audio sends nothing yet on" << _id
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
    if (audio) {
        chain.push_back(makeElement("audioconvert"));
        chain.push_back(makeElement("audioresample"));
        encoder = makeElement("opusenc");
        chain.push_back(encoder);
    } else {
        chain.push_back(makeElement("videoconvert"));
        encoder = makeElement("vp8enc");
        g_object_set(encoder, "deadline", gint64(1), "keyframe-max-dist", 60, nullptr);
        chain.push_back(encoder);
    }
    const SenderInfo info{_id, t.senderId, track->id(), track->kind(), _config.frameEncryptionRequired};
    if (_host.hooks().senderTransform) {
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
    if (const qint64 maxBitrate = encoding.value(QStringLiteral("maxBitrate")).toLongLong(); maxBitrate > 0) {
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
        for (GstElement* e : chain) {
            gst_element_set_state(e, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(_pipeline), e);
        }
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
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        gst_element_set_state(*it, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(_pipeline), *it);
    }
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

bool PeerConnection::setRemoteTrackEnabled(const QString& trackId, bool enabled) {
    auto track = remoteTrack(trackId);
    if (!track) return false;
    track->enabled = enabled;
    if (track->volume) {
        if (GObject* volume = static_cast<GObject*>(g_weak_ref_get(static_cast<GWeakRef*>(track->volume)))) {
            g_object_set(volume, "mute", !enabled, nullptr);
            g_object_unref(volume);
        }
    }
    return true;
}

std::vector<std::shared_ptr<Transceiver>> PeerConnection::transceivers() {
    syncTransceivers();
    std::lock_guard lock(_mutex);
    return _transceivers;
}

std::shared_ptr<Transceiver> PeerConnection::transceiverBySender(const QString& senderId) {
    std::lock_guard lock(_mutex);
    for (const auto& t : _transceivers) {
        if (t->senderId == senderId) return t;
    }
    return nullptr;
}

std::shared_ptr<Transceiver> PeerConnection::transceiverById(const QString& transceiverId) {
    std::lock_guard lock(_mutex);
    for (const auto& t : _transceivers) {
        if (t->id == transceiverId) return t;
    }
    return nullptr;
}

std::shared_ptr<RemoteTrack> PeerConnection::remoteTrack(const QString& trackId) {
    std::lock_guard lock(_mutex);
    for (const auto& t : _transceivers) {
        if (t->remote->id == trackId) return t->remote;
    }
    return nullptr;
}

QString PeerConnection::direction(const Transceiver& t) const {
    if (t.stopped) return QStringLiteral("stopped");
    GstWebRTCRTPTransceiverDirection dir = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
    g_object_get(t.gst, "direction", &dir, nullptr);
    return QString::fromLatin1(directionText(dir));
}

std::shared_ptr<Transceiver> PeerConnection::transceiverNamingSsrc(unsigned ssrc) {
    if (ssrc == 0) return nullptr;
    GstWebRTCSessionDescription* remote = nullptr;
    g_object_get(_webrtc, "remote-description", &remote, nullptr);
    if (!remote) return nullptr;
    const QByteArray prefix = QByteArray::number(ssrc) + ' ';
    QString named;
    for (guint i = 0; named.isEmpty() && i < gst_sdp_message_medias_len(remote->sdp); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(remote->sdp, i);
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
            if (g_strcmp0(attr->key, "ssrc") != 0 || !attr->value ||
                !QByteArray(attr->value).startsWith(prefix))
                continue;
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

QString PeerConnection::mid(const Transceiver& t) const {
    gchar* mid = nullptr;
    g_object_get(t.gst, "mid", &mid, nullptr);
    const QString out = QString::fromUtf8(mid ? mid : "");
    g_free(mid);
    return out;
}

namespace {

QVariantMap rtpParameters(const QString& kind, const QVariantList& encodings) {
    QVariantList outEncodings;
    for (const QVariant& e : encodings) {
        QVariantMap encoding = e.toMap();
        if (!encoding.contains(QStringLiteral("active"))) encoding.insert(QStringLiteral("active"), true);
        if (!encoding.contains(QStringLiteral("priority")))
            encoding.insert(QStringLiteral("priority"), QStringLiteral("low"));
        outEncodings.append(encoding);
    }
    const bool audio = kind == QLatin1String("audio");
    const QVariantMap codec{{QStringLiteral("payloadType"), audio ? kOpusPayload : kVp8Payload},
                            {QStringLiteral("name"), audio ? QStringLiteral("opus") : QStringLiteral("VP8")},
                            {QStringLiteral("kind"), kind},
                            {QStringLiteral("clockRate"), audio ? 48000 : 90000},
                            {QStringLiteral("numChannels"), audio ? 2 : 1},
                            {QStringLiteral("parameters"), QVariantMap{}}};
    return {{QStringLiteral("transactionId"), QString()},
            {QStringLiteral("rtcp"),
             QVariantMap{{QStringLiteral("cname"), QString()}, {QStringLiteral("reducedSize"), false}}},
            {QStringLiteral("headerExtensions"), QVariantList{}},
            {QStringLiteral("encodings"), outEncodings},
            {QStringLiteral("codecs"), QVariantList{codec}},
            {QStringLiteral("degradationPreference"), QStringLiteral("balanced")}};
}

}  // namespace

QVariantMap PeerConnection::senderMap(const Transceiver& t) const {
    std::lock_guard lock(_mutex);
    return {{QStringLiteral("senderId"), t.senderId},
            {QStringLiteral("track"), t.track ? t.track->toMap() : QVariantMap{}},
            {QStringLiteral("rtpParameters"), rtpParameters(t.kind(), t.encodings)},
            {QStringLiteral("ownsTrack"), false}};
}

QVariantMap PeerConnection::receiverMap(const Transceiver& t) const {
    return {{QStringLiteral("receiverId"), t.receiverId},
            {QStringLiteral("track"), t.remote->toMap()},
            {QStringLiteral("rtpParameters"), rtpParameters(t.kind(), {QVariantMap{}})}};
}

QVariantMap PeerConnection::transceiverMap(const Transceiver& t) const {
    return {{QStringLiteral("transceiverId"), t.id},
            {QStringLiteral("direction"), direction(t)},
            {QStringLiteral("mid"), mid(t)},
            {QStringLiteral("sender"), senderMap(t)},
            {QStringLiteral("receiver"), receiverMap(t)}};
}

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

QVariantMap PeerConnection::streamMap(const QString& streamId) const {
    QVariantList audio;
    QVariantList video;
    {
        std::lock_guard lock(_mutex);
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

void PeerConnection::onIncomingPad(GstPad* pad) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GstWebRTCRTPTransceiver* gst = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "transceiver")) {
        g_object_get(pad, "transceiver", &gst, nullptr);
    }
    if (!gst) return;
    auto t = adopt(gst);
    gst_object_unref(gst);

    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    const QString media = QString::fromUtf8(s ? gst_structure_get_string(s, "media") : "");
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
    if (track->receiving.exchange(true)) {
        // A second stream on a section that plays one already (media sent before its
        // description reached this side, placed by payload type alone): it is dropped.
        logs::media.warning() << "peer connection" << _id << "drops a second stream on one section";
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(_pipeline), sink);
        gst_element_sync_state_with_parent(sink);
        GstPad* in = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, in);
        gst_object_unref(in);
        return;
    }
    track->video = media == QLatin1String("video");
    const ReceiverInfo info{_id, t->receiverId, track->id, track->kind(), _config.frameEncryptionRequired};

    std::vector<GstElement*> chain{gst_element_factory_make("queue", nullptr)};
    GstElement* last = nullptr;
    GstElement* audioDecoder = nullptr;
    try {
        if (encoding == QLatin1String("OPUS")) {
            chain.push_back(makeElement("rtpopusdepay"));
            if (_host.hooks().receiverTransform) {
                if (GstElement* transform = _host.hooks().receiverTransform(info)) chain.push_back(transform);
            }
            audioDecoder = makeElement("opusdec");
            chain.push_back(audioDecoder);
            chain.push_back(makeElement("audioconvert"));
            GstElement* level =
                gst_element_factory_make("level", ("level-" + track->id).toUtf8().constData());
            if (!level) failEngine(QStringLiteral("the level element is missing"));
            g_object_set(level, "interval", guint64(100 * GST_MSECOND), "post-messages", TRUE, nullptr);
            chain.push_back(level);
            GstElement* volume = makeElement("volume");
            g_object_set(volume, "mute", !track->enabled.load(), "volume", track->playbackVolume.load(),
                         nullptr);
            auto* ref = new GWeakRef;
            g_weak_ref_init(ref, volume);
            track->volume = ref;
            chain.push_back(volume);
            GstElement* sink = makeElement(_config.fakeAudioSink ? "fakesink" : "autoaudiosink");
            if (_config.fakeAudioSink) g_object_set(sink, "sync", FALSE, nullptr);
            chain.push_back(sink);
        } else if (encoding == QLatin1String("VP8")) {
            chain.push_back(makeElement("rtpvp8depay"));
            if (_host.hooks().receiverTransform) {
                if (GstElement* transform = _host.hooks().receiverTransform(info)) chain.push_back(transform);
            }
            last = makeElement("vp8dec");
            chain.push_back(last);
            chain.push_back(makeElement("videoconvert"));
            chain.push_back(makeElement("tee"));
            chain.push_back(makeElement("queue"));
            GstElement* sink = _host.hooks().remoteVideoSink ? _host.hooks().remoteVideoSink(info) : nullptr;
            if (!sink) {
                sink = makeElement("fakesink");
                g_object_set(sink, "sync", FALSE, nullptr);
            }
            chain.push_back(sink);
        } else {
            GstElement* sink = makeElement("fakesink");
            chain.push_back(sink);
        }
    } catch (const EngineFailure& failure) {
        logs::media.warning() << "incoming media cannot be decoded:" << failure.what();
        for (GstElement* e : chain) {
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        return;
    }
    for (GstElement* e : chain) gst_bin_add(GST_BIN(_pipeline), e);
    for (size_t i = 0; i + 1 < chain.size(); ++i) gst_element_link(chain[i], chain[i + 1]);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) gst_element_sync_state_with_parent(*it);
    GstPad* in = gst_element_get_static_pad(chain.front(), "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, recordSsrc, track.get(), nullptr);
    if (last) {
        GstPad* decoded = gst_element_get_static_pad(last, "src");
        gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_BUFFER, countFrame, track.get(), nullptr);
        gst_object_unref(decoded);
    }
    if (audioDecoder) {
        // Before the playback volume: forwarded audio does not follow this user's deafen or the
        // member's volume here.
        GstPad* decoded = gst_element_get_static_pad(audioDecoder, "src");
        gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_BUFFER, tapDecodedAudio, track->decodedAudio.get(),
                          nullptr);
        gst_object_unref(decoded);
    }

    // The events, in order, from the engine thread.
    _host.runOnEngineThread([weak = weak_from_this(), t] {
        auto pc = weak.lock();
        if (!pc) return;
        QString senderTrackId;
        QStringList streamIds = pc->remoteStreamIdsOf(pc->mid(*t), &senderTrackId);
        if (streamIds.isEmpty()) streamIds.append(QStringLiteral("default-") + pc->_id);
        QStringList added;
        {
            std::lock_guard lock(pc->_mutex);
            for (const QString& streamId : streamIds) {
                if (!pc->_remoteStreams.contains(streamId)) added.append(streamId);
                QStringList& tracks = pc->_remoteStreams[streamId];
                if (!tracks.contains(t->remote->id)) tracks.append(t->remote->id);
            }
        }
        for (const QString& streamId : streamIds) {
            if (added.contains(streamId)) {
                QVariantMap event = pc->streamMap(streamId);
                event.insert(QStringLiteral("event"), QStringLiteral("onAddStream"));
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
    markSelectedPairs(out);
    return out;
}

std::shared_ptr<DataChannel> PeerConnection::createDataChannel(const QString& label,
                                                               const QVariantMap& init) {
    GstStructure* options = gst_structure_new_empty("data-channel-options");
    gst_structure_set(options, "ordered", G_TYPE_BOOLEAN,
                      gboolean(init.value(QStringLiteral("ordered"), true).toBool()), nullptr);
    if (const int lifetime = init.value(QStringLiteral("maxPacketLifeTime")).toInt(); lifetime > 0) {
        gst_structure_set(options, "max-packet-lifetime", G_TYPE_INT, lifetime, nullptr);
    }
    if (const int retransmits = init.value(QStringLiteral("maxRetransmits")).toInt(); retransmits > 0) {
        gst_structure_set(options, "max-retransmits", G_TYPE_INT, retransmits, nullptr);
    }
    const QByteArray protocol = init.value(QStringLiteral("protocol")).toString().toUtf8();
    if (!protocol.isEmpty())
        gst_structure_set(options, "protocol", G_TYPE_STRING, protocol.constData(), nullptr);
    // A stream id is only chosen by the caller for a channel negotiated out of band.
    const bool negotiated = init.value(QStringLiteral("negotiated")).toBool();
    if (negotiated) {
        gst_structure_set(options, "negotiated", G_TYPE_BOOLEAN, TRUE, "id", G_TYPE_INT,
                          init.value(QStringLiteral("id")).toInt(), nullptr);
    }
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(_webrtc, "create-data-channel", label.toUtf8().constData(), options, &channel);
    gst_structure_free(options);
    if (!channel) failEngine(QStringLiteral("createDataChannel: webrtcbin refused the channel"));
    auto dc = DataChannel::attach(_host, _id, channel, false);
    g_object_unref(channel);
    return dc;
}

void PeerConnection::close() {
    {
        std::lock_guard lock(_mutex);
        if (_closed) return;
        _closed = true;
    }
    for (const auto& dc : _host.objects().takeDataChannelsOf(_id)) {
        dc->detach();
    }
    if (_pipeline) gst_element_set_state(_pipeline, GST_STATE_NULL);
    for (const char* event : {"iceConnectionState", "peerConnectionState", "signalingState"}) {
        _gate.post(eventChannel(), {{QStringLiteral("event"), QString::fromLatin1(event)},
                                    {QStringLiteral("state"), QStringLiteral("closed")}});
    }
}

QStringList PeerConnection::remoteStreamTrackIds(const QString& streamId) const {
    std::lock_guard lock(_mutex);
    return _remoteStreams.value(streamId);
}

}  // namespace tarvex::media
