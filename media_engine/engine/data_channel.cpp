/*
 * Wraps a GStreamer WebRTC data channel: its signals become event maps for the host, and calls
 * send text or bytes, read its properties or close it. attach creates the object and then connects
 * the signals; each handler holds a weak pointer, so a late signal finds either a live object or
 * nothing. Events leave through post and its gate. Closing an open channel blocks for a bounded
 * time, so that the last messages get out before the stream is reset.
 */
#include "tarvex/media/engine/data_channel.h"

#include "tarvex/media/engine/engine_call.h"
#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/media/engine/peer_connection.h"

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

namespace tarvex::media {

namespace {

using WeakDc = std::weak_ptr<DataChannel>;

// GLib runs this when a handler's closure is freed, which disconnecting brings about, so each
// heap-allocated weak pointer is deleted with its handler.
void deleteWeakChannel(gpointer data, GClosure*) {
    delete static_cast<WeakDc*>(data);
}

QString stateText(GstWebRTCDataChannelState state) {
    switch (state) {
        case GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING:
            return QStringLiteral("connecting");
        case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN:
            return QStringLiteral("open");
        case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING:
            return QStringLiteral("closing");
        case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED:
            return QStringLiteral("closed");
        // A value outside the four known states is reported as closed, so requireOpen refuses to
        // send on it.
        default:
            return QStringLiteral("closed");
    }
}

}  // namespace

// C-style callbacks for the channel's signals. Each locks its weak pointer first: success keeps
// the DataChannel alive until the event is posted, and failure drops the event because the object
// is already going away.
struct DataChannelSignals {
    static void onState(GObject*, GParamSpec*, gpointer data) {
        if (auto dc = static_cast<WeakDc*>(data)->lock()) {
            // The state is read from the channel at this moment, as the notify signal itself
            // carries no value.
            dc->post({{QStringLiteral("event"), QStringLiteral("dataChannelStateChanged")},
                      {QStringLiteral("id"), dc->streamId()},
                      {QStringLiteral("state"), dc->state()}});
        }
    }
    static void onBuffered(GObject*, GParamSpec*, gpointer data) {
        if (auto dc = static_cast<WeakDc*>(data)->lock()) {
            dc->post({{QStringLiteral("event"), QStringLiteral("dataChannelBufferedAmountChange")},
                      {QStringLiteral("id"), dc->streamId()},
                      {QStringLiteral("bufferedAmount"), dc->bufferedAmount()}});
        }
    }
    static void onString(GstWebRTCDataChannel*, const gchar* text, gpointer data) {
        if (auto dc = static_cast<WeakDc*>(data)->lock()) {
            dc->post({{QStringLiteral("event"), QStringLiteral("dataChannelReceiveMessage")},
                      {QStringLiteral("id"), dc->streamId()},
                      {QStringLiteral("type"), QStringLiteral("text")},
                      {QStringLiteral("data"), QString::fromUtf8(text ? text : "")}});
        }
    }
    static void onData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
        if (auto dc = static_cast<WeakDc*>(data)->lock()) {
            gsize size = 0;
            // GLib may return null for empty data; size is then 0 and the event carries an empty
            // array. QByteArray copies the bytes, so the event does not depend on the GBytes.
            const auto* raw = static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
            dc->post({{QStringLiteral("event"), QStringLiteral("dataChannelReceiveMessage")},
                      {QStringLiteral("id"), dc->streamId()},
                      {QStringLiteral("type"), QStringLiteral("binary")},
                      {QStringLiteral("data"), QByteArray(raw ? raw : "", qsizetype(size))}});
        }
    }
};

