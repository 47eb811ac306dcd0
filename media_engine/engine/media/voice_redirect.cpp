/*
 * Copies remote voices to a playback child and silences them in this process. Starting collects
 * the source pads of the tracks' volume elements, spawns the child if none runs, and puts a buffer
 * probe on each new pad. The probes cut the sound into records and push them to a shared feed,
 * whose detached writer thread sends them over a socket. Stopping undoes this in order: probes
 * first, then the feed, then the child. The object's own mutex covers the taps, feed and process
 * id, while the feed has a separate one for the streaming threads.
 */
#include "voice_redirect.h"

#include "tarvex/media/engine/peer_connection.h"
#include "tarvex/log_area.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

#include <gst/gst.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>
#include "tarvex/program_files.h"

extern char** environ;

namespace tarvex::media {

namespace {

constexpr const LogArea& kLog = logs::auScreen;

// Sound waiting for the child beyond this is late and dropped (about half a second of stereo).
constexpr size_t kMaxQueuedBytes = 96 * 1024;
// Samples per record, so that one record stays well inside the 16-bit length.
constexpr size_t kMaxRecordSamples = 4096;

}  // namespace

// The child's input: GStreamer's threads queue records, one writer thread sends them. It lives as
// long as any probe or the writer holds it, so a probe that is still running while the redirect
// stops writes into a closed queue and nothing else.
struct VoiceRedirect::Feed {
    explicit Feed(int fd) : fd(fd) {}
    // The descriptor closes with the last holder, so its number cannot be reused while the writer
    // is still in send.
    ~Feed() {
        if (fd >= 0) ::close(fd);
    }

    void push(std::vector<unsigned char> bytes) {
        std::lock_guard lock(mutex);
        // A record is dropped whole, which keeps the framing intact. Full records take 8198 bytes,
        // so 11 of them (90178) fit in the 98304 allowed and a twelfth (98376) is refused.
        if (closing || queuedBytes + bytes.size() > kMaxQueuedBytes) return;
        queuedBytes += bytes.size();
        queue.push_back(std::move(bytes));
        ready.notify_one();
    }

    void close() {
        std::lock_guard lock(mutex);
        closing = true;
        ready.notify_all();
    }

    // Runs on the writer thread until closed or the child stops reading; then closes the input.
    void run() {
        for (;;) {
            std::vector<unsigned char> bytes;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return closing || !queue.empty(); });
                // Closing is tested before the queue, so records still waiting are discarded, not
                // played out.
                if (closing) break;
                bytes = std::move(queue.front());
                queue.pop_front();
                queuedBytes -= bytes.size();
            }
            size_t sent = 0;
            while (sent < bytes.size()) {
                // The lock is not held here: a child that reads slowly blocks this thread but not
                // the probes in push. MSG_NOSIGNAL turns a vanished reader into an error instead
                // of a SIGPIPE that could end the process.
                const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // This is the feed's own close: it makes push refuse further records and ends
                    // the outer loop on its next pass.
                    close();
                    break;
                }
                // A stream socket may take part of a record; the rest must follow before the next
                // record starts.
                sent += size_t(n);
            }
        }
        ::shutdown(fd, SHUT_WR);
    }

    int fd;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::vector<unsigned char>> queue;
    size_t queuedBytes = 0;
    bool closing = false;
};

// What removeTaps needs to undo one redirection; the id lets start skip a track that is already
// tapped.
struct VoiceRedirect::Tap {
    QString trackId;
    GstPad* pad = nullptr;  // owned reference
    gulong probe = 0;
};

