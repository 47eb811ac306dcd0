// The program as the application runs it: a child process with piped standard streams, against a
// private PulseAudio daemon with a null sink (and a private X server for window lookups). Every test
// starts its own daemon, so tests never hear each other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "audio_sidecar/opus_packet_encoder.h"
#include "test_audio.h"
#include "test_x_server.h"

// POSIX leaves this declaration to the program. Spawn copies the list at each call, so variables
// set with setenv before a spawn reach the child.
extern char** environ;

namespace audio_sidecar {
namespace sound_server_test {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(15);

template <typename Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds within = kDeadline) {
    // The condition is tested before the clock on each round, so it runs at least once, and a
    // change during the last sleep still counts as success.
    const auto end = Clock::now() + within;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(5));  // polling interval, not a wait for an event
    }
    return true;
}

// Starts a program found through PATH and returns its pid, or -1 when the spawn fails. The child
// gets this process's environment followed by extraEnv.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    // Pointers are taken only after envStrings is complete, because growing the vector could move
    // the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

void StopChild(pid_t& pid) {
    // The guard matters: kill with pid 0 signals the caller's whole process group, and with -1
    // every process it may signal. Resetting the pid at the end makes a second call harmless.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

// A private sound server with one null sink, reached through its own socket.
class PulseServer {
  public:
    PulseServer() {
        // The pid in the name keeps test processes that run at the same time apart. Within one
        // process the path is always the same, so two of these objects must not live at once.
        _dir = std::filesystem::temp_directory_path() / ("sidecar_pulse_" + std::to_string(::getpid()));
        std::filesystem::remove_all(_dir);
        std::filesystem::create_directories(_dir / "run");
        _socket = (_dir / "native").string();
        // Without daemonizing, the server stays the direct child whose pid StopChild can signal
        // and reap. The -n switch skips the default startup script, so the null sink is the only
        // sink loaded here and becomes the default one.
        _pid = Spawn({"pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                      "--disable-shm=yes", "--log-target=stderr", "--log-level=error",
                      "--load=module-native-protocol-unix socket=" + _socket + " auth-anonymous=1",
                      "--load=module-null-sink sink_name=tarvex_test rate=48000 channels=2"},
                     {"HOME=" + _dir.string(), "XDG_RUNTIME_DIR=" + (_dir / "run").string(),
                      "XDG_CONFIG_HOME=" + _dir.string()});
        ::setenv("PULSE_SERVER", ("unix:" + _socket).c_str(), 1);
        // The socket file alone does not prove that streams are accepted, so readiness means
        // opening a real playback stream. The probe names no server and finds this one through
        // PULSE_SERVER, which must therefore be set first.
        _ready = WaitUntil([this] {
            if (!std::filesystem::exists(_socket)) return false;
            const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
            pa_simple* probe = pa_simple_new(nullptr, "probe", PA_STREAM_PLAYBACK, nullptr, "probe", &spec,
                                             nullptr, nullptr, nullptr);
            if (probe == nullptr) return false;
            pa_simple_free(probe);
            return true;
        });
    }
    ~PulseServer() {
        // The daemon is reaped before its directory goes, so it can't write there during the
        // removal.
        StopChild(_pid);
        std::filesystem::remove_all(_dir);
    }
    bool ready() const { return _ready; }

  private:
    std::filesystem::path _dir;
    std::string _socket;
    pid_t _pid = -1;
    bool _ready = false;
};

// Plays a 1000 Hz tone into the default sink from this process until stopped.
class TonePlayer {
  public:
    TonePlayer() {
        _thread = std::thread([this] {
            const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
            // The second field asks for a target buffer of 7680 bytes, which is 40 ms at 192000
            // bytes per second. A value of -1 leaves the choice to the server.
            pa_buffer_attr attr{static_cast<uint32_t>(-1), 3840 * 2, static_cast<uint32_t>(-1),
                                static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)};
            pa_simple* out = pa_simple_new(nullptr, "tone", PA_STREAM_PLAYBACK, nullptr, "tone", &spec,
                                           nullptr, &attr, nullptr);
            if (out == nullptr) return;
            // pa_simple_write blocks while the buffer is full, which paces the loop at playback
            // speed. The limit of 3000 blocks ends it after about 30 seconds of sound in any case.
            for (size_t block = 0; _running.load() && block < 3000; ++block) {
                const std::vector<int16_t> tone = test::Tone(1000, 480, 12000, block * 480);
                pa_simple_write(out, tone.data(), tone.size() * 2, nullptr);
            }
            pa_simple_free(out);
        });
    }
    ~TonePlayer() {
        // The flag must be cleared before the join, or the join would wait until the block limit
        // is reached.
        _running = false;
        _thread.join();
    }

  private:
    std::atomic<bool> _running{true};
    std::thread _thread;
};

