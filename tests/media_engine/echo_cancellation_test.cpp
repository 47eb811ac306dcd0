// Echo cancellation over the real pipeline and a known echo path (known_echo.h): with echo
// cancellation on, what this side sends carries at least 20 dB less of the far end's energy than
// with it off, with and without voice enhancement. Each call is measured once its canceller had
// four seconds of the far end's speech to learn the path; the same window of the speech is
// measured in every call.

#include "known_echo.h"
#include "media/media_extension.h"
#include "tarvex/media/engine/echo_reference.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

namespace tarvex::media {
namespace echo_cancellation_test {

using testing::Echo;
using testing::echoOfOneCall;
using testing::kSpeaker;
using testing::SoundServer;
using testing::waitFor;

TEST(EchoCancellation, TheFarEndHearsItsOwnVoiceAtLeast20DbQuieter) {
    installMediaExtension();
    if (!gst_element_factory_find("webrtcdsp") || !gst_element_factory_find("webrtcechoprobe"))
        GTEST_SKIP() << "GStreamer's webrtcdsp plugin is not installed";
    SoundServer server(testing::knownEchoModules());
    if (!server.ready()) GTEST_SKIP() << "no private PulseAudio server could start";
    qputenv("PULSE_SINK", kSpeaker.toUtf8());

    const Echo off = echoOfOneCall(server, false, false);
    ASSERT_GT(off.farLevel, 0.05) << "the far end's voice was not played on this side";
    ASSERT_GT(off.energyBack, 1e-5) << "without echo cancellation the far end should hear its echo";
    // With voice enhancement its make-up gain raises what is left of the echo too; measured against
    // the plain echo, so the canceller has to take out that much more.
    for (const bool enhance : {false, true}) {
        SCOPED_TRACE(enhance ? "with voice enhancement" : "without voice enhancement");
        // The ended call's voice leaves the reference, which stops until the next call plays.
        EXPECT_TRUE(waitFor([] { return EchoReference::instance().voiceCount() == 0; }, 5000));
        const Echo on = echoOfOneCall(server, true, enhance);
        ASSERT_GT(on.farLevel, 0.05) << "the far end's voice was not played on this side";
        ASSERT_GE(on.energyBack, 0);
        const double dropDb = 10 * std::log10(off.energyBack / std::max(on.energyBack, 1e-12));
        std::printf("echo returned: %.2e without cancellation, %.2e with it%s: %.1f dB less\n",
                    off.energyBack, on.energyBack, enhance ? " and voice enhancement" : "", dropDb);
        EXPECT_GE(dropDb, 20.0);
    }
    qunsetenv("PULSE_SINK");
}

}  // namespace echo_cancellation_test
}  // namespace tarvex::media
