/*
 * Moves the calling thread into a network namespace of its own with a working loopback, and makes
 * that loopback lossy or refusing on request. The constructor enters the namespace, and the
 * destructor removes the rules and returns the thread to the one it came from. In between, faults
 * are nftables rules that the `nft` program installs; it runs as a child of the calling thread and
 * so acts on that thread's namespace. Methods that can fail return false and leave the reason in
 * `_failure`, while one flag per fault records whether its table is in place.
 */
#include "private_loopback.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace tarvex::testing {

namespace {

// One table per fault, so that deleting a table ends that fault and leaves the others running.
constexpr const char* kLossTable = "tarvex_udp_loss";
constexpr const char* kRefusalTable = "tarvex_tcp_refused";
constexpr const char* kPacketLossTable = "tarvex_packet_loss";

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Runs a program found on PATH with its output discarded; its exit status, or -1 when it could not start.
int run(std::vector<std::string> argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The pointers lead into the strings of `argv`, which is taken by value and outlives the
    // spawn; the list must end in a null pointer.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program found on PATH and returns what it wrote to its standard output (empty when it
// could not start or failed).
std::string output(std::vector<std::string> argv) {
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy made onto its
    // descriptor 1 does not inherit that flag and stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (rc == 0) {
        char buffer[4096];
        // Reading ends once no write end is open, which is why the parent closed its own first.
        // The wait comes after the loop: a child with more to say than the pipe holds would
        // otherwise block while the parent waited for it.
        for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text.clear();
    }
    ::close(out[0]);
    return text;
}

bool bringLoopbackUp(std::string& failure) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        failure = systemError("socket");
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads the present flags first, so that setting the two below keeps the rest as they were.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    // Composed before the socket is closed, since closing may change `errno`.
    if (!up) failure = systemError("bringing loopback up");
    ::close(fd);
    return up;
}

}  // namespace

PrivateLoopback::PrivateLoopback() {
    // Opened before `unshare`, as afterwards this path would name the new namespace. It goes
    // through the thread, not the process, because `unshare` moves only the calling thread; the
    // destructor must therefore run on the same thread to bring it back.
    _formerNetwork = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (_formerNetwork < 0) {
        _failure = systemError("reading this thread's network namespace");
        return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        _failure = systemError("a network namespace of its own (needs root)");
        return;
    }
    _entered = true;
    bringLoopbackUp(_failure);
    if (!_failure.empty()) _entered = false;
}

PrivateLoopback::~PrivateLoopback() {
    // The tables go while the thread is still inside: after `setns`, `nft` would look for them in
    // the former namespace.
    stopDroppingUdp();
    stopDroppingPackets();
    stopRefusingTcp();
    if (_formerNetwork >= 0) {
        if (_entered) ::setns(_formerNetwork, CLONE_NEWNET);
        ::close(_formerNetwork);
    }
}

std::uint64_t PrivateLoopback::bytesSent() {
    // The thread's own view: /proc/net follows the process's first thread.
    std::ifstream dev("/proc/thread-self/net/dev");
    for (std::string line; std::getline(dev, line);) {
        const auto colon = line.find(':');
        // The two heading lines of the table have no colon and are passed over here.
        if (colon == std::string::npos) continue;
        std::string name;
        // Extraction skips the spaces that pad the name, so "    lo" compares equal to "lo".
        std::istringstream(line.substr(0, colon)) >> name;
        if (name != "lo") continue;
        std::istringstream fields(line.substr(colon + 1));
        std::uint64_t value = 0;
        // Received: bytes packets errs drop fifo frame compressed multicast; then sent bytes.
        for (int i = 0; i < 9; ++i) fields >> value;
        return value;
    }
    return 0;
}

bool PrivateLoopback::addRule(const char* table, const char* hook, const std::string& rule) {
    // If `unshare` failed, the thread is still in its former namespace, and the rule would strike
    // the traffic there.
    if (!_entered) {
        _failure = "not in a network namespace of its own";
        return false;
    }
    // The commands go to `nft` as one argument, which it applies as a single transaction: a
    // refused rule leaves no half-built table behind. Packets that match no rule are accepted by
    // the chain's policy.
    const std::string rules = std::string("add table inet ") + table + "; add chain inet " + table + " " +
                              hook + " { type filter hook " + hook +
                              " priority 0; policy accept; }; add rule inet " + table + " " + hook + " " +
                              rule;
    const int rc = run({"nft", rules});
    if (rc != 0) {
        _failure = rc < 0 ? "nft is not installed (scripts/install-deps installs nftables)"
                          : "nft refused the rule \"" + rule + "\" (exit " + std::to_string(rc) + ")";
        return false;
    }
    return true;
}

