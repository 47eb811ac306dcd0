// GStreamer's headers come before Qt's: both define names the other uses as macros.
#include <gst/gst.h>

#include "sound_player.h"

#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace tarvex {

// Owns the playbin, a reference to its bus and the timer that polls it. It is made at the first
// play and reused after that, so a stop only idles it.
struct GstSoundPlayer::Pipeline {
    GstElement* playbin = nullptr;
    GstBus* bus = nullptr;
    QTimer busPoll;
    bool playing = false;

    // GStreamer wants an element in the NULL state before its last reference goes. Either pointer
    // may still be null here, as when play() gives up halfway through building.
    ~Pipeline() {
        busPoll.stop();
        if (playbin) gst_element_set_state(playbin, GST_STATE_NULL);
        if (bus) gst_object_unref(bus);
        if (playbin) gst_object_unref(playbin);
    }
};

GstSoundPlayer::GstSoundPlayer(QString playerId, QString audioSink)
    : _playerId(std::move(playerId)), _audioSink(std::move(audioSink)) {}

GstSoundPlayer::~GstSoundPlayer() = default;

bool GstSoundPlayer::playing() const {
    return _pipeline && _pipeline->playing;
}

void GstSoundPlayer::play(const QString& filePath, double volume, bool loop) {
    const auto fail = [this](const QString& error) {
        if (onError) onError(error);
    };
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr))
        return fail(QStringLiteral("GStreamer cannot start"));
    if (!QFileInfo(filePath).isFile()) return fail(QStringLiteral("no sound file at ") + filePath);
    if (!_pipeline) {
        auto pipeline = std::make_unique<Pipeline>();
        pipeline->playbin = gst_element_factory_make("playbin", _playerId.toUtf8().constData());
        GstElement* sink = gst_element_factory_make(_audioSink.toUtf8().constData(), nullptr);
        if (!pipeline->playbin || !sink) {
            // The sink has no owner until playbin takes it, so it is released by hand; a playbin
            // that was made goes with the local Pipeline.
            if (sink) gst_object_unref(sink);
            return fail(QStringLiteral("the audio player cannot be made"));
        }
        // No video sink is ever needed, and a fake sink must still pace playback in real time.
        if (_audioSink == QLatin1String("fakesink")) g_object_set(sink, "sync", TRUE, nullptr);
        g_object_set(pipeline->playbin, "audio-sink", sink, nullptr);
        pipeline->bus = gst_element_get_bus(pipeline->playbin);
        pipeline->busPoll.setInterval(50);
        // Capturing `this` holds because the timer lives inside the Pipeline this player owns and
        // cannot outlast it.
        QObject::connect(&pipeline->busPoll, &QTimer::timeout, [this] { pollBus(); });
        _pipeline = std::move(pipeline);
    }
    // A playbin takes a new file only when it is not running. Dropping to NULL also flushes the
    // bus, so an end message of the previous file cannot count for this one.
    gst_element_set_state(_pipeline->playbin, GST_STATE_NULL);
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()).toEncoded();
    g_object_set(_pipeline->playbin, "uri", uri.constData(), "volume", std::clamp(volume, 0.0, 1.0), nullptr);
    _loop = loop;
    _completions = 0;
    // Only an immediate refusal shows here; errors met later, such as an undecodable file, arrive
    // on the bus and are reported by pollBus().
    if (gst_element_set_state(_pipeline->playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(_pipeline->playbin, GST_STATE_NULL);
        return fail(QStringLiteral("the audio output refused to play"));
    }
    _pipeline->playing = true;
    _pipeline->busPoll.start();
}

void GstSoundPlayer::stop() {
    if (!_pipeline) return;
    gst_element_set_state(_pipeline->playbin, GST_STATE_NULL);
    _pipeline->playing = false;
    _pipeline->busPoll.stop();
}

void GstSoundPlayer::pollBus() {
    if (!_pipeline) return;
    // Popping with a filter discards the other message kinds, so they do not pile up on the bus
    // between ticks.
    while (GstMessage* message =
               gst_bus_pop_filtered(_pipeline->bus, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            const QString text = QString::fromUtf8(error ? error->message : "playback failed");
            if (error) g_error_free(error);
            gst_message_unref(message);
            // Stopping first means playing() is already false when the handler runs. The return
            // after it keeps this loop from touching the pipeline once the handler has run.
            stop();
            if (onError) onError(text);
            return;
        }
        gst_message_unref(message);
        ++_completions;
        if (_loop) {
            // The flushing seek to 0 restarts the file without leaving the PLAYING state, so the
            // timer keeps running and the next end is counted too.
            gst_element_seek_simple(_pipeline->playbin, GST_FORMAT_TIME,
                                    GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);
        } else {
            // The player keeps its source at the end, as a stopped player does.
            stop();
            return;
        }
    }
}

}  // namespace tarvex
