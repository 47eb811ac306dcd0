// The microphone is captured, processed and encoded once however many senders take its track (the
// peers of a voice channel): every source hands on the same Opus frames, the sound server records
// one stream, and the capture stops with the track.

#include "loopback_pair.h"
#include "media/media_extension.h"
#include "private_sound_server.h"
#include "tarvex/media/engine/audio_capture_track.h"

#include <QProcess>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace tarvex::media {
namespace shared_capture_test {

using testing::waitFor;

// The streams the private sound server records.
int recordedStreams() {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {"list", "short", "source-outputs"});
    if (!pactl.waitForFinished(5000)) return -1;
    return int(pactl.readAllStandardOutput().count('\n'));
}

// One sender's end: the track's source in a pipeline of its own, counting Opus frames.
struct Sender {
    GstElement* pipeline = nullptr;
    std::shared_ptr<std::atomic<int>> opusFrames = std::make_shared<std::atomic<int>>(0);

    explicit Sender(LocalTrack& track) {
        QString error;
        GstElement* source = track.makeSource(&error);
        EXPECT_NE(source, nullptr) << error.toStdString();
        if (!source) return;
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        pipeline = gst_pipeline_new(nullptr);
        gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
        gst_element_link(source, sink);
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad* pad, GstPadProbeInfo*, gpointer data) {
                GstCaps* caps = gst_pad_get_current_caps(pad);
                if (caps && gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-opus"))
                    ++*static_cast<std::atomic<int>*>(data);
                if (caps) gst_caps_unref(caps);
                return GST_PAD_PROBE_OK;
            },
            opusFrames.get(), nullptr);
        gst_object_unref(pad);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }
    ~Sender() {
        if (!pipeline) return;
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
};

TEST(SharedCapture, ThreeSendersShareOneRecordingAndOneEncoder) {
    installMediaExtension();
    tarvex::testing::PrivateSoundServer server(
        {"module-null-sink sink_name=tarvex_room rate=48000 channels=1"});
    if (!server.ready()) GTEST_SKIP() << "no private PulseAudio server could start";
    ASSERT_TRUE(waitFor([] { return AudioCaptureTrack::captureAvailable("tarvex_room.monitor"); }, 15000));
    AudioCaptureTrack track(QStringLiteral("mic"), QStringLiteral("tarvex_room.monitor"),
                            AudioCaptureSource::device, true);
    std::vector<std::unique_ptr<Sender>> senders;
    for (int i = 0; i < 3; ++i) senders.push_back(std::make_unique<Sender>(track));
    EXPECT_TRUE(waitFor(
        [&] {
            for (const auto& s : senders)
                if (*s->opusFrames < 25) return false;
            return true;
        },
        15000))
        << "a sender got no Opus frames";
    EXPECT_EQ(track.captureCount(), 1);
    EXPECT_EQ(recordedStreams(), 1);

    // A sender that goes leaves the others their frames; the end of the track ends the recording.
    senders.pop_back();
    const int before = *senders.front()->opusFrames;
    EXPECT_TRUE(waitFor([&] { return *senders.front()->opusFrames > before + 10; }, 5000));
    track.stop();
    EXPECT_EQ(track.captureCount(), 0);
    EXPECT_TRUE(waitFor([] { return recordedStreams() == 0; }, 5000));
}

}  // namespace shared_capture_test
}  // namespace tarvex::media