namespace {

struct ProbeData {
    // A heap-held share of the feed, owned by the probe and released in freeProbeData.
    std::shared_ptr<VoiceRedirect::Feed>* feed;
    unsigned char streamId;
};

// The decoded sound after the track's volume: copied to the child, then silenced here.
GstPadProbeReturn redirectSound(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* probe = static_cast<ProbeData*>(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) return GST_PAD_PROBE_OK;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const char* format = gst_structure_get_string(s, "format");
    int rate = 0, channels = 0;
    gst_structure_get_int(s, "rate", &rate);
    gst_structure_get_int(s, "channels", &channels);
    const bool s16 = g_strcmp0(format, "S16LE") == 0;
    const bool f32 = g_strcmp0(format, "F32LE") == 0;
    // The format string belongs to the caps, so both comparisons are made before this reference
    // goes.
    gst_caps_unref(caps);
    // A record has 16 bits for the rate and 8 for the channel count. Sound that does not fit, or
    // is in another sample format, passes on unchanged and plays in this process.
    if ((!s16 && !f32) || rate <= 0 || rate > 65535 || channels <= 0 || channels > 255)
        return GST_PAD_PROBE_OK;

    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
    std::vector<short> samples;
    if (s16) {
        samples.resize(map.size / sizeof(short));
        std::memcpy(samples.data(), map.data, samples.size() * sizeof(short));
    } else {
        samples.resize(map.size / sizeof(float));
        const auto* in = reinterpret_cast<const float*>(map.data);
        // Clamping keeps loud samples from overflowing: 2.0 becomes 32767, 0.5 becomes 16383 and
        // -1.0 becomes -32767.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = short(std::clamp(in[i], -1.0f, 1.0f) * 32767.0f);
    }
    gst_buffer_unmap(buffer, &map);
    // Rounded down to whole frames so that no record splits one: with 6 channels the step is 4092
    // samples, or 682 frames.
    const size_t step = kMaxRecordSamples - kMaxRecordSamples % size_t(channels);
    for (size_t at = 0; at < samples.size(); at += step) {
        const size_t count = std::min(step, samples.size() - at);
        (*probe->feed)
            ->push(VoiceRedirect::pcmRecord(probe->streamId, rate, channels, samples.data() + at,
                                            count / size_t(channels)));
    }

    // This takes over the old reference and may return a copy when the buffer is shared, so other
    // holders keep their sound. The result must go back into the probe info below, as the old
    // pointer may no longer be valid.
    buffer = gst_buffer_make_writable(buffer);
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        // Zero bytes are silence in both accepted formats. The buffer stays in the stream at its
        // full length, so the in-process sink keeps its timing.
        std::memset(map.data, 0, map.size);
        gst_buffer_unmap(buffer, &map);
    }
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

void freeProbeData(gpointer data) {
    auto* probe = static_cast<ProbeData*>(data);
    delete probe->feed;
    delete probe;
}

// Not a pure query: a child that has ended is reaped by this call, so after a false answer the
// caller must forget the pid. A failed wait counts as ended too.
bool processAlive(pid_t pid) {
    return ::waitpid(pid, nullptr, WNOHANG) == 0;
}

}  // namespace

VoiceRedirect::VoiceRedirect() = default;

VoiceRedirect::~VoiceRedirect() {
    stop();
}

QString VoiceRedirect::helperPath() {
    return program_files::helperPath();
}

std::vector<unsigned char> VoiceRedirect::pcmRecord(unsigned char streamId, int rate, int channels,
                                                    const short* samples, size_t frames) {
    const size_t sampleBytes = frames * size_t(channels) * 2;
    // The length leaves out its own two bytes. For 480 stereo frames it is 4 + 1920 = 1924, stored
    // as 0x84 0x07 in a vector of 1926 bytes; it has to stay within 65535.
    const size_t length = 4 + sampleBytes;
    std::vector<unsigned char> out(2 + length);
    out[0] = static_cast<unsigned char>(length & 0xFF);
    out[1] = static_cast<unsigned char>((length >> 8) & 0xFF);
    out[2] = streamId;
    out[3] = static_cast<unsigned char>(rate & 0xFF);
    out[4] = static_cast<unsigned char>((rate >> 8) & 0xFF);
    out[5] = static_cast<unsigned char>(channels);
    for (size_t i = 0; i < frames * size_t(channels); ++i) {
        // The unsigned cast keeps the bit pattern for the shift: -2 becomes 0xFFFE and is written
        // as FE FF.
        const auto v = static_cast<unsigned short>(samples[i]);
        out[6 + 2 * i] = static_cast<unsigned char>(v & 0xFF);
        out[7 + 2 * i] = static_cast<unsigned char>(v >> 8);
    }
    return out;
}