// Takes its own reference on the channel, which the destructor gives back. The gate's callback
// keeps the host by reference, so the host must outlive this object.
DataChannel::DataChannel(MediaEngineHost& host, QString peerConnectionId, GstWebRTCDataChannel* channel,
                         bool announced)
    : _host(host),
      _id(newEngineId()),
      _peerConnectionId(std::move(peerConnectionId)),
      _channel(static_cast<GstWebRTCDataChannel*>(g_object_ref(channel))),
      _gate([&host](const QString& name, QVariantMap event) { host.postEvent(name, std::move(event)); },
            announced) {}

std::shared_ptr<DataChannel> DataChannel::attach(MediaEngineHost& host, QString peerConnectionId,
                                                 GstWebRTCDataChannel* channel, bool announced) {
    std::shared_ptr<DataChannel> dc(new DataChannel(host, std::move(peerConnectionId), channel, announced));
    // Cannot move into the constructor: weak_from_this gives an empty pointer until a shared_ptr
    // owns the object, and the handlers would then drop each event.
    dc->connectSignals();
    return dc;
}

DataChannel::~DataChannel() {
    // Disconnected before the reference is dropped, because the GStreamer channel may live on in
    // other hands and keep emitting.
    detach();
    g_object_unref(_channel);
}

void DataChannel::connectSignals() {
    auto connect = [this](const char* signal, GCallback callback) {
        // Each handler gets a weak pointer of its own, since each closure deletes the one it was
        // given.
        g_signal_connect_data(_channel, signal, callback, new WeakDc(weak_from_this()), deleteWeakChannel,
                              GConnectFlags(0));
    };
    connect("notify::ready-state", G_CALLBACK(DataChannelSignals::onState));
    connect("notify::buffered-amount", G_CALLBACK(DataChannelSignals::onBuffered));
    connect("on-message-string", G_CALLBACK(DataChannelSignals::onString));
    connect("on-message-data", G_CALLBACK(DataChannelSignals::onData));
    _connected = true;
}

void DataChannel::detach() {
    // Makes a repeated call harmless, such as the destructor's after an earlier detach.
    if (!_connected) return;
    _connected = false;
    // Handlers are matched by function alone, not by their data, so a GStreamer channel should
    // have one DataChannel attached at a time.
    g_signal_handlers_disconnect_matched(_channel, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(DataChannelSignals::onState), nullptr);
    g_signal_handlers_disconnect_matched(_channel, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(DataChannelSignals::onBuffered), nullptr);
    g_signal_handlers_disconnect_matched(_channel, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(DataChannelSignals::onString), nullptr);
    g_signal_handlers_disconnect_matched(_channel, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(DataChannelSignals::onData), nullptr);
}

void DataChannel::post(QVariantMap event) {
    _gate.post(eventChannel(), std::move(event));
}

QString DataChannel::label() const {
    gchar* label = nullptr;
    // For a string property g_object_get returns a new copy, which has to be freed here.
    g_object_get(_channel, "label", &label, nullptr);
    const QString out = QString::fromUtf8(label ? label : "");
    g_free(label);
    return out;
}

int DataChannel::streamId() const {
    // Preset to -1, the value GStreamer also uses for a channel that has no stream id yet.
    gint id = -1;
    g_object_get(_channel, "id", &id, nullptr);
    return id;
}

QString DataChannel::state() const {
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(_channel, "ready-state", &state, nullptr);
    return stateText(state);
}

qint64 DataChannel::bufferedAmount() const {
    guint64 amount = 0;
    g_object_get(_channel, "buffered-amount", &amount, nullptr);
    return qint64(amount);
}

void DataChannel::requireOpen() const {
    if (state() != QLatin1String("open")) failEngine(QStringLiteral("the data channel is not open"));
}

void DataChannel::sendText(const QString& text) {
    requireOpen();
    GError* error = nullptr;
    if (!gst_webrtc_data_channel_send_string_full(_channel, text.toUtf8().constData(), &error)) {
        // Copied before g_clear_error frees the text; the fallback covers a refusal that sets no
        // error.
        const QString message = QString::fromUtf8(error ? error->message : "the message was refused");
        g_clear_error(&error);
        failEngine(message);
    }
}