// Records the null sink's monitor from this process.
class MonitorRecorder {
  public:
    MonitorRecorder() {
        _thread = std::thread([this] {
            const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
            // The last field asks for fragments of 1920 bytes, 10 ms of stereo, the same size as
            // one read below. Larger fragments would make the recording arrive late and in lumps.
            pa_buffer_attr attr{static_cast<uint32_t>(-1), 0, 0, 0, 1920};
            pa_simple* in = pa_simple_new(nullptr, "recorder", PA_STREAM_RECORD, "tarvex_test.monitor", "rec",
                                          &spec, nullptr, &attr, nullptr);
            if (in == nullptr) return;
            std::vector<int16_t> block(960);
            while (_running.load()) {
                if (pa_simple_read(in, block.data(), block.size() * 2, nullptr) < 0) break;
                // Locked only after the blocking read, so samples() never has to wait for sound to
                // arrive.
                std::lock_guard lock(_mutex);
                _samples.insert(_samples.end(), block.begin(), block.end());
            }
            pa_simple_free(in);
        });
    }
    ~MonitorRecorder() {
        _running = false;
        _thread.join();
    }
    // Returns a copy, so the caller can analyse it while the recording goes on.
    std::vector<int16_t> samples() {
        std::lock_guard lock(_mutex);
        return _samples;
    }

  private:
    std::atomic<bool> _running{true};
    std::mutex _mutex;
    std::vector<int16_t> _samples;
    std::thread _thread;
};

// The helper as a child with piped standard input, output and error.
class Sidecar {
  public:
    explicit Sidecar(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        int in[2], out[2], err[2];
        // Close-on-exec keeps the parent's pipe ends out of the child. If the child inherited
        // in[1], it would hold its own input open and never see the end of it. The dup2 actions
        // below make descriptors 0, 1 and 2 without that flag, so they survive the exec.
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> argv{AUDIO_SIDECAR_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        _pid = Spawn(argv, env, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // The parent has now closed its copies of the child's ends. Had it kept out[1] or err[1],
        // the drains would never reach end of file and their joins would hang.
        _stdin = in[1];
        // Each output has its own thread, so a full pipe on one can't block the child while the
        // other is being read. The descriptor is captured by value because the arrays end with the
        // constructor.
        _outThread = std::thread([this, fd = out[0]] { Drain(fd, _out); });
        _errThread = std::thread([this, fd = err[0]] { Drain(fd, _err); });
    }
    // The order matters: the drains end when the child's pipe ends close, so the child must be
    // gone before they are joined. After Wait the pid is -1 and the signal is skipped.
    ~Sidecar() {
        CloseStdin();
        if (_pid > 0) StopChild(_pid);
        JoinDrains();
    }
    pid_t pid() const { return _pid; }
    // ASSERT_EQ returns from the function it stands in, so this must stay void, and a failure here
    // does not end the calling test by itself.
    void Write(const void* data, size_t size) { ASSERT_EQ(::write(_stdin, data, size), ssize_t(size)); }
    void Write(const std::vector<uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }
    void CloseStdin() {
        if (_stdin >= 0) ::close(_stdin);
        // The reset allows a test to close the input early and the destructor to call this again.
        _stdin = -1;
    }
    std::string err() {
        std::lock_guard lock(_mutex);
        return std::string(_err.begin(), _err.end());
    }
    std::vector<uint8_t> out() {
        std::lock_guard lock(_mutex);
        return _out;
    }
    // Searches everything written to standard error so far and consumes nothing, so text that
    // appeared before the call matches at once.
    bool WaitForLine(const std::string& text) {
        return WaitUntil([&] { return err().find(text) != std::string::npos; });
    }
    // The exit code, or -1 when the process had to be killed.
    int Wait() {
        int status = 0;
        // WNOHANG keeps each poll from blocking, so a child that hangs costs at most kDeadline
        // before it is killed.
        const bool exited = WaitUntil([&] { return ::waitpid(_pid, &status, WNOHANG) == _pid; });
        if (!exited) {
            StopChild(_pid);
            return -1;
        }
        // The child has been reaped and the system may reuse its pid, so the destructor must not
        // signal it.
        _pid = -1;
        // Everything the child wrote before it ended is read once its pipes close.
        JoinDrains();
        // Death by a signal also gives -1, so a crash can't pass for an exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    // Both Wait and the destructor call this; joining a thread twice would throw, hence the
    // joinable checks.
    void JoinDrains() {
        if (_outThread.joinable()) _outThread.join();
        if (_errThread.joinable()) _errThread.join();
    }

    void Drain(int fd, std::vector<uint8_t>& into) {
        uint8_t buffer[4096];
        for (;;) {
            // Reads without the lock, so out() and err() stay available while the child is quiet.
            // Zero means that the write ends are closed; an error ends the loop too.
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n <= 0) break;
            std::lock_guard lock(_mutex);
            into.insert(into.end(), buffer, buffer + n);
        }
        ::close(fd);
    }

    pid_t _pid = -1;
    int _stdin = -1;
    std::mutex _mutex;
    std::vector<uint8_t> _out, _err;
    std::thread _outThread, _errThread;
};

// GoogleTest builds a new fixture object for each test, so each one gets its own daemon. A failed
// assertion in SetUp keeps the test body from running.
class SoundServerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(_server.ready()) << "private pulseaudio did not start"; }
    PulseServer _server;
};