bool PrivateLoopback::dropUdp(int percent) {
    // Adding to an existing table would append a second rule beside the first: 10 and then 20
    // percent would together drop 28, not 20. `numgen` yields 0 to 99, so 20 drops the values 0 to
    // 19, 0 drops nothing and 100 everything.
    stopDroppingUdp();
    _dropping = addRule(kLossTable, "input",
                        "meta l4proto udp numgen random mod 100 < " + std::to_string(percent) + " drop");
    return _dropping;
}

void PrivateLoopback::stopDroppingUdp() {
    if (!_dropping) return;
    run({"nft", std::string("delete table inet ") + kLossTable});
    _dropping = false;
}

bool PrivateLoopback::refuseTcp() {
    // The rule has no parameter that could differ, so a second call leaves the first one's in
    // place.
    if (_refusing) return true;
    // On the way in, so the reset goes back to the sender; a reset itself passes (refused, it would
    // be dropped and reset nothing).
    _refusing =
        addRule(kRefusalTable, "input", "meta l4proto tcp tcp flags & rst == 0 reject with tcp reset");
    return _refusing;
}

void PrivateLoopback::stopRefusingTcp() {
    if (!_refusing) return;
    run({"nft", std::string("delete table inet ") + kRefusalTable});
    _refusing = false;
}

bool PrivateLoopback::dropPackets(int percent) {
    stopDroppingPackets();
    if (!_entered) {
        _failure = "not in a network namespace of its own";
        return false;
    }
    // For each kind, a rule that counts what comes in and one that drops a share of it and counts
    // what it dropped; the counters come back in this order (`loss`).
    const std::string table = std::string("inet ") + kPacketLossTable;
    // The counter stands after the random test, so it counts only the packets about to be dropped.
    const std::string share = "numgen random mod 100 < " + std::to_string(percent) + " counter drop";
    std::string rules = "add table " + table + "; add chain " + table +
                        " input { type filter hook input priority 0; policy accept; }";
    // The three matches exclude one another, so a packet meets one pair of rules. The first of a
    // pair gives no verdict and lets it go on to the second.
    for (const char* kind : {"meta l4proto tcp", "meta l4proto udp", "meta l4proto != { tcp, udp }"}) {
        rules += "; add rule " + table + " input " + kind + " counter";
        rules += "; add rule " + table + " input " + kind + " " + share;
    }
    const int rc = run({"nft", rules});
    if (rc != 0) {
        _failure = rc < 0 ? "nft is not installed (scripts/install-deps installs nftables)"
                          : "nft refused the loss rules (exit " + std::to_string(rc) + ")";
        return false;
    }
    _droppingAll = true;
    return true;
}

void PrivateLoopback::stopDroppingPackets() {
    if (!_droppingAll) return;
    run({"nft", std::string("delete table inet ") + kPacketLossTable});
    _droppingAll = false;
}

// Returns a default `Loss` when no loss is set up or the listing cannot be read in full.
PrivateLoopback::Loss PrivateLoopback::loss() const {
    Loss loss;
    if (!_droppingAll) return loss;
    const auto listing = output({"nft", std::string("list table inet ") + kPacketLossTable});
    std::vector<std::uint64_t> packets, bytes;
    const std::string marker = "counter packets ";
    for (auto at = listing.find(marker); at != std::string::npos; at = listing.find(marker, at + 1)) {
        std::istringstream counter(listing.substr(at + marker.size()));
        std::uint64_t p = 0, b = 0;
        std::string word;
        // From "counter packets 120 bytes 9000" this takes 120, skips the word "bytes" and takes
        // 9000.
        counter >> p >> word >> b;
        packets.push_back(p);
        bytes.push_back(b);
    }
    // Three kinds with two counters each; a failed `nft` gives an empty listing and ends here too.
    if (packets.size() != 6) return loss;
    // Even places hold what came in, dropped packets included, and odd places what was dropped;
    // bytes are passed on for the even ones only.
    loss = {packets[0], packets[1], packets[2], packets[3], packets[4],
            packets[5], bytes[0],   bytes[2],   bytes[4]};
    return loss;
}

}  // namespace tarvex::testing
