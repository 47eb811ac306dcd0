/*
 * Runs driver child processes and talks to them over two pipes, one text line per command, with
 * binary data as hex. `spawn` starts the child and a reader thread; that thread sorts the child's
 * output into replies, events and payloads, all guarded by `_mutex`, and wakes waiters through
 * `_changed`. `command` writes a line and waits for the reply filed under its key, and the typed
 * calls go through it by way of `rawCall`. `shutdown` collects the child's usage and joins the
 * reader, so `restart` can hand over the ended process's events before it spawns the next one. The
 * free functions build on this to form servers of several installations, and read /proc for
 * processor time, memory and TCP connections.
 */
#include "node_harness.h"

#include <fstream>

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <sstream>

extern char** environ;

namespace tarvex::testing {

namespace {

// Two lowercase digits per byte, high half first: 0xAF becomes "af". Empty input becomes "-", so
// that it still counts as a word in a command line split at spaces.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        s[2 * i] = digits[bytes[i] >> 4];
        s[2 * i + 1] = digits[bytes[i] & 15];
    }
    return s.empty() ? "-" : s;
}

// Reads two digits at a time. The "-" that stands for no bytes has length 1, and 1 / 2 is 0, so it
// decodes to an empty vector without a special case.
std::vector<std::uint8_t> unhex(const std::string& s) {
    std::vector<std::uint8_t> out(s.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::stoi(s.substr(2 * i, 2), nullptr, 16));
    return out;
}

// Turns the "-" of `hex` back into an empty string, for the command that sends its arguments
// without that mark.
std::string unhexArg(const std::string& s) {
    return s == "-" ? std::string() : s;
}

}  // namespace

ProcessUsage processUsage(pid_t pid) {
    ProcessUsage usage;
    const auto proc = std::filesystem::path("/proc") / std::to_string(pid);
    std::ifstream stat(proc / "stat");
    std::string line;
    // A process that is gone has no stat file to read, so the zeros from the initializers are
    // returned.
    if (!std::getline(stat, line)) return usage;
    // The name (field 2) is in parentheses and may hold spaces; utime and stime are fields 14
    // and 15, the 12th and 13th after the state that follows the name.
    const auto close = line.rfind(')');
    // The last ')' is searched for because the name itself may contain one. Two characters on,
    // past the parenthesis and a space, starts field 3.
    if (close == std::string::npos) return usage;
    std::istringstream fields(line.substr(close + 2));
    std::string skip;
    // Skips fields 3 to 13, so the next two reads are fields 14 and 15.
    for (int i = 0; i < 11; ++i) fields >> skip;
    unsigned long long utime = 0, stime = 0;
    fields >> utime >> stime;
    // The kernel counts these times in clock ticks: at 100 ticks a second, 250 ticks are 2.5
    // seconds.
    usage.cpuSeconds = double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
    std::ifstream status(proc / "status");
    // The value is given in kB: "VmHWM: 2048 kB" yields 2048 * 1024 = 2097152 bytes. `stoull`
    // skips the blanks before the number and stops at the unit.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) usage.peakRssBytes = std::stoull(line.substr(6)) * 1024;
    return usage;
}

namespace {

// The process's established IPv4 TCP connections, as (local, remote) in /proc's hex notation.
std::set<std::pair<std::string, std::string>> establishedTcp(pid_t pid) {
    const auto proc = std::filesystem::path("/proc") / std::to_string(pid);
    std::set<std::string> sockets;
    std::error_code ec;
    // With `ec`, a folder that cannot be opened gives an empty range instead of an exception, and
    // so no sockets.
    for (const auto& fd : std::filesystem::directory_iterator(proc / "fd", ec)) {
        const auto target = std::filesystem::read_symlink(fd.path(), ec).string();
        // A socket's link reads "socket:[12345]": 8 characters before the inode and one after it,
        // so of 14 characters the 5 from position 8 are kept.
        if (!ec && target.rfind("socket:[", 0) == 0) sockets.insert(target.substr(8, target.size() - 9));
    }
    std::set<std::pair<std::string, std::string>> out;
    // This table covers the process's whole network namespace, other processes' sockets included.
    // The inodes gathered above pick out its own.
    std::ifstream table(proc / "net" / "tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        // State 01 is ESTABLISHED; listening and closing sockets are left out.
        if (state == "01" && sockets.contains(inode)) out.emplace(local, remote);
    }
    return out;
}

}  // namespace