// Expects the caller to hold _mutex. The pid and feed are set together, and just on success, so a
// failure leaves the redirect without a child.
bool VoiceRedirect::spawn() {
    const QString path = helperPath();
    if (!QFileInfo(path).isExecutable()) {
        kLog.info() << "voice redirect: no playback helper at" << path;
        return false;
    }
    int pair[2];
    // Close-on-exec keeps both ends out of started programs; the copy made on the child's standard
    // input does not carry the flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const QByteArray program = path.toLocal8Bit();
    char mode[] = "--mode";
    char render[] = "render-pcm";
    char* argv[] = {const_cast<char*>(program.constData()), mode, render, nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so the log line uses that and not errno.
    const int failed = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (failed != 0) {
        ::close(pair[0]);
        kLog.info() << "voice redirect: the playback helper did not start:" << strerror(failed);
        return false;
    }
    _pid = pid;
    _feed = std::make_shared<Feed>(pair[0]);
    // The writer holds its own share of the feed, so it can be detached and stop never waits for a
    // blocked send.
    std::thread([feed = _feed] { feed->run(); }).detach();
    return true;
}

qint64 VoiceRedirect::start(const std::vector<std::shared_ptr<RemoteTrack>>& tracks) {
    std::lock_guard lock(_mutex);
    if (_pid != 0 && !processAlive(_pid)) {
        // The child ended by itself: start over with a new one.
        removeTaps();
        _feed->close();
        _feed.reset();
        _pid = 0;
    }
    // Pads are gathered before the child is started, so no process is launched when there is
    // nothing to play. Each one carries a reference that goes to a tap or is released on failure.
    std::vector<std::pair<QString, GstPad*>> pads;
    for (const auto& track : tracks) {
        if (!track || track->video || !track->volume) continue;
        if (std::any_of(_taps.begin(), _taps.end(), [&](const Tap& t) { return t.trackId == track->id; }))
            continue;
        // Yields a strong reference, or null when the element is already gone.
        auto* element = static_cast<GstElement*>(g_weak_ref_get(static_cast<GWeakRef*>(track->volume)));
        if (!element) continue;
        if (GstPad* pad = gst_element_get_static_pad(element, "src")) pads.emplace_back(track->id, pad);
        gst_object_unref(element);
    }
    if (_pid == 0) {
        // With a child already running, an empty list is no failure: the call goes on and answers
        // the existing pid.
        if (pads.empty() || !spawn()) {
            for (auto& [id, pad] : pads) gst_object_unref(pad);
            return 0;
        }
    }
    for (auto& [id, pad] : pads) {
        auto* data = new ProbeData{new std::shared_ptr<Feed>(_feed), _nextStreamId++};
        const gulong probe =
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, redirectSound, data, freeProbeData);
        _taps.push_back(Tap{id, pad, probe});
    }
    kLog.info()
        << QStringLiteral("voice redirect: %1 track(s) play in process %2").arg(_taps.size()).arg(_pid);
    return _pid;
}

void VoiceRedirect::removeTaps() {
    for (Tap& tap : _taps) {
        // The probe goes before the pad reference, and from then on the track's sound reaches the
        // in-process sink again. Callers hold _mutex.
        gst_pad_remove_probe(tap.pad, tap.probe);
        gst_object_unref(tap.pad);
    }
    _taps.clear();
}

void VoiceRedirect::stop() {
    std::lock_guard lock(_mutex);
    removeTaps();
    // Wakes the writer, which shuts down its side of the socket; that is the end of input the
    // child sees.
    if (_feed) _feed->close();
    _feed.reset();
    if (_pid != 0) {
        // Clearing the pid at once lets a following start spawn a new child while the old one is
        // still being reaped.
        const pid_t pid = std::exchange(_pid, 0);
        // The child ends at the end of its input; it gets 2 s, then it is killed.
        std::thread([pid] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (std::chrono::steady_clock::now() < until) {
                // Any nonzero result ends the wait: the child was reaped or there is none to wait
                // for.
                if (::waitpid(pid, nullptr, WNOHANG) != 0) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }).detach();
    }
    _nextStreamId = 0;
}

qint64 VoiceRedirect::processId() const {
    std::lock_guard lock(_mutex);
    // A child that ended by itself keeps its pid here until start or stop runs.
    return _pid;
}

int VoiceRedirect::redirectedTrackCount() const {
    std::lock_guard lock(_mutex);
    return int(_taps.size());
}

}  // namespace tarvex::media