// One capture run: the arguments, the log text that shows it has started, and whether the tone
// must be heard or must be absent.
struct CaptureCase {
    const char* what;
    std::vector<std::string> args;
    const char* startedLine;
    bool hearsTone;
};

// Captures while this process plays a tone, stops with "Q" and checks what the frames decode to.
void CaptureWhilePlaying(const CaptureCase& c) {
    Sidecar sidecar(c.args);
    // The tone begins only after this line appears, so the capture is already running when the new
    // stream shows up.
    ASSERT_TRUE(sidecar.WaitForLine(c.startedLine)) << c.what << "\n" << sidecar.err();
    {
        TonePlayer tone;
        // Frames are expected in the silent case too, so this wait applies to both. It proves that
        // a later result of no sound comes from silence and not from missing output.
        ASSERT_TRUE(WaitUntil([&] { return test::ParseOpusFrames(sidecar.out()).size() >= 100; }))
            << c.what << "\n"
            << sidecar.err();
        if (c.hearsTone) {
            // The result is not asserted here: if nothing loud arrives, the frequency below comes
            // out as 0 and that check fails.
            WaitUntil([&] {
                return test::LoudBlocks(test::DecodeAll(test::ParseOpusFrames(sidecar.out()))) >= 30;
            });
        }
    }
    sidecar.Write("Q", 1);
    EXPECT_EQ(sidecar.Wait(), 0) << c.what;
    EXPECT_NE(sidecar.err().find("[PIPE] Received stop signal"), std::string::npos) << c.what;
    const std::vector<test::ParsedFrame> frames = test::ParseOpusFrames(sidecar.out());
    // Sequence numbers must start at 0 and have no gaps, so a lost, repeated or reordered frame
    // fails here.
    for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i].sequence, i) << c.what;
    const double hz = test::DominantFrequency(test::DecodeAll(frames));
    if (c.hearsTone) {
        EXPECT_NEAR(hz, 1000, 25) << c.what;
    } else {
        // DominantFrequency returns exactly 0 when no block lies in a loud stretch, so silence can
        // be compared without a tolerance.
        EXPECT_EQ(hz, 0) << c.what;
    }
}

TEST_F(SoundServerTest, PipeModeCapturesTheSystemSound) {
    CaptureWhilePlaying(
        {"system", {"--mode", "pipe", "--duration", "0"}, "[PIPE] Capturing system audio...", true});
}