// A connection shows up in both processes with its two addresses swapped: (X, Y) at one end is (Y,
// X) at the other. Counting a's pairs whose mirror b holds leaves out connections to third
// processes.
std::size_t tcpConnectionsBetween(pid_t a, pid_t b) {
    const auto ofB = establishedTcp(b);
    std::size_t count = 0;
    for (const auto& [local, remote] : establishedTcp(a)) count += ofB.contains({remote, local}) ? 1 : 0;
    return count;
}

// Follows the link to the running executable, so the result does not depend on the working
// directory.
std::filesystem::path programFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// Returns once the driver has reported that it is ready; the node itself is started later, by
// `startAt`.
Installation::Installation(std::filesystem::path dataDir, EventStream events)
    : _dataDir(std::move(dataDir)), _eventStream(events) {
    std::filesystem::create_directories(_dataDir);
    spawn();
}

Installation::~Installation() {
    shutdown();
}

// Expects that no driver runs and that the previous reader thread has been joined, since assigning
// to a joinable `std::thread` ends the program.
void Installation::spawn() {
    // A driver that died fails the command that writes to it, rather than
    // ending this process with SIGPIPE before the case can say which installation it was.
    static const bool ignorePipe = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignorePipe;
    int toChild[2], fromChild[2];
    // Close-on-exec, so a driver started later does not hold this one's input open.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not inherit close-on-exec, so the child keeps descriptors 0 and 1
    // while the pipe ends they came from close at exec.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    std::vector<std::string> env;
    // An inherited data folder is dropped before this installation's own is added, so the child
    // does not find two entries of that name.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("TARVEX_DATA_DIR=", 0) != 0) env.emplace_back(*e);
    env.push_back("TARVEX_DATA_DIR=" + _dataDir.string());
    env.push_back("TARVEX_PASSWORD_HASH_COST=interactive");
    // Holds pointers into the strings of `env`, so it is filled after the last string is added; a
    // later push_back could move them.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = (programFolder() / "tarvex_node_driver").string();
    std::string later = "--events-later";
    // Without the option the second entry is already the terminating null, and the driver gets no
    // argument.
    char* argv[] = {const_cast<char*>(program.c_str()),
                    _eventStream == EventStream::later ? later.data() : nullptr, nullptr};
    const int rc = posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv, envp.data());
    // This process then closes its copies of the child's pipe ends. Were the output's write end
    // still open here, the reader would not see the end of the output when the driver ends.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    _in = toChild[1];
    _out = fromChild[0];
    // After a restart this still holds true from the last reader. It is reset before the new
    // reader starts, or the wait for READY would give up at once.
    _ended = false;
    _reader = std::thread([this] { readLoop(); });
    // The empty line sends nothing and just waits for the driver's greeting.
    command("", "READY");
}

