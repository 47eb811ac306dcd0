// GStreamer's headers come before Qt's: both define names the other uses as macros.
#include <gst/gst.h>

#include "app/media/voice_messages/audio_clip_player.h"

#include <qcoro/qcorotimer.h>

#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <stdexcept>

namespace tarvex {

namespace {

// One sink name is shared by all players through this function-local static. It is read only in
// build(), which a player runs once, so a player whose pipeline already exists keeps the sink it
// was built with.
std::optional<QString>& sinkOverride() {
    static std::optional<QString> element;
    return element;
}

constexpr auto kStartLimit = std::chrono::seconds(5);
constexpr auto kStartPoll = std::chrono::milliseconds(20);

// gst_message_parse_error hands over an error that the caller must free, so its text is copied
// into a QString first. An error without text still yields a usable reason.
QString errorText(GstMessage* message) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const QString text = QString::fromUtf8(error && error->message ? error->message : "playback failed");
    if (error) g_error_free(error);
    return text;
}

}  // namespace

// Owns the playbin and its bus. GStreamer requires an element to be in the NULL state before its
// last reference goes, hence the order in the destructor. Both pointers are checked because
// build() can throw while the struct is only partly filled.
struct AudioClipPlayer::Pipeline {
    GstElement* playbin = nullptr;
    GstBus* bus = nullptr;

    ~Pipeline() {
        if (playbin) gst_element_set_state(playbin, GST_STATE_NULL);
        if (bus) gst_object_unref(bus);
        if (playbin) gst_object_unref(playbin);
    }
};

AudioClipPlayer::AudioClipPlayer(std::optional<QString> outputDevice, QObject* parent)
    : QObject(parent), _outputDevice(std::move(outputDevice)) {
    // An empty id becomes none here, so build() only has to test whether a device is present.
    if (_outputDevice && _outputDevice->isEmpty()) _outputDevice.reset();
    _poll.setInterval(100);
    connect(&_poll, &QTimer::timeout, this, [this] { poll(); });
}

// Defaulted here rather than in the header because the unique_ptr can only delete Pipeline where
// the type is complete.
AudioClipPlayer::~AudioClipPlayer() = default;

void AudioClipPlayer::setSinkOverride(std::optional<QString> element) {
    sinkOverride() = std::move(element);
}

void AudioClipPlayer::build() {
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr))
        throw std::runtime_error("the audio system cannot start");
    auto pipeline = std::make_unique<Pipeline>();
    pipeline->playbin = gst_element_factory_make("playbin", nullptr);
    // The override wins over everything. Without it a chosen device needs pulsesink, which takes a
    // device name, while no device leaves the choice to autoaudiosink.
    const QString sinkName = sinkOverride().value_or(_outputDevice ? QStringLiteral("pulsesink")
                                                                   : QStringLiteral("autoaudiosink"));
    GstElement* sink = gst_element_factory_make(sinkName.toUtf8().constData(), nullptr);
    GstElement* meter = gst_element_factory_make("level", nullptr);
    if (!pipeline->playbin || !sink || !meter) {
        for (GstElement* e : {sink, meter}) {
            // New elements carry a floating reference and nothing has adopted these two yet.
            // ref_sink turns that reference into a real one, so the unref frees the element. The
            // playbin is released by the Pipeline destructor.
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        throw std::runtime_error("the audio player cannot be made");
    }
    // A test sink such as fakesink does not follow the clock by default and would race through the
    // file; sync makes it run in real time. The property is looked up first because an override
    // may name an element without it.
    if (sinkOverride()) {
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync"))
            g_object_set(sink, "sync", TRUE, nullptr);
    } else if (_outputDevice) {
        g_object_set(sink, "device", _outputDevice->toUtf8().constData(), nullptr);
    }
    // The interval is in nanoseconds, and the cast is required: g_object_set is variadic and reads
    // exactly 64 bits for this property.
    g_object_set(meter, "interval", guint64(100 * GST_MSECOND), "post-messages", TRUE, nullptr);
    // Audio only: no video or text output is made for whatever else a file carries.
    gint flags = 0;
    g_object_get(pipeline->playbin, "flags", &flags, nullptr);
    flags &= ~(0x1 | 0x4);  // video, text
    // The playbin takes over the floating references of sink and meter, so Pipeline does not track
    // them. As the audio filter, the meter sits ahead of the sink and sees the decoded sound.
    g_object_set(pipeline->playbin, "flags", flags, "audio-sink", sink, "audio-filter", meter, nullptr);
    pipeline->bus = gst_element_get_bus(pipeline->playbin);
    _pipeline = std::move(pipeline);
}

