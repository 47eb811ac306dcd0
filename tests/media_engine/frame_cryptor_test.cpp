// Frame encryption: the sealed frame format, and the cryptor element in real pipelines (appsrc to
// sealing to opening to appsink, and VP8 through the RTP payloader and depayloader).

#include "media/frame_cryptor.h"
#include "media/frame_cipher.h"
#include "media/frame_cryptor_element.h"
#include "media/frame_key_provider.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <QByteArray>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

using namespace tarvex::media;

namespace {

// Checks frame sealing at three depths: sealFrame and openFrame called directly, two cryptor
// elements between an appsrc and an appsink, and the same elements around real VP8 coding and RTP
// packets. Sender and receiver usually get separate key providers, which agree only if they derive
// the same key from the same secret and salt. CryptorPipeline collects the frames that survive,
// and StateLog records what a cryptor reports about them. Listeners, keys and the enabled flag are
// set before a pipeline starts, because frames flow from then on.
std::shared_ptr<FrameKeyProvider> provider(const QByteArray& salt = "salt") {
    return std::make_shared<FrameKeyProvider>(QVariantMap{{"ratchetSalt", salt}, {"keyRingSize", 16}});
}

// Builds a repeatable frame whose byte i is (i * 37 + 11) & 0xff, so the bytes run 48, 85, 122
// from index 1. The bytes vary, so a shifted or swapped one shows up in comparisons. Byte 0 is
// then overwritten to mark the frame type, so size must be at least 1.
QByteArray vp8Like(bool keyFrame, int size) {
    QByteArray frame(size, '\0');
    for (int i = 0; i < size; ++i) frame[i] = char((i * 37 + 11) & 0xff);
    frame[0] = char(keyFrame ? 0x10 : 0x11);  // bit 0 clear on a key frame
    return frame;
}

// A borrowed view: the pointer holds only while the array lives and is not modified.
const std::uint8_t* bytes(const QByteArray& b) {
    return reinterpret_cast<const std::uint8_t*>(b.constData());
}

// appsrc -> sealing cryptor -> opening cryptor -> appsink; returns the frames that came out.
struct CryptorPipeline {
    // The bin takes over the elements added to it, so src and sink are borrowed pointers and only
    // the pipeline is released at the end.
    GstElement* pipeline = nullptr;
    GstElement* src = nullptr;
    GstElement* sink = nullptr;
    // Guards received, which the sink's callback fills on a streaming thread while the test thread
    // reads it.
    std::mutex mutex;
    std::vector<QByteArray> received;

