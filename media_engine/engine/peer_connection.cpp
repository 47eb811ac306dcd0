#include "tarvex/media/engine/peer_connection.h"

#include "peer_connection_parts.h"
#include "tarvex/media/engine/data_channel.h"
#include "tarvex/media/engine/engine_call.h"
#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/media/engine/engine_values.h"
#include "tarvex/media/engine/forwarded_audio_track.h"
#include "tarvex/media/engine/local_track.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/log_area.h"

#include <QDebug>

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <nice/agent.h>

#include <utility>

namespace tarvex::media {

namespace peer_connection_parts {

GstCaps* rtpCapsFor(const QString& kind) {
    if (kind == QLatin1String("audio")) {
        return gst_caps_from_string(
            "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000");
    }
    return gst_caps_from_string(
        "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
}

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

GstElement* makeElement(const char* factory) {
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e)
        failEngine(
            QStringLiteral("the GStreamer element \"%1\" is missing").arg(QString::fromLatin1(factory)));
    return e;
}

}  // namespace peer_connection_parts

using peer_connection_parts::kOpusPayload;
using peer_connection_parts::kVp8Payload;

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

QString enumNick(GType type, int value) {
    GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
    GEnumValue* ev = g_enum_get_value(klass, value);
    QString out = ev ? QString::fromUtf8(ev->value_nick) : QStringLiteral("closed");
    g_type_class_unref(klass);
    return out;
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
    static void onDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
        if (auto pc = lockPc(data)) pc->adoptAddedElement(element);
    }
    static void onNegotiationNeeded(GstElement*, gpointer data) {
        if (auto pc = lockPc(data))
            pc->post({{QStringLiteral("event"), QStringLiteral("onRenegotiationNeeded")}});
    }
    static void onNotify(GObject*, GParamSpec* spec, gpointer data) {
        if (auto pc = lockPc(data)) pc->postState(g_param_spec_get_name(spec));
    }
    // A sync handler that drops a message owns it and releases it: a message holds its source,
    // so one left over would keep the pipeline, its webrtcbin and their threads past the call.
    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        readBusMessage(message, data);
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
    static void readBusMessage(GstMessage* message, gpointer data) {
        auto pc = lockPc(data);
        if (!pc) return;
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

namespace {

// Whether an interface that is up has an address other than loopback.
bool hasAddressBesidesLoopback() {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return true;  // unknown: leave the gathering to libnice
    bool found = false;
    for (const ifaddrs* i = all; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        found = i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6;
    }
    freeifaddrs(all);
    return found;
}

}  // namespace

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
    // libnice leaves loopback out of what it gathers: on a machine whose only interface is
    // loopback (two installations on one computer without a network) a connection had no
    // candidate at all and its media never came up. There it gathers on 127.0.0.1.
    const bool onlyLoopbackHere = !_config.loopbackOnly && !hasAddressBesidesLoopback();
    if (onlyLoopbackHere)
        logs::media.info() << "no network interface besides loopback: ICE gathers on 127.0.0.1";
    if (_config.loopbackOnly || onlyLoopbackHere) {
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
    connect(_webrtc, "deep-element-added", G_CALLBACK(PeerConnectionSignals::onDeepElementAdded));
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
    t->remote->decodedAudio = std::make_shared<MediaTap>();
    t->remote->encodedFrames = std::make_shared<MediaTap>();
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