TEST_F(SoundServerTest, PipeModeCapturesOnlyTheChosenProcessTree) {
    // TonePlayer is a thread of this process, so the test's own pid is the player's. Including it
    // must give the tone, and excluding it leaves nothing to hear.
    const std::string self = std::to_string(::getpid());
    const CaptureCase kCases[] = {
        {"include the player",
         {"--mode", "pipe", "--duration", "0", "--pid", self},
         "(INCLUDE mode)...",
         true},
        {"exclude the player",
         {"--mode", "pipe", "--duration", "0", "--exclude-pid", self},
         "(anti-echo)...",
         false},
        // The player starts its sound after the capture began: its window is still heard.
        {"the player's window pid",
         {"--mode", "pipe", "--duration", "0", "--window-pid", self},
         "[PIPE] Capturing per-app audio (INCLUDE+mix)...",
         true},
    };
    for (const CaptureCase& c : kCases) CaptureWhilePlaying(c);
}

TEST_F(SoundServerTest, PipeModeStopsAtTheEndOfInput) {
    Sidecar sidecar({"--mode", "pipe", "--duration", "0"});
    ASSERT_TRUE(sidecar.WaitForLine("[PIPE] Capturing system audio..."));
    // No "Q" is written: the end of input alone must lead to the same stop message and a normal
    // exit.
    sidecar.CloseStdin();
    EXPECT_EQ(sidecar.Wait(), 0);
    EXPECT_NE(sidecar.err().find("[PIPE] Received stop signal"), std::string::npos);
    EXPECT_NE(sidecar.err().find("[PIPE] Done. Sent "), std::string::npos);
}

TEST_F(SoundServerTest, RenderModePlaysFramedOpusIntoTheSink) {
    // Started before the helper, so the recording covers its playback from the first packet.
    MonitorRecorder recorder;
    Sidecar sidecar({"--mode", "render"});
    ASSERT_TRUE(sidecar.WaitForLine("[RENDER] Audio output ready")) << sidecar.err();
    std::vector<uint8_t> input;
    test::AppendGainFrame(input, 1.0f);
    OpusPacketEncoder encoder(48000, 2, 2049);
    std::vector<uint8_t> packet;
    for (uint32_t i = 0; i < 80; ++i) {
        const std::vector<int16_t> tone = test::Tone(1000, 480, 12000, i * 480);
        const int n = encoder.Encode(tone.data(), 480, packet);
        test::AppendOpusFrame(input, i, std::vector<uint8_t>(packet.begin(), packet.begin() + n));
        // The length is followed by exactly 4005 filler bytes. The reader has to consume them all
        // to find the next record, and the count of 80 below shows that no neighbour was lost. The
        // comma keeps both calls under the if.
        if (i == 40) test::AppendLe16(input, 4005), input.resize(input.size() + 4005, 0x5A);  // a bad record
    }
    sidecar.Write(input);
    // The sound is awaited while the input is still open, because closing it ends the mode. 30
    // blocks are 300 ms of the 800 ms sent.
    EXPECT_TRUE(WaitUntil([&] { return test::LoudBlocks(recorder.samples()) >= 30; })) << sidecar.err();
    sidecar.CloseStdin();
    EXPECT_EQ(sidecar.Wait(), 0);
    EXPECT_NEAR(test::DominantFrequency(recorder.samples()), 1000, 25);
    EXPECT_NE(sidecar.err().find("[RENDER] Bad payload len 4005, skipping"), std::string::npos);
    EXPECT_NE(sidecar.err().find("[RENDER] Done. Played 80 packets"), std::string::npos);
}

TEST(SoundServerMissing, CaptureAndPlaybackFailAtStartWithExitCode1) {
    const std::vector<std::string> env{"PULSE_SERVER=unix:/nonexistent/sidecar/socket"};
    struct Case {
        std::vector<std::string> args;
        const char* line;
    };
    const Case kCases[] = {
        {{"--mode", "pipe", "--duration", "0"}, "[PIPE] ERROR: Failed to start WASAPI capture"},
        {{"--mode", "pipe", "--duration", "0", "--pid", std::to_string(::getpid())},
         "[PIPE] ERROR: Failed to start process capture"},
        {{"--mode", "render"}, "[RENDER] ERROR: audio output open failed"},
        {{"--mode", "render-pcm"}, "[RENDER-PCM] ERROR: audio output open failed"},
    };
    for (const Case& c : kCases) {
        Sidecar sidecar(c.args, env);
        // Standard input is still open here, so the exit comes from the failed start and not from
        // the end of input.
        EXPECT_EQ(sidecar.Wait(), 1) << c.line;
        EXPECT_NE(sidecar.err().find(c.line), std::string::npos) << sidecar.err();
    }
}

