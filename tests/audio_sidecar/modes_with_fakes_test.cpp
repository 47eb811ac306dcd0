#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "audio_sidecar/modes.h"
#include "audio_sidecar/multi_process_capturer.h"
#include "fake_audio_backend.h"

namespace audio_sidecar {
namespace modes_with_fakes_test {

// A pipe whose write end the test holds, standing in for the parent's end of standard input.
class StopPipe {
  public:
    StopPipe() { EXPECT_EQ(::pipe(_fds), 0); }
    ~StopPipe() {
        ::close(_fds[0]);
        CloseWriter();
    }
    int reader() const { return _fds[0]; }
    void Write(const std::string& bytes) {
        EXPECT_EQ(::write(_fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void CloseWriter() {
        if (_fds[1] >= 0) ::close(_fds[1]);
        _fds[1] = -1;
    }

  private:
    int _fds[2] = {-1, -1};
};

struct PipeRun {
    int exitCode;
    std::vector<test::ParsedFrame> frames;
    std::string log;
    std::vector<std::string> starts;
};

PipeRun RunPipe(test::FakeAudioBackend& backend, const Options& options,
                const std::function<void(StopPipe&)>& stop) {
    test::LogCapture log;
    StopPipe pipe;
    stop(pipe);
    MemoryByteSource in({});
    MemoryByteSink out;
    ModeEnv env{in, out, pipe.reader(), backend};
    const int code = RunPipeMode(options, env);
    return {code, test::ParseOpusFrames(out.Snapshot()), log.text(), backend.log.starts};
}

Options PipeOptions() {
    Options options;
    options.mode = "pipe";
    options.durationSeconds = 0;
    return options;
}

TEST(PipeMode, StopsOnQOrEndOfInputAndWritesNumberedFrames) {
    struct Case {
        const char* what;
        std::function<void(StopPipe&)> stop;
    };
    const Case kCases[] = {
        {"Q after other bytes", [](StopPipe& p) { p.Write("xyzQ"); }},
        {"lower-case q", [](StopPipe& p) { p.Write("q"); }},
        {"end of input", [](StopPipe& p) { p.CloseWriter(); }},
    };
    for (const Case& c : kCases) {
        test::FakeAudioBackend backend;
        backend.chunks = 30;
        // Let the fake deliver before the stop is seen: its chunks come at once.
        const PipeRun run = RunPipe(backend, PipeOptions(), c.stop);
        EXPECT_EQ(run.exitCode, 0) << c.what;
        EXPECT_NE(run.log.find("[PIPE] Received stop signal\n"), std::string::npos) << c.what;
        EXPECT_NE(run.log.find("[PIPE] Capturing system audio...\n"), std::string::npos) << c.what;
        for (size_t i = 0; i < run.frames.size(); ++i) EXPECT_EQ(run.frames[i].sequence, i) << c.what;
    }
}

TEST(PipeMode, DurationEndsTheCaptureAndTheAudioSurvivesTheTrip) {
    test::FakeAudioBackend backend;
    backend.chunks = 100;
    Options options = PipeOptions();
    options.durationSeconds = 1;
    const PipeRun run = RunPipe(backend, options, [](StopPipe&) {});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.frames.size(), 100u);
    EXPECT_NE(run.log.find("[PIPE] First frame: 48000Hz 2ch 16bit, 480 samples\n"), std::string::npos);
    EXPECT_NE(run.log.find("[PIPE] Done. Sent 100 packets (1.0 sec)\n"), std::string::npos);
    EXPECT_NEAR(test::DominantFrequency(test::DecodeAll(run.frames)), 1000, 20);
}

TEST(PipeMode, ChoosesTheSourceFromTheOptions) {
    struct Case {
        const char* what;
        std::function<void(Options&, test::FakeAudioBackend&)> setup;
        int exitCode;
        std::vector<std::string> starts;
        const char* line;
    };
    const Case kCases[] = {
        {"include a process tree",
         [](Options& o, test::FakeAudioBackend&) { o.pid = 42; },
         0,
         {"include 42"},
         "[PIPE] Capturing PID 42 (INCLUDE mode)..."},
        {"an include that cannot start fails",
         [](Options& o, test::FakeAudioBackend& b) {
             o.pid = 42;
             b.processFails = true;
         },
         1,
         {"include 42"},
         "[PIPE] ERROR: Failed to start process capture (PID 42)"},
        {"exclude the caller's tree",
         [](Options& o, test::FakeAudioBackend&) { o.excludePid = 7; },
         0,
         {"exclude 7"},
         "[PIPE] Capturing system audio EXCLUDING PID 7 (anti-echo)..."},
        {"an exclude that cannot start falls back to the whole system",
         [](Options& o, test::FakeAudioBackend& b) {
             o.excludePid = 7;
             b.processFails = true;
         },
         0,
         {"exclude 7", "loopback"},
         "falling back to system loopback (call audio may echo)"},
        {"no loopback at all fails",
         [](Options&, test::FakeAudioBackend& b) { b.loopbackFails = true; },
         1,
         {"loopback"},
         "[PIPE] ERROR: Failed to start WASAPI capture"},
        {"a window wins over --pid and captures its audio processes",
         [](Options& o, test::FakeAudioBackend& b) {
             o.windowHandle = 5;
             o.pid = 42;
             b.sessions.windows[5] = 300;
             b.sessions.sessions = {{300, "player", true}};
             b.sessions.table.parent[300] = 1;
         },
         0,
         {"include 300"},
         "[PIPE] Per-app share: window PID 300 resolved to 1 audio pid(s)"},
        {"a handle that is no window captures silence",
         [](Options& o, test::FakeAudioBackend&) { o.windowHandle = 9; },
         0,
         {},
         "[CAPTURE] MultiCapturer: 0/0 source(s) capturing, mixer running"},
    };
    for (const Case& c : kCases) {
        test::FakeAudioBackend backend;
        Options options = PipeOptions();
        c.setup(options, backend);
        const PipeRun run = RunPipe(backend, options, [](StopPipe& p) { p.Write("Q"); });
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(run.starts, c.starts) << c.what;
        EXPECT_NE(run.log.find(c.line), std::string::npos) << c.what << "\n" << run.log;
    }
}

TEST(MultiProcessCapturer, DeliversSilenceAtTheWallClockPaceWithNoSources) {
    test::FakeAudioBackend backend;
    MultiProcessCapturer capturer(backend);
    std::atomic<int> chunks{0};
    std::atomic<bool> silent{true};
    ASSERT_TRUE(capturer.Start(
        [&](const int16_t* samples, int, int rate, uint64_t channels, uint64_t frames) {
            if (rate != 48000 || channels != 2 || frames != 480 || test::Rms(samples, 960) != 0)
                silent = false;
            ++chunks;
        },
        {}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (chunks.load() < 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    capturer.Stop();
    EXPECT_GE(chunks.load(), 5);
    EXPECT_TRUE(silent.load());
}

TEST(MultiProcessCapturer, KeepsOnlyTheNewest200MillisecondsOfASource) {
    test::FakeAudioBackend backend;
    backend.chunks = 0;  // the source itself delivers nothing
    MultiProcessCapturer capturer(backend);
    ASSERT_TRUE(capturer.Start(nullptr, {11}));
    // Far more than the mixer drains in the moment between these calls.
    const std::vector<int16_t> big(40000, 1);
    capturer.OnSourceChunk(0, big.data(), 20000);
    EXPECT_LE(capturer.QueuedSamples(0), MultiProcessCapturer::kQueueCapSamples);
    EXPECT_GE(capturer.QueuedSamples(0), MultiProcessCapturer::kQueueCapSamples - 960 * 5);
    capturer.Stop();
}

class FileModesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        _dir = std::filesystem::temp_directory_path() /
               ("sidecar_modes_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(_dir);
    }
    void TearDown() override { std::filesystem::remove_all(_dir); }
    std::string Base() const { return (_dir / "cap").string(); }
    std::filesystem::path _dir;
};

TEST_F(FileModesTest, DirectModeWritesTheChosenFiles) {
    struct Case {
        const char* mode;
        const char* format;
        int rate;
        bool wav, ogg;
    };
    const Case kCases[] = {
        {"system", "both", 48000, true, true},
        {"system", "wav", 48000, true, false},
        {"system", "mp3", 48000, false, false},
        {"process", "both", 44100, true, false},
    };
    for (const Case& c : kCases) {
        test::LogCapture log;
        test::FakeAudioBackend backend;
        backend.chunks = 100;
        backend.processRate = c.rate;
        Options options;
        options.mode = c.mode;
        options.format = c.format;
        options.output = Base();
        options.durationSeconds = 1;
        MemoryByteSource in({});
        MemoryByteSink out;
        ModeEnv env{in, out, -1, backend};
        std::filesystem::remove(Base() + ".wav");
        std::filesystem::remove(Base() + ".ogg");
        EXPECT_EQ(RunDirectMode(options, env), 0) << c.format;
        EXPECT_EQ(std::filesystem::exists(Base() + ".wav"), c.wav) << c.mode << " " << c.format;
        EXPECT_EQ(std::filesystem::exists(Base() + ".ogg"), c.ogg) << c.mode << " " << c.format;
        EXPECT_EQ(log.Contains("WAV:  "), c.wav);
        EXPECT_EQ(log.Contains("OGG:  "), c.ogg);
        if (c.wav) {
            EXPECT_EQ(std::filesystem::file_size(Base() + ".wav"), 44u + 100u * c.rate / 100 * 4);
        }
        if (c.rate != 48000) {
            EXPECT_TRUE(log.Contains("WARNING: Capture rate is 44100Hz. Opus requires 48kHz.\n"));
        }
        if (std::string(c.mode) == "process") {
            EXPECT_TRUE(log.Contains("Capturing process audio (EXCLUDE-self, PID "));
        }
    }
}

TEST_F(FileModesTest, PacketModeWithNoQueueDropsEveryPacket) {
    struct Case {
        int queueCap;
        bool allDropped;
    };
    for (const Case c : {Case{0, true}, Case{1000, false}}) {
        test::LogCapture log;
        test::FakeAudioBackend backend;
        backend.chunks = 50;
        Options options;
        options.mode = "packet";
        options.queueCap = c.queueCap;
        options.durationSeconds = 1;
        options.output = Base();
        MemoryByteSource in({});
        MemoryByteSink out;
        ModeEnv env{in, out, -1, backend};
        EXPECT_EQ(RunPacketMode(options, env), 0);
        EXPECT_TRUE(log.Contains("Encoded:     50 packets\n"));
        EXPECT_EQ(log.Contains("Dropped:     50 packets (queue full)\n"), c.allDropped) << log.text();
        EXPECT_EQ(std::filesystem::file_size(Base() + "_raw.wav"), 44u + 50u * 1920u);
        EXPECT_EQ(std::filesystem::file_size(Base() + "_direct_roundtrip.wav"), 44u + 50u * 1920u);
        if (c.allDropped) {
            EXPECT_EQ(std::filesystem::file_size(Base() + "_packet_decoded.wav"), 44u);
        }
    }
}

}  // namespace modes_with_fakes_test
}  // namespace audio_sidecar