    // Either cryptor may be null. The element is inserted all the same and passes frames through
    // untouched, unless encryptionRequired is set, in which case it drops them. The pipeline is
    // already playing when the constructor returns.
    CryptorPipeline(std::shared_ptr<FrameCryptor> sender, std::shared_ptr<FrameCryptor> receiver,
                    bool encryptionRequired = false) {
        pipeline = gst_pipeline_new(nullptr);
        src = gst_element_factory_make("appsrc", nullptr);
        sink = gst_element_factory_make("appsink", nullptr);
        GstCaps* caps = gst_caps_from_string("video/x-vp8");
        g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, nullptr);
        gst_caps_unref(caps);
        // Without emit-signals the appsink would never raise new-sample. Turning sync off lets
        // frames through at once instead of at their timestamps.
        g_object_set(sink, "sync", FALSE, "emit-signals", TRUE, nullptr);
        // The pulled sample belongs to the callback, and the mapped bytes are valid only until the
        // unmap. The bytes are therefore copied into received first, then the buffer is unmapped
        // and the sample released. The object's address is handed over as user data, so it must
        // stay where it is while the pipeline runs.
        g_signal_connect(sink, "new-sample", G_CALLBACK(+[](GstElement* s, gpointer self) -> GstFlowReturn {
                             GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(s));
                             GstBuffer* buffer = gst_sample_get_buffer(sample);
                             GstMapInfo map;
                             gst_buffer_map(buffer, &map, GST_MAP_READ);
                             auto* p = static_cast<CryptorPipeline*>(self);
                             std::lock_guard lock(p->mutex);
                             p->received.emplace_back(reinterpret_cast<const char*>(map.data), int(map.size));
                             gst_buffer_unmap(buffer, &map);
                             gst_sample_unref(sample);
                             return GST_FLOW_OK;
                         }),
                         this);
        GstElement* seal = makeFrameCryptorElement(std::move(sender), encryptionRequired);
        GstElement* open = makeFrameCryptorElement(std::move(receiver), encryptionRequired);
        gst_bin_add_many(GST_BIN(pipeline), src, seal, open, sink, nullptr);
        gst_element_link_many(src, seal, open, sink, nullptr);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }
    ~CryptorPipeline() {
        // Going to NULL stops the streaming threads. This has to come first, since the callback
        // uses the mutex and the vector, which are destroyed after this body.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }

    // Pushes the frames, ends the stream and waits for the end at the sink.
    std::vector<QByteArray> run(const std::vector<QByteArray>& frames) {
        GstClockTime pts = 0;
        for (const auto& f : frames) {
            // The frame's bytes are copied into the buffer, and pushing hands the buffer to
            // appsrc, so it is not released here.
            GstBuffer* b = gst_buffer_new_memdup(f.constData(), f.size());
            GST_BUFFER_PTS(b) = pts;
            // Timestamps advance by a thirtieth of a second, 33333333 ns in integer arithmetic.
            pts += GST_SECOND / 30;
            gst_app_src_push_buffer(GST_APP_SRC(src), b);
        }
        // The end of stream queues behind the frames and gets through even if each frame is
        // dropped, so an empty result is told apart from a stalled pipeline. After it the source
        // takes no more frames, so run works once per pipeline.
        gst_app_src_end_of_stream(GST_APP_SRC(src));
        GstBus* bus = gst_element_get_bus(pipeline);
        // The EOS message is posted after the sink has handled the frames before it, so received
        // is complete by then. Waiting for errors too ends a broken run at once instead of after
        // ten seconds.
        GstMessage* msg = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        EXPECT_NE(msg, nullptr);
        if (msg) {
            EXPECT_EQ(GST_MESSAGE_TYPE(msg), GST_MESSAGE_EOS);
            gst_message_unref(msg);
        }
        gst_object_unref(bus);
        std::lock_guard lock(mutex);
        return received;
    }
};

// Collects the states a cryptor reports. The listener keeps a pointer to this object, so the log
// has to outlive the pipeline; the tests declare it first, which destroys it later.
struct StateLog {
    std::mutex mutex;
    QStringList states;
    FrameCryptor::StateListener listener() {
        return [this](const QString& s) {
            std::lock_guard lock(mutex);
            states << s;
        };
    }
    QStringList get() {
        std::lock_guard lock(mutex);
        return states;
    }
};

}  // namespace

TEST(FrameCipher, SealedFramesOpenByteForByteWithEitherImplementation) {
    FrameKey key{};
    key.fill(7);
    struct Case {
        FrameCodec codec;
        QByteArray frame;
        // How many leading bytes stay readable after sealing: 10 for a VP8 key frame, 3 for
        // another VP8 frame, and none for other codecs. A frame shorter than its prefix stays
        // readable whole, as the 2-byte row shows.
        int clear;
    };
    const Case kCases[] = {
        {FrameCodec::Vp8, vp8Like(true, 400), 10}, {FrameCodec::Vp8, vp8Like(false, 120), 3},
        {FrameCodec::Vp8, vp8Like(false, 2), 2},   {FrameCodec::Other, QByteArray("opus frame bytes"), 0},
        {FrameCodec::Other, QByteArray(), 0},
    };
    for (const auto& c : kCases) {
        for (bool sealWithOpenSsl : {false, true}) {
            // Seals with one implementation and opens with the other, in both pairings, so the two
            // must agree on the format and not just each with itself.
            forceOpenSslFrameCipher(sealWithOpenSsl);
            auto sealed = sealFrame(key, 3, c.codec, bytes(c.frame), c.frame.size());
            ASSERT_TRUE(sealed);
            EXPECT_EQ(sealed->left(c.clear), c.frame.left(c.clear));
            // The key index can be read from the sealed frame without the key, which is how a
            // receiver finds the right one.
            EXPECT_EQ(*sealedFrameKeyIndex(bytes(*sealed), sealed->size()), 3);
            // The search for leaked plaintext needs a non-empty slice: for the 2-byte frame mid(2,
            // 16) is empty, and contains finds an empty array everywhere. The rows of 400 and 120
            // bytes are searched.
            if (c.frame.size() > 16) {
                EXPECT_FALSE(sealed->contains(c.frame.mid(c.clear, 16)));
            }
            forceOpenSslFrameCipher(!sealWithOpenSsl);
            auto opened = openFrame(key, c.codec, bytes(*sealed), sealed->size());
            ASSERT_TRUE(opened);
            EXPECT_EQ(*opened, c.frame);
        }
    }
    // The choice of implementation is not tied to a cipher object, so it is put back for the tests
    // that follow.
    forceOpenSslFrameCipher(false);
}