// Runs on `_reader` until the driver's output ends. The FILE takes over `_out`, and fclose closes
// the descriptor.
void Installation::readLoop() {
    FILE* f = ::fdopen(_out, "r");
    char* buffer = nullptr;
    std::size_t size = 0;
    ssize_t n;
    while ((n = ::getline(&buffer, &size, f)) > 0) {
        std::string line(buffer, static_cast<std::size_t>(n));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        std::lock_guard lock(_mutex);
        if (line == "READY") {
            _replies.emplace_back("READY", "");
        } else if (line.rfind("R ", 0) == 0) {
            // "R 7 00ff" is filed as key "7" with value "00ff". A reply without data, such as "R
            // H", has no second space: the key then runs to the end of the line and the value is
            // empty.
            const auto space = line.find(' ', 2);
            _replies.emplace_back(line.substr(2, space - 2),
                                  space == std::string::npos ? "" : line.substr(space + 1));
        } else if (line.rfind("E ", 0) == 0) {
            const auto frame = unhex(line.substr(2));
            wire::Reader r(frame.data(), frame.size());
            // One byte precedes the event in the frame and is read past before decoding.
            r.get<std::uint8_t>();
            _events.push_back(wire::decode<wire::NetworkEventRef>(r));
        } else if (line.rfind("I ", 0) == 0) {
            // Peer id, kind and body are words divided by blanks; an empty body arrives as "-" and
            // decodes to no bytes.
            std::istringstream in(line.substr(2));
            ReceivedPayload p;
            std::string body;
            in >> p.peerId >> p.kind >> body;
            p.body = unhex(body);
            _payloads.push_back(std::move(p));
        }
        // Commands, event waits and payload waits share this one condition variable, so all are
        // woken and each looks for its own.
        _changed.notify_all();
    }
    std::free(buffer);
    ::fclose(f);
    // Lets commands still waiting fail at once instead of sitting out their deadline.
    std::lock_guard lock(_mutex);
    _ended = true;
    _changed.notify_all();
}

// Replies are matched by key, so numbered calls from several threads may be answered in any order.
// Commands with a fixed key, such as "S", take the oldest reply under that key.
std::string Installation::command(const std::string& line, const std::string& replyKey) {
    if (!line.empty()) {
        const std::string text = line + "\n";
        // A lock apart from `_mutex`: a write can block while the pipe is full, and the reader
        // must still be able to take in the driver's output meanwhile.
        std::lock_guard writing(_writing);
        if (::write(_in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("the driver of " + _dataDir.string() + " is gone");
    }
    std::unique_lock lock(_mutex);
    std::string result;
    bool found = false;
    // The replies are searched before `_ended` is looked at, so an answer the driver gave just
    // before it ended is still delivered. The reply is removed when taken.
    _changed.wait_for(lock, std::chrono::seconds(60), [&] {
        for (auto it = _replies.begin(); it != _replies.end(); ++it)
            if (it->first == replyKey) {
                result = it->second;
                _replies.erase(it);
                found = true;
                return true;
            }
        return _ended;
    });
    if (!found) throw std::runtime_error("no reply from the driver for " + replyKey);
    return result;
}

// The counter gives each call its own key and runs on across restarts. As the third call, function
// 12 with the bytes 0a ff sends "C 3 12 0aff". The returned bytes still begin with the status byte
// that `call` checks.
std::vector<std::uint8_t> Installation::rawCall(std::int32_t function,
                                                const std::vector<std::uint8_t>& args) {
    const auto key = std::to_string(++_seq);
    return unhex(command("C " + key + " " + std::to_string(function) + " " + unhexArg(hex(args)), key));
}

void Installation::saveSetting(const std::string& key, const std::string& value) {
    call<wire::ops::SaveSetting>({key, value});
}

std::string Installation::startOnLoopback(const std::vector<std::uint16_t>& bootstrapPorts,
                                          const std::string& relay) {
    std::vector<std::string> bootstrap;
    for (auto p : bootstrapPorts) bootstrap.push_back("127.0.0.1:" + std::to_string(p));
    return startAt("127.0.0.1", bootstrap, relay);
}

// Identity and message store come first, then the settings and the relay, and the node's start
// last. The result is what StartNode returns, which callers use as the peer id.
std::string Installation::startAt(const std::string& address, const std::vector<std::string>& bootstrapNodes,
                                  const std::string& relay) {
    call<wire::ops::LoadOrCreateIdentity>();
    call<wire::ops::OpenMessageStore>();
    // A port already reserved or used by an earlier start is kept, so a restarted installation
    // comes back where its peers know it.
    if (_port == 0) _port = freeUdpPort();
    saveSetting("node_port", std::to_string(_port));
    saveSetting("node_bind_address", address);
    saveSetting("node_lan_discovery", "false");  // multicast leaves loopback and the test's networks
    std::string bootstrap;
    // Joins the nodes with commas: "a:1" and "b:2" become "a:1,b:2".
    for (const auto& node : bootstrapNodes) bootstrap += (bootstrap.empty() ? "" : ",") + node;
    saveSetting("node_bootstrap", bootstrap);
    call<wire::ops::SetRelayUrl>({relay.empty() ? std::nullopt : std::optional<std::string>(relay)});
    // The port was free when it was picked; with many installations starting at once another
    // process can take it before the node binds it. Then another one is picked.
    for (int attempt = 0;; ++attempt) {
        try {
            return call<wire::ops::StartNode>();
        } catch (const DriverCallError& e) {
            // Attempts 0 to 2 may be followed by another, so the node is started at most four
            // times. An error whose text does not mention "bind" is passed on at once, since
            // another port would not cure it.
            if (attempt >= 3 || std::string(e.what()).find("bind") == std::string::npos) throw;
        }
        // `port()` gives the new number from here on, so read it after the start when others are
        // to be told.
        _port = freeUdpPort();
        saveSetting("node_port", std::to_string(_port));
    }
}

// The demangler allocates its result with malloc, hence the free, which also accepts null. If it
// fails, the mangled name is used.
std::string Installation::typeName(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : type.name();
    std::free(name);
    return out;
}

// `match` runs with `_mutex` held, so it must not call methods of this installation that lock it,
// such as `events`. Events stay in the list: one that came before the call matches too, and the
// same one can match again later.
wire::NetworkEventRef Installation::waitForEvent(
    const std::function<bool(const wire::NetworkEventRef&)>& match, int timeoutMs, const std::string& what) {
    std::unique_lock lock(_mutex);
    wire::NetworkEventRef found;
    _changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& e : _events)
            if (match(e)) {
                found = e;
                return true;
            }
        return false;
    });
    // A null reference means that nothing matched before the deadline.
    if (!found)
        throw std::runtime_error("no " + what + " at " + _dataDir.filename().string() +
                                 " before the deadline");
    return found;
}