// The pipeline is built on first use and reused for later files. Start-up is watched by calling
// poll() in a loop until `settled` is emitted, and the 100 ms timer takes over only after success.
QCoro::Task<void> AudioClipPlayer::play(QString path) {
    if (!QFileInfo(path).isFile()) throw std::runtime_error("no audio file at " + path.toStdString());
    if (!_pipeline) build();
    gst_element_set_state(_pipeline->playbin, GST_STATE_NULL);
    // Switching flushing on and off empties the bus, so an end or error left from the previous
    // playback cannot be taken for the outcome of this one.
    gst_bus_set_flushing(_pipeline->bus, TRUE);
    gst_bus_set_flushing(_pipeline->bus, FALSE);
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    g_object_set(_pipeline->playbin, "uri", uri.constData(), nullptr);
    _positionMs = 0;
    _durationMs = 0;
    _loudestDb = kSilenceDb;
    if (gst_element_set_state(_pipeline->playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(_pipeline->playbin, GST_STATE_NULL);
        throw std::runtime_error("the audio output refused to play");
    }
    _starting = true;
    _playing = true;
    std::optional<QString> failure;
    QPointer<AudioClipPlayer> self(this);
    // The slot writes to a local of this coroutine, so it is disconnected before the function goes
    // on to throw or finish. If the player dies first, the connection goes with it.
    QMetaObject::Connection settledOnce =
        connect(this, &AudioClipPlayer::settled, this, [&failure](bool ok, const QString& reason) {
            if (!ok) failure = reason;
        });
    // At 20 ms a step, the 5 s limit allows 250 rounds.
    for (auto waited = std::chrono::milliseconds(0); waited < kStartLimit; waited += kStartPoll) {
        poll();
        if (!_starting) break;
        co_await QCoro::sleepFor(kStartPoll);
        // The player may be destroyed while the coroutine sleeps; from then on no member may be
        // touched, so this check comes straight after the await.
        if (!self) throw std::runtime_error("the player was released");
    }
    disconnect(settledOnce);
    if (_starting) {
        _starting = false;
        stop();
        throw std::runtime_error("the audio output did not start");
    }
    if (failure) throw std::runtime_error(failure->toStdString());
    _poll.start();
}

// The timer keeps running, so errors are still picked up while paused; poll() merely skips the
// position.
void AudioClipPlayer::pause() {
    if (!_pipeline || !_playing) return;
    gst_element_set_state(_pipeline->playbin, GST_STATE_PAUSED);
    _playing = false;
}

// Also restarts a clip that was stopped or ran to its end: the playbin still has its uri, and the
// timer, halted by stop(), has to be started again. A refusal is reported through `failed`, not
// thrown.
void AudioClipPlayer::resume() {
    if (!_pipeline || _playing) return;
    if (gst_element_set_state(_pipeline->playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        emit failed(QStringLiteral("the audio output refused to play"));
        return;
    }
    _playing = true;
    _poll.start();
}

void AudioClipPlayer::seek(qint64 positionMs) {
    if (!_pipeline) return;
    gst_element_seek_simple(_pipeline->playbin, GST_FORMAT_TIME,
                            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            std::max<qint64>(0, positionMs) * GST_MSECOND);
    // Reported at once because poll() does not query the position while paused. Negative input
    // counts as 0; 1500 ms is sent to the pipeline as 1,500,000,000 ns.
    _positionMs = std::max<qint64>(0, positionMs);
    emit positionChanged(_positionMs);
}

// Keeps the pipeline for reuse and leaves position, duration and loudest level readable.
void AudioClipPlayer::stop() {
    _poll.stop();
    _playing = false;
    if (_pipeline) gst_element_set_state(_pipeline->playbin, GST_STATE_NULL);
}

// Drains the bus first, then queries duration and position. It runs from both play() and the
// timer, and `_starting` tells it which phase the messages belong to.
void AudioClipPlayer::poll() {
    if (!_pipeline) return;
    const auto wanted = GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_STATE_CHANGED |
                                       GST_MESSAGE_ELEMENT | GST_MESSAGE_DURATION_CHANGED);
    while (GstMessage* message = gst_bus_pop_filtered(_pipeline->bus, wanted)) {
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ERROR: {
                const QString reason = errorText(message);
                gst_message_unref(message);
                stop();
                // During start-up the error goes to play(), which throws it; later there is no
                // caller waiting, so listeners get `failed`.
                if (_starting) {
                    _starting = false;
                    emit settled(false, reason);
                } else {
                    emit failed(reason);
                }
                return;
            }
            case GST_MESSAGE_EOS:
                gst_message_unref(message);
                // The player keeps its file at the end, as a stopped player does.
                stop();
                emit completed();
                return;
            case GST_MESSAGE_STATE_CHANGED:
                // Every element inside the playbin posts its own state changes; only the one from
                // the playbin itself means that the whole pipeline plays.
                if (_starting && GST_MESSAGE_SRC(message) == GST_OBJECT(_pipeline->playbin)) {
                    GstState now;
                    gst_message_parse_state_changed(message, nullptr, &now, nullptr);
                    if (now == GST_STATE_PLAYING) {
                        _starting = false;
                        emit settled(true, {});
                    }
                }
                break;
            case GST_MESSAGE_ELEMENT: {
                const GstStructure* s = gst_message_get_structure(message);
                if (s && gst_structure_has_name(s, "level")) {
                    const GValue* rms = gst_structure_get_value(s, "rms");
                    if (rms && GST_VALUE_HOLDS_LIST(rms)) {
                        for (guint i = 0; i < gst_value_list_get_size(rms); ++i) {
                            const GValue* channel = gst_value_list_get_value(rms, i);
                            // The maximum runs over channels and over time: readings of -20 and
                            // -14 dB raise the starting -160 to -14, and a later -30 changes
                            // nothing.
                            if (G_VALUE_HOLDS_DOUBLE(channel))
                                _loudestDb = std::max(_loudestDb, g_value_get_double(channel));
                        }
                    } else if (rms) {
                        // The meter posts one value per channel in a (deprecated) value array.
                        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                        if (G_VALUE_TYPE(rms) == g_value_array_get_type()) {
                            auto* array = static_cast<GValueArray*>(g_value_get_boxed(rms));
                            for (guint i = 0; array && i < array->n_values; ++i) {
                                const GValue* channel = g_value_array_get_nth(array, i);
                                if (G_VALUE_HOLDS_DOUBLE(channel))
                                    _loudestDb = std::max(_loudestDb, g_value_get_double(channel));
                            }
                        }
                        G_GNUC_END_IGNORE_DEPRECATIONS
                    }
                }
                break;
            }
            default:
                break;
        }
        gst_message_unref(message);
    }
    if (_starting) return;
    gint64 duration = 0;
    if (gst_element_query_duration(_pipeline->playbin, GST_FORMAT_TIME, &duration) && duration > 0) {
        const qint64 ms = duration / GST_MSECOND;
        // Signals go out only on a change in whole milliseconds; 2,500,900,000 ns counts as 2500
        // ms.
        if (ms != _durationMs) {
            _durationMs = ms;
            emit durationChanged(ms);
        }
    }
    gint64 position = 0;
    if (_playing && gst_element_query_position(_pipeline->playbin, GST_FORMAT_TIME, &position) &&
        position >= 0) {
        const qint64 ms = position / GST_MSECOND;
        if (ms != _positionMs) {
            _positionMs = ms;
            emit positionChanged(ms);
        }
    }
}

}  // namespace tarvex

#include "moc_audio_clip_player.cpp"