TEST(CommandLine, BadOptionsAndModesExitWith1AndHelpWith0) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* line;
    };
    // An option that lacks its value is reported as unknown, and mode names are case-sensitive.
    const Case kCases[] = {
        {{"--bogus"}, 1, "Unknown option: --bogus\nUsage: audio_sidecar.exe [options]"},
        {{"--mode"}, 1, "Unknown option: --mode"},
        {{"--mode", "Pipe"}, 1, "ERROR: Unknown mode 'Pipe'\nUsage:"},
        {{"-h"}, 0, "Usage: audio_sidecar.exe [options]"},
    };
    for (const Case& c : kCases) {
        Sidecar sidecar(c.args);
        EXPECT_EQ(sidecar.Wait(), c.code) << c.line;
        EXPECT_NE(sidecar.err().find(c.line), std::string::npos) << sidecar.err();
        // Usage and errors belong on standard error, because standard output carries the binary
        // frames.
        EXPECT_TRUE(sidecar.out().empty());
    }
}

TEST(CommandLine, SigintStopsACaptureInOrder) {
    // GoogleTest does not allow TEST and TEST_F in one suite, so this test makes its own server
    // instead of using the fixture.
    PulseServer server;
    ASSERT_TRUE(server.ready());
    Sidecar sidecar({"--mode", "pipe", "--duration", "0"});
    ASSERT_TRUE(sidecar.WaitForLine("[PIPE] Capturing system audio..."));
    ::kill(sidecar.pid(), SIGINT);
    // Wait gives -1 for a process killed by a signal, so 0 shows that SIGINT was handled and the
    // program left by a normal exit.
    EXPECT_EQ(sidecar.Wait(), 0);
    EXPECT_NE(sidecar.err().find("\nStopping...\n"), std::string::npos);
    EXPECT_NE(sidecar.err().find("[PIPE] Done. Sent "), std::string::npos);
}

TEST_F(SoundServerTest, WindowIdResolvesToItsProcessAndCapturesItsSound) {
    // Must come before the helper is spawned: the X server's constructor sets DISPLAY, and Spawn
    // copies the environment as it is at that moment.
    test::TestXServer x;
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    // The window is labelled with the test's own pid, the process that TonePlayer plays from, so a
    // lookup by window must lead to the tone.
    const uint64_t window = x.CreateWindowOwnedBy(static_cast<uint32_t>(::getpid()));
    // The player runs before the capture starts, so its stream is one of the window's sessions.
    TonePlayer tone;
    Sidecar sidecar({"--mode", "pipe", "--duration", "0", "--window-xid", std::to_string(window)});
    ASSERT_TRUE(sidecar.WaitForLine("[PIPE] Capturing per-app audio (INCLUDE+mix)...")) << sidecar.err();
    EXPECT_NE(sidecar.err().find("window PID " + std::to_string(::getpid()) + " resolved to 1 audio pid(s)"),
              std::string::npos)
        << sidecar.err();
    ASSERT_TRUE(WaitUntil([&] {
        return test::LoudBlocks(test::DecodeAll(test::ParseOpusFrames(sidecar.out()))) >= 30;
    })) << sidecar.err();
    sidecar.Write("Q", 1);
    EXPECT_EQ(sidecar.Wait(), 0);
    EXPECT_NEAR(test::DominantFrequency(test::DecodeAll(test::ParseOpusFrames(sidecar.out()))), 1000, 25);

    // An id without a window is not fatal. The lookup falls back to pid 0 with no audio processes,
    // and the capture still starts and runs until its input ends.
    Sidecar notAWindow({"--mode", "pipe", "--duration", "0", "--window-xid", "123456789"});
    ASSERT_TRUE(notAWindow.WaitForLine("[PIPE] Capturing per-app audio (INCLUDE+mix)..."))
        << notAWindow.err();
    EXPECT_NE(notAWindow.err().find("hwnd 123456789 is not a valid window"), std::string::npos);
    EXPECT_NE(notAWindow.err().find("window PID 0 resolved to 0 audio pid(s)"), std::string::npos);
    notAWindow.CloseStdin();
    EXPECT_EQ(notAWindow.Wait(), 0);
}

}  // namespace sound_server_test
}  // namespace audio_sidecar