std::vector<wire::NetworkEventRef> Installation::events() const {
    std::lock_guard lock(_mutex);
    return _events;
}

void Installation::reportKind(const std::string& kind) {
    command("H " + kind, "H");
}

// Counts lines, not occurrences: a line holding the text twice adds one. Without a log file the
// count is 0.
std::size_t Installation::logged(const std::string& text) const {
    std::ifstream in(_dataDir / "core_debug.log");
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

// Peer id and kind go into the line as they are, so neither may contain a blank or a newline.
void Installation::sendPayload(const std::string& peerId, const std::string& kind,
                               const std::vector<std::uint8_t>& body) {
    command("S " + peerId + " " + kind + " " + hex(body), "S");
}

std::vector<std::uint64_t> Installation::dhtRequests() {
    std::istringstream reply(command("D", "D"));
    std::vector<std::uint64_t> counts;
    for (std::uint64_t n = 0; reply >> n;) counts.push_back(n);
    // Gives callers five entries to index, whatever the reply held: "3 0 7" becomes 3, 0, 7, 0, 0.
    counts.resize(5);
    return counts;
}

void Installation::injectRaw(const std::vector<std::uint8_t>& sealed) {
    command("X " + hex(sealed), "X");
}

void Installation::openEventStream() {
    command("W", "W");
}

void Installation::setMessageStoreOpen(bool open) {
    command(std::string("M ") + (open ? "1" : "0"), "M");
}

void Installation::saveFileRecord(const wire::StoredFileInfo& file) {
    command("F " + hex(wire::toBytes(file)), "F");
}

// `count` is the total since this driver was started, not since the call: to wait for two more
// after three, pass 5. The result may hold more than asked for.
std::vector<ReceivedPayload> Installation::waitForPayloads(std::size_t count, int timeoutMs) {
    std::unique_lock lock(_mutex);
    if (!_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return _payloads.size() >= count; }))
        throw std::runtime_error("only " + std::to_string(_payloads.size()) + " of " + std::to_string(count) +
                                 " payloads before the deadline");
    return _payloads;
}