TEST(FrameCipher, ChangedClearHeaderOrBodyFailsTheTag) {
    FrameKey key{};
    key.fill(1);
    const QByteArray frame = vp8Like(true, 200);
    const auto sealed = *sealFrame(key, 0, FrameCodec::Vp8, bytes(frame), frame.size());
    // Offsets 1, 5 and 9 lie in the readable 10-byte prefix, 10 and 30 in the encrypted body, and
    // the last two near the end of the sealed frame. The prefix is not encrypted, but a change to
    // it must still be detected.
    for (int at : {1, 5, 9, 10, 30, int(sealed.size()) - 20, int(sealed.size()) - 2}) {
        QByteArray garbled = sealed;
        garbled[at] = char(garbled[at] ^ 0x40);
        EXPECT_FALSE(openFrame(key, FrameCodec::Vp8, bytes(garbled), garbled.size())) << "byte " << at;
    }
    // A single differing bit in the key is enough for the frame not to open.
    FrameKey other = key;
    other[0] ^= 1;
    EXPECT_FALSE(openFrame(other, FrameCodec::Vp8, bytes(sealed), sealed.size()));
}

TEST(FrameCryptorElement, SameKeyPassesFramesByteForByte) {
    auto keysA = provider(), keysB = provider();
    ASSERT_TRUE(keysA->setSharedKey(2, "shared secret"));
    ASSERT_TRUE(keysB->setSharedKey(2, "shared secret"));
    auto sender = std::make_shared<FrameCryptor>(FrameCryptorDirection::Sender, FrameCodec::Vp8, keysA);
    auto receiver = std::make_shared<FrameCryptor>(FrameCryptorDirection::Receiver, FrameCodec::Vp8, keysB);
    // Only the sender is told an index. The receiver takes it from each frame and looks it up in
    // its own provider.
    sender->setKeyIndex(2);
    sender->setEnabled(true);
    receiver->setEnabled(true);
    StateLog log;
    receiver->setStateListener(log.listener());
    std::vector<QByteArray> frames{vp8Like(true, 900), vp8Like(false, 300), vp8Like(false, 50)};
    CryptorPipeline p(sender, receiver);
    EXPECT_EQ(p.run(frames), frames);
    EXPECT_EQ(receiver->droppedFrames(), 0u);
    // Three frames opened but "ok" was reported once, so the state is announced when it changes,
    // not for each frame.
    EXPECT_EQ(log.get(), QStringList{"ok"});
}

TEST(FrameCryptorElement, UnopenableFramesAreDroppedCountedAndReported) {
    struct Case {
        const char* name;
        QByteArray receiverKey;
        int receiverKeyIndex;
        const char* state;
    };
    // In the first row index 2 exists but holds another key, so the tag check fails. In the second
    // the secret is right but stored under 5, while the frames name 2, so there is nothing to try.
    const Case kCases[] = {
        {"wrong key", "another secret", 2, "decryptionFailed"},
        {"unknown key index", "shared secret", 5, "missingKey"},
    };
    for (const auto& c : kCases) {
        auto keysA = provider(), keysB = provider();
        keysA->setSharedKey(2, "shared secret");
        keysB->setSharedKey(c.receiverKeyIndex, c.receiverKey);
        auto sender = std::make_shared<FrameCryptor>(FrameCryptorDirection::Sender, FrameCodec::Vp8, keysA);
        auto receiver =
            std::make_shared<FrameCryptor>(FrameCryptorDirection::Receiver, FrameCodec::Vp8, keysB);
        sender->setKeyIndex(2);
        sender->setEnabled(true);
        receiver->setEnabled(true);
        StateLog log;
        receiver->setStateListener(log.listener());
        CryptorPipeline p(sender, receiver);
        EXPECT_TRUE(p.run({vp8Like(true, 500), vp8Like(false, 100)}).empty()) << c.name;
        // Both frames are counted, yet the state below is reported once.
        EXPECT_EQ(receiver->droppedFrames(), 2u) << c.name;
        EXPECT_EQ(log.get(), QStringList{c.state}) << c.name;
    }
}