void DataChannel::sendBinary(const QByteArray& bytes) {
    requireOpen();
    // g_bytes_new copies the data, so the caller's array need not outlive the send.
    GBytes* data = g_bytes_new(bytes.constData(), gsize(bytes.size()));
    GError* error = nullptr;
    const gboolean sent = gst_webrtc_data_channel_send_data_full(_channel, data, &error);
    // Dropped before the result is checked, so success and failure both release it.
    g_bytes_unref(data);
    if (!sent) {
        const QString message = QString::fromUtf8(error ? error->message : "the message was refused");
        g_clear_error(&error);
        failEngine(message);
    }
}

// The pad of the connection's SCTP encoder that takes this channel's messages, or null.
GstPad* DataChannel::encoderPad() const {
    auto pc = _host.objects().peerConnection(_peerConnectionId);
    if (!pc || !pc->webrtcElement()) return nullptr;
    // The encoder names its input pads after the stream: stream 3 enters at "sink_3".
    const QByteArray name = QByteArrayLiteral("sink_") + QByteArray::number(streamId());
    GstPad* pad = nullptr;
    // Recursive, because the encoder sits in a bin nested inside webrtcbin.
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pc->webrtcElement()));
    GValue item = G_VALUE_INIT;
    while (!pad && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        // Recognised by its factory, since an element's own name can be chosen freely.
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory && g_str_equal(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "sctpenc"))
            pad = gst_element_get_static_pad(element, name.constData());
        // Releases the element held by the value before the iterator stores the next one in it.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    // The caller owns this reference and must drop it, as handedOver does.
    return pad;
}

// True once every message sent on the channel is wholly inside the SCTP association: nothing
// queued before the encoder, and the encoder not in the middle of taking one (it holds its pad's
// stream lock while it does).
bool DataChannel::handedOver() const {
    // The queue is checked before the encoder because messages move in that direction. The other
    // way round, one could pass from the queue into the encoder between the two checks and be
    // missed.
    if (bufferedAmount() > 0) return false;
    GstPad* pad = encoderPad();
    // Without an encoder pad there is nothing to wait for, so close goes on at once.
    if (!pad) return true;
    // Only tries the lock: a busy encoder gives false at once, and close polls again a millisecond
    // later instead of blocking past its deadline.
    const bool idle = g_rec_mutex_trylock(GST_PAD_GET_STREAM_LOCK(pad));
    if (idle) g_rec_mutex_unlock(GST_PAD_GET_STREAM_LOCK(pad));
    gst_object_unref(pad);
    return idle;
}

void DataChannel::close() {
    // In any state but open the close is requested without waiting.
    if (state() != QLatin1String("open")) {
        gst_webrtc_data_channel_close(_channel);
        return;
    }
    // The remote side learns of the close from the stream reset that follows the last message.
    // webrtcbin resets the stream as soon as its own queue is empty, even while the encoder is
    // still taking the last message in; that message is then cut and the reset never goes out.
    // And a connection closed right after this call would cut the reset off too. So the close
    // waits until every message is handed over, and then for the reset, within a bound for a
    // remote side that no longer takes anything. No message can be sent meanwhile: sends run on
    // the engine thread, as this does.
    const gint64 deadline = g_get_monotonic_time() + gint64(kCloseWaitMs) * 1000;
    while (!handedOver() && g_get_monotonic_time() < deadline) g_usleep(1000);
    // Requested even if the deadline has passed with messages still on their way. Both loops share
    // that one deadline, in microseconds: if the hand-over takes 30 ms, the wait for the closed
    // state has kCloseWaitMs minus 30 ms left. The calling thread is blocked meanwhile.
    gst_webrtc_data_channel_close(_channel);
    while (state() != QLatin1String("closed") && g_get_monotonic_time() < deadline) g_usleep(1000);
}

}  // namespace tarvex::media