std::vector<ReceivedPayload> Installation::payloads() const {
    std::lock_guard lock(_mutex);
    return _payloads;
}

// Processor time adds up over the drivers, while the peak is the largest of them: 2 s and 50 MB
// ended plus 0.5 s and 30 MB running gives 2.5 s and 50 MB.
ProcessUsage Installation::usage() const {
    auto usage = _endedUsage;
    if (_pid > 0) {
        const auto running = processUsage(_pid);
        usage.cpuSeconds += running.cpuSeconds;
        usage.peakRssBytes = std::max(usage.peakRssBytes, running.peakRssBytes);
    }
    return usage;
}

// Does nothing when no driver runs, so the destructor may follow an earlier shutdown.
void Installation::shutdown(End end) {
    if (_pid <= 0) return;
    // The peak as the process itself counts it: the end's maximum resident set also holds what the
    // process forked from (this one) had before it started the driver.
    const auto lastPeak = processUsage(_pid).peakRssBytes;
    // The kill comes before the input is closed; the other way round, the driver could begin an
    // orderly stop first.
    if (end == End::crash) ::kill(_pid, SIGKILL);
    ::close(_in);  // the driver stops its node and ends at the end of its input
    // Reaps the child and takes its final processor times, which include what it used while
    // stopping.
    int status = 0;
    rusage ended{};
    ::wait4(_pid, &status, 0, &ended);
    // Seconds and microseconds of user and system time: 1 s + 0 s and 500000 + 250000 µs make 1.75
    // s.
    _endedUsage.cpuSeconds += double(ended.ru_utime.tv_sec + ended.ru_stime.tv_sec) +
                              double(ended.ru_utime.tv_usec + ended.ru_stime.tv_usec) / 1e6;
    _endedUsage.peakRssBytes = std::max(_endedUsage.peakRssBytes, lastPeak);
    // From here `usage` counts this driver by its recorded figures alone, not a second time as
    // running.
    _pid = -1;
    // Joined after the driver has ended: the reader first takes in what is left in the pipe, so
    // the lists are complete when this returns.
    if (_reader.joinable()) _reader.join();
}

// The data folder and port carry over, but the node is not started: call `startAt` or
// `startOnLoopback` again.
std::vector<wire::NetworkEventRef> Installation::restart(End end) {
    shutdown(end);
    std::vector<wire::NetworkEventRef> ended;
    {
        std::lock_guard lock(_mutex);
        ended.swap(_events);
        _payloads.clear();
        // A reply left by the old process could otherwise be taken for the new one's under a fixed
        // key such as "S".
        _replies.clear();
    }
    spawn();
    return ended;
}

namespace {

// Asks to join and waits for the answer at the joiner, however it was let in.
void askToJoin(Installation& joiner, const std::string& serverId) {
    joiner.call<wire::ops::JoinServer>({serverId, std::nullopt, false});
    // Waits for either outcome, so a refused join is reported when it happens rather than at the
    // deadline. Past events count, so an earlier outcome for the same server in this driver's
    // lifetime would be taken as the answer.
    const auto outcome = joiner.waitForEvent(
        [&](const wire::NetworkEventRef& e) {
            const auto* failed = dynamic_cast<const wire::NetworkEvent_ServerJoinFailed*>(e.get());
            const auto* joined = dynamic_cast<const wire::NetworkEvent_ServerJoined*>(e.get());
            return (failed && failed->serverId == serverId) || (joined && joined->serverId == serverId);
        },
        40000);
    if (const auto* failed = dynamic_cast<const wire::NetworkEvent_ServerJoinFailed*>(outcome.get()))
        throw std::runtime_error("the join failed: " + failed->reason);
}

}  // namespace

void joinServer(Installation& owner, Installation& joiner, const std::string& serverId,
                const std::string& joinerId) {
    askToJoin(joiner, serverId);
    // The joiner may be let in by another member, so its own success does not show that the owner
    // knows of it yet.
    owner.waitFor<wire::NetworkEvent_MemberJoined>(
        [&](const auto& e) { return e.serverId == serverId && e.peerId == joinerId; }, 40000);
}