TEST(FrameCryptorElement, TruncatedOrGarbledFramesAreDropped) {
    auto keys = provider();
    keys->setSharedKey(0, "k");
    auto receiver = std::make_shared<FrameCryptor>(FrameCryptorDirection::Receiver, FrameCodec::Vp8, keys);
    receiver->setEnabled(true);
    // Takes the derived key from the provider so the frame can be sealed outside the pipeline with
    // the same key the receiver will look up.
    FrameKey key = *keys->key(0);
    const QByteArray plain = vp8Like(true, 300);
    const QByteArray sealed = *sealFrame(key, 0, FrameCodec::Vp8, bytes(plain), plain.size());
    QByteArray garbled = sealed;
    // Byte 40 is beyond the 10-byte readable prefix, so this damages encrypted data.
    garbled[40] = char(garbled[40] ^ 0xff);
    const std::vector<QByteArray> bad{sealed.left(20), sealed.left(sealed.size() - 1), garbled,
                                      QByteArray("x")};
    // No sealing on this pipeline's sender side: the frames reach the receiver as given.
    CryptorPipeline p(nullptr, receiver);
    // The intact frame goes last: it must still open after four bad ones, so a failure does not
    // block the receiver.
    auto out = p.run({bad[0], bad[1], bad[2], bad[3], sealed});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], plain);
    EXPECT_EQ(receiver->droppedFrames(), 4u);
}

TEST(FrameCryptorElement, EnabledSenderWithoutKeySendsNothing) {
    // The provider holds no key at all. With no cryptor on the receiving element, a frame that
    // slipped out unsealed would reach the sink and be seen.
    auto sender =
        std::make_shared<FrameCryptor>(FrameCryptorDirection::Sender, FrameCodec::Other, provider());
    sender->setEnabled(true);
    StateLog log;
    sender->setStateListener(log.listener());
    CryptorPipeline p(sender, nullptr);
    EXPECT_TRUE(p.run({QByteArray("secret audio")}).empty());
    EXPECT_EQ(log.get(), QStringList{"missingKey"});
}

TEST(FrameCryptorElement, DisabledCryptorsLeaveFramesAsTheyAre) {
    auto keys = provider();
    keys->setSharedKey(0, "k");
    // A key is present and setEnabled is not called, so cryptors start disabled and the flag alone
    // decides.
    auto sender = std::make_shared<FrameCryptor>(FrameCryptorDirection::Sender, FrameCodec::Vp8, keys);
    auto receiver = std::make_shared<FrameCryptor>(FrameCryptorDirection::Receiver, FrameCodec::Vp8, keys);
    CryptorPipeline p(sender, receiver);
    std::vector<QByteArray> frames{vp8Like(true, 64)};
    EXPECT_EQ(p.run(frames), frames);
}

// On a connection that requires encryption, a frame passes only through enabled cryptors: one
// without a cryptor or with a disabled one goes nowhere, in either direction.
TEST(FrameCryptorElement, RequiredEncryptionDropsFramesUntilEnabledCryptorsAreBound) {
    auto keys = provider();
    keys->setSharedKey(0, "k");
    // All the cryptors share one provider and keep their initial key index, which works because
    // the key sits at index 0.
    const auto make = [&](FrameCryptorDirection direction, bool enabled) {
        auto c = std::make_shared<FrameCryptor>(direction, FrameCodec::Other, keys);
        c->setEnabled(enabled);
        return c;
    };
    using D = FrameCryptorDirection;
    // One pairing of cryptors and whether the frame may arrive. In "sender only" the frame is
    // sealed, but the second element has no cryptor and drops it instead of passing sealed bytes
    // on.
    struct Case {
        const char* name;
        std::shared_ptr<FrameCryptor> sender, receiver;
        bool passes;
    } cases[] = {
        {"no cryptors", nullptr, nullptr, false},
        {"sender only", make(D::Sender, true), nullptr, false},
        {"receiver only", nullptr, make(D::Receiver, true), false},
        {"disabled sender", make(D::Sender, false), make(D::Receiver, true), false},
        {"disabled receiver", make(D::Sender, true), make(D::Receiver, false), false},
        {"both enabled", make(D::Sender, true), make(D::Receiver, true), true},
    };
    const std::vector<QByteArray> frames{QByteArray("clear audio frame")};
    for (const Case& c : cases) {
        CryptorPipeline p(c.sender, c.receiver, true);
        EXPECT_EQ(p.run(frames), c.passes ? frames : std::vector<QByteArray>{}) << c.name;
    }
}