std::pair<std::string, std::string> shareVoiceChannel(
    Installation& owner, const std::vector<std::pair<Installation*, std::string>>& joiners) {
    const auto serverId = owner.call<wire::ops::CreateServer>({"Voice"});
    const auto channelId = owner.call<wire::ops::CreateChannel>({serverId, "lounge", std::nullopt, "voice"});
    // One at a time: the owner has seen each joiner as a member before the next one asks.
    for (const auto& [joiner, joinerId] : joiners) joinServer(owner, *joiner, serverId, joinerId);
    return {serverId, channelId};
}

void inParallel(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::mutex failing;
    std::exception_ptr failure;
    std::vector<std::thread> running;
    // No more threads than there is work; a count of 0 starts none.
    for (std::size_t t = 0; t < std::min(count, threads); ++t)
        running.emplace_back([&] {
            // The shared counter hands each index to one thread. With 3 items and 2 threads, 0, 1
            // and 2 are worked on, and each thread stops when it draws 3 or 4.
            for (std::size_t i; (i = next++) < count;) {
                try {
                    work(i);
                } catch (...) {
                    std::lock_guard lock(failing);
                    // Later failures are dropped, and the remaining items still run. Letting an
                    // exception leave the thread would end the program.
                    if (!failure) failure = std::current_exception();
                }
            }
        });
    for (auto& t : running) t.join();
    if (failure) std::rethrow_exception(failure);
}

std::vector<std::string> startAllOnLoopback(const std::vector<Installation*>& installations,
                                            const std::vector<std::uint16_t>& bootstrapPorts) {
    // Sized beforehand, so each thread writes its own element and no lock is needed.
    std::vector<std::string> ids(installations.size());
    inParallel(installations.size(), installations.size(),
               [&](std::size_t i) { ids[i] = installations[i]->startOnLoopback(bootstrapPorts); });
    return ids;
}

SharedChannel shareTextChannel(Installation& owner, const std::string& ownerId,
                               const std::vector<std::pair<Installation*, std::string>>& joiners,
                               int timeoutMs) {
    SharedChannel channel;
    channel.serverId = owner.call<wire::ops::CreateServer>({"Many"});
    channel.channelId =
        owner.call<wire::ops::CreateChannel>({channel.serverId, "crowd", std::nullopt, "text"});
    // Each joiner finds a member in the server's topic and is let in by it, not necessarily by
    // the owner.
    constexpr std::size_t kJoinsAtOnce = 16;
    inParallel(joiners.size(), kJoinsAtOnce,
               [&](std::size_t i) { askToJoin(*joiners[i].first, channel.serverId); });

    std::set<std::string> everyone{ownerId};
    std::vector<Installation*> members{&owner};
    for (const auto& [joiner, id] : joiners) {
        everyone.insert(id);
        members.push_back(joiner);
    }
    // The sets must be equal, so a missing member and an unexpected one both count as not settled.
    const auto listsEveryone = [&](Installation& member) {
        std::set<std::string> listed;
        for (const auto& m : member.call<wire::ops::GetServerMembers>({channel.serverId}))
            listed.insert(m.peerId);
        return listed == everyone;
    };
    // Joiners let in at the same time learn of one another through the servers' anti-entropy.
    std::vector<Installation*> waiting = members;
    // Members that list everyone are dropped from `waiting` and not asked again, so later polls
    // query just those that lag behind.
    const auto settled = [&] {
        std::erase_if(waiting, [&](Installation* m) { return listsEveryone(*m); });
        return waiting.empty();
    };
    // When this fails, the last poll left at least one member in `waiting`, so `front` has
    // something to name.
    if (!eventually(settled, timeoutMs))
        throw std::runtime_error(std::to_string(waiting.size()) + " of " + std::to_string(members.size()) +
                                 " members do not list every member before the deadline, " +
                                 waiting.front()->dataDir().filename().string() + " among them");
    return channel;
}

}  // namespace tarvex::testing