// VP8 from a test source through sealing, the RTP payloader and depayloader, opening and decoding.
static int decodedFramesThroughRtp(const QByteArray& receiverKey) {
    // The sender uses "call key" in both runs; only the receiver's secret varies, under the same
    // index 1.
    auto keysA = provider(), keysB = provider();
    keysA->setSharedKey(1, "call key");
    keysB->setSharedKey(1, receiverKey);
    auto sender = std::make_shared<FrameCryptor>(FrameCryptorDirection::Sender, FrameCodec::Vp8, keysA);
    auto receiver = std::make_shared<FrameCryptor>(FrameCryptorDirection::Receiver, FrameCodec::Vp8, keysB);
    sender->setKeyIndex(1);
    sender->setEnabled(true);
    receiver->setEnabled(true);
    GError* error = nullptr;
    // The source stops after 30 frames, which ends the stream. An mtu of 400 makes the payloader
    // split larger frames over several packets, so sealed frames must survive being cut up and
    // joined again. The two identity elements hold the places of the cryptors, which are built
    // from objects and cannot be described in the launch text.
    GstElement* pipeline = gst_parse_launch(
        "videotestsrc num-buffers=30 ! video/x-raw,width=160,height=120,framerate=30/1 ! "
        "vp8enc deadline=1 keyframe-max-dist=10 ! identity name=seal ! rtpvp8pay mtu=400 ! rtpvp8depay ! "
        "identity name=open ! vp8dec ! fakesink name=out signal-handoffs=true sync=false",
        &error);
    EXPECT_EQ(error, nullptr);
    // Returns -1 because neither caller expects it: 0 would look like the correct result for the
    // wrong key.
    if (!pipeline) return -1;
    // Replace the two placeholders with cryptors.
    auto swapIn = [&](const char* name, std::shared_ptr<FrameCryptor> cryptor) {
        GstElement* placeholder = gst_bin_get_by_name(GST_BIN(pipeline), name);
        GstPad* sinkPad = gst_element_get_static_pad(placeholder, "sink");
        GstPad* srcPad = gst_element_get_static_pad(placeholder, "src");
        GstPad* up = gst_pad_get_peer(sinkPad);
        GstPad* down = gst_pad_get_peer(srcPad);
        gst_pad_unlink(up, sinkPad);
        gst_pad_unlink(srcPad, down);
        gst_bin_remove(GST_BIN(pipeline), placeholder);
        GstElement* element = makeFrameCryptorElement(std::move(cryptor));
        gst_bin_add(GST_BIN(pipeline), element);
        GstPad* eSink = gst_element_get_static_pad(element, "sink");
        GstPad* eSrc = gst_element_get_static_pad(element, "src");
        gst_pad_link(up, eSink);
        gst_pad_link(eSrc, down);
        // Each of the six lookups returned a reference of its own, so all six are given back.
        for (GstPad* pad : {sinkPad, srcPad, up, down, eSink, eSrc}) gst_object_unref(pad);
        gst_object_unref(placeholder);
    };
    swapIn("seal", sender);
    swapIn("open", receiver);
    // Counted on a streaming thread through a pointer to this local, so the pipeline must be
    // stopped before the function returns.
    std::atomic<int> decoded{0};
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_signal_connect(out, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer n) {
                         ++*static_cast<std::atomic<int>*>(n);
                     }),
                     &decoded);
    gst_object_unref(out);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* msg =
        gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    EXPECT_NE(msg, nullptr);
    if (msg) {
        // An error fails the test for the wrong key too: dropping frames has to end in a normal
        // end of stream.
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
            GError* err = nullptr;
            gst_message_parse_error(msg, &err, nullptr);
            ADD_FAILURE() << err->message;
            g_error_free(err);
        }
        gst_message_unref(msg);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    // The sender sealed all it was given, so a result of 0 comes from the receiving side.
    EXPECT_EQ(sender->droppedFrames(), 0u);
    return decoded;
}

TEST(FrameCryptorElement, Vp8ThroughRtpDecodesWithTheKeyAndNotWithout) {
    // With the right key none of the 30 frames is lost; with the wrong one nothing reaches the
    // decoder in a usable form.
    EXPECT_EQ(decodedFramesThroughRtp("call key"), 30);
    EXPECT_EQ(decodedFramesThroughRtp("wrong key"), 0);
}
