// A storm in one channel: one server of M members (12, 24 and 50), real cores each in a driver
// process of its own on loopback, every member sending 20 channel messages of 100 bytes at once
// (each from a thread of its own), until every member holds every message. Four variants: plain;
// three members killed as a crash would end them once they have sent half their messages, started
// again, sending the rest; a tenth of all packets on loopback (TCP segments, UDP datagrams and the
// rest alike) dropped at random during the storm; and across sites (`wan`, 50 and 200 members):
// the members spread over five network namespaces in turn, joined by a link of 40 +- 10 ms each
// way that loses 2 % of the packets (`WanSites`, tests/support/wan_sites.h: TUN devices and a
// forwarding thread of this process, since the kernel here has no netem), members of one site
// reaching one another over its loopback.
//
// Figures (counters), each over the storm alone: it starts once the server is formed and the
// drivers are quiet again (quiet_s waited for that: a second with at most 2% of a processor per
// driver and 4 KiB per member on loopback).
//   storm_s        time from the senders' start until every member holds every message, polled
//                  every 200 ms (the deadline when it never gets there; the label says so); also
//                  the Time column. The CPU column is the benchmark process's own.
//   B_per_msg      bytes sent on loopback per delivered message (a message held by one member
//                  other than its sender), frames and headers included
//   cpu_ms_per_msg processor time (user and system) of all drivers per delivered message, from
//                  /proc/<pid>/stat, with what crashed drivers used (as their end reported it)
//   rss_MiB        the greatest peak resident set (VmHWM) of a member's driver
// and the same for the floor, measured in the same run just before the storm: the same messages
// sent once over plain TCP on the same network to each member, by one small process per member
// (in the same site as that member) that, once its connections to all others are open, as the
// cores' links are, writes each of its messages to every other member (tcp_ms, tcp_B_per_msg,
// tcp_cpu_ms_per_msg, tcp_rss_MiB); `x_...` is each figure over its floor. Besides: setup_s (starting the
// drivers and forming the server), idle_KiB_per_s (loopback in the last quiet second: presence and the
// network layer's upkeep, which B_per_msg holds at that rate too), delivered_pct and, when members
// crash, restart_s (from their crash until all of them started again, side by side); with loss,
// what the loss rules took in and dropped during the storm, from their own counters: tcp_in and
// tcp_lost (segments), tcp_lost_pct, and the same for udp and for the other protocols; across
// sites, wan_packets (what crossed the link during the storm), wan_lost_pct and wan_overflowed
// (dropped for a full queue, the link's or a device's; the devices' drops over the whole run). What the
// members reported to the application (`channelMessageReceived`, the crashed runs' reports
// included): out_of_order (a message reported after a later one of its sender), twice (a message
// reported again) and unreported (messages from others held but never reported). The label
// gives the goals met and missed: within 10 s (across sites 15 s), at most 4 KB and 2 ms of processor time
// per delivered message, at most 100 MiB per member. It reports; it does not fail on them.
//
// Loopback's bytes are counted in a network namespace of the run's own, which the benchmark
// enters at its start when run as root, so nothing else on the machine adds to them; without root
// the byte figures are left out (the label says so) and the loss and site variants are skipped.
// Across sites the bytes are what every site sent over its loopback and into the link. The loss is
// a pair of nftables rules per protocol on loopback's input hook, one counting, one dropping
// (package nftables, in scripts/install-deps).
//
// Run (Release or RelWithDebInfo build):
//   cmake --build build --target channel_storm_bench
//   build/bin/channel_storm_bench                                      every size and variant
//   build/bin/channel_storm_bench --benchmark_filter='plain/members:12'   one of them
// TARVEX_STORM_DEADLINE_S (default 180) is how long a storm may take before it is given up. With
// TARVEX_STORM_IDLE_S set, the quiet server's upkeep is measured over that many seconds before the
// floor and the storm: idle_B_per_s_member, and on loopback idle_udp_B_per_s_member (the DHT) and
// idle_tcp_B_per_s_member (the links). With
// TARVEX_STORM_KEEP set the members' folders (their debug logs) are kept, and when each member held
// every message is written to standard error.

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "channel_storm.h"
#include "private_loopback.h"
#include "process_usage.h"
#include "wan_sites.h"

extern char** environ;

namespace {

using namespace tarvex::testing;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMessagesEach = 20;
constexpr std::size_t kTextBytes = 100;
constexpr int kLossPercent = 10;
constexpr const char* kTcpMember = "--tcp-member";

constexpr double kGoalSeconds = 10, kGoalBytes = 4000, kGoalCpuMs = 2, kGoalRssMiB = 100;

// Across sites: the members spread over five network namespaces in turn (member i in site i mod
// 5), joined by a link of 40 +- 10 ms each way that loses 2 % of the packets.
constexpr std::size_t kSites = 5;
const WanLink kWan{.delayMs = 40, .jitterMs = 10, .lossPercent = 2};
constexpr double kWanGoalSeconds = 15;

MemberPlaces acrossSites(const WanSites& sites) {
    return {
        [&sites](std::size_t m) { return WanSites::address(m % sites.size()); },
        [&sites](std::size_t m, const std::function<void()>& work) { sites.within(m % sites.size(), work); }};
}

PrivateLoopback* gNetwork = nullptr;

double mib(std::uint64_t bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

int stormDeadlineMs() {
    const char* seconds = std::getenv("TARVEX_STORM_DEADLINE_S");
    return (seconds ? std::atoi(seconds) : 180) * 1000;
}

// ---- The floor: one process per member, plain TCP ----------------------------------------------

// A member of the floor, in a process of its own: it listens on the address it is given, says
// "PORT <port>", takes "LINK <index> <address:port of each member>...", connects to every other
// member and takes their connections, says "LINKED" (the cores' links, too, are open before the
// storm), takes "GO <messages> <bytes>",
// writes each of its messages (a 4-byte length, then the text) to each of them, reads what the
// others send it, says "DONE <processor seconds since GO>" once it has every message (measured
// here: /proc counts in ticks of 10 ms, coarser than all a member of the floor does), and ends at
// the end of its input.
int tcpMember(const char* host) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) return 1;
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1024) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;
    std::cout << "PORT " << ntohs(address.sin_port) << std::endl;

    std::string line;
    if (!std::getline(std::cin, line)) return 1;
    std::istringstream link(line);
    std::string word;
    std::size_t index = 0;
    link >> word >> index;
    std::vector<sockaddr_in> ports;  // of every member, as "address:port"
    for (std::string member; link >> member;) {
        const auto colon = member.find(':');
        sockaddr_in to{};
        to.sin_family = AF_INET;
        if (colon == std::string::npos ||
            ::inet_pton(AF_INET, member.substr(0, colon).c_str(), &to.sin_addr) != 1)
            return 1;
        to.sin_port = htons(static_cast<std::uint16_t>(std::stoul(member.substr(colon + 1))));
        ports.push_back(to);
    }

    std::vector<int> peers;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i == index) continue;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&ports[i]), sizeof ports[i]) != 0) return 1;
        peers.push_back(fd);
    }
    std::vector<pollfd> watched{{listener, POLLIN, 0}};
    while (watched.size() < ports.size()) {
        if (::poll(watched.data(), 1, -1) < 0) return 1;
        watched.push_back({::accept(listener, nullptr, nullptr), POLLIN, 0});
    }
    std::cout << "LINKED" << std::endl;

    if (!std::getline(std::cin, line)) return 1;
    std::istringstream go(line);
    std::size_t messages = 0, bytes = 0;
    go >> word >> messages >> bytes;
    const double cpuAtGo = tarvex::bench::cpuSeconds();
    // A few kilobytes per connection: every write fits the socket's buffer, so writing all
    // before reading anything cannot stall.
    for (std::size_t n = 0; n < messages; ++n) {
        const auto text = stormText(index, n, bytes);
        std::string frame(4, '\0');
        const auto size = static_cast<std::uint32_t>(text.size());
        std::memcpy(frame.data(), &size, 4);
        frame += text;
        for (const int fd : peers)
            if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return 1;
    }

    const std::size_t frameBytes = 4 + stormText(index, 0, bytes).size();
    const std::size_t wanted = (ports.size() - 1) * messages * frameBytes;
    std::size_t received = 0;
    std::vector<char> buffer(64 * 1024);
    while (received < wanted) {
        if (::poll(watched.data() + 1, watched.size() - 1, -1) < 0) return 1;
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (!(watched[i].revents & POLLIN)) continue;
            const auto got = ::read(watched[i].fd, buffer.data(), buffer.size());
            if (got > 0) received += static_cast<std::size_t>(got);
        }
    }
    std::cout << "DONE " << tarvex::bench::cpuSeconds() - cpuAtGo << std::endl;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

struct Figures {
    double seconds = 0;
    std::uint64_t bytes = 0;
    double cpuSeconds = 0;
    std::uint64_t peakRss = 0;
};

// A floor member's process, driven over its standard input and output.
class TcpMember {
  public:
    explicit TcpMember(const std::string& host) {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(kTcpMember),
                        const_cast<char*>(host.c_str()), nullptr};
        const int rc = ::posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        if (rc != 0) throw std::runtime_error("cannot start " + program);
        _in = toChild[1];
        _out = ::fdopen(fromChild[0], "r");
    }
    ~TcpMember() {
        ::close(_in);
        ::fclose(_out);
        int status = 0;
        ::waitpid(_pid, &status, 0);
    }
    pid_t pid() const { return _pid; }
    std::string readLine() {
        char buffer[256];
        if (!std::fgets(buffer, sizeof buffer, _out)) throw std::runtime_error("a floor member ended early");
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    void writeLine(const std::string& line) {
        const auto text = line + "\n";
        if (::write(_in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("a floor member is gone");
    }

  private:
    pid_t _pid = -1;
    int _in = -1;
    FILE* _out = nullptr;
};

using ByteCount = std::function<std::uint64_t()>;

// Each floor member runs where the member of the same number does.
Figures tcpFanOut(std::size_t members, const MemberPlaces& places, const ByteCount& bytesSent) {
    std::vector<std::unique_ptr<TcpMember>> processes(members);
    std::string ports;
    for (std::size_t i = 0; i < members; ++i) {
        places.within(i, [&] { processes[i] = std::make_unique<TcpMember>(places.address(i)); });
        ports += " " + places.address(i) + ":" + processes[i]->readLine().substr(5);
    }
    for (std::size_t i = 0; i < members; ++i) processes[i]->writeLine("LINK " + std::to_string(i) + ports);
    for (const auto& p : processes)
        if (p->readLine() != "LINKED") throw std::runtime_error("a floor member did not link");
    const auto bytesBefore = bytesSent();
    const auto started = Clock::now();
    for (const auto& p : processes)
        p->writeLine("GO " + std::to_string(kMessagesEach) + " " + std::to_string(kTextBytes));
    Figures floor;
    for (const auto& p : processes) {
        const auto done = p->readLine();
        if (done.rfind("DONE ", 0) != 0) throw std::runtime_error("a floor member did not finish");
        floor.cpuSeconds += std::stod(done.substr(5));
    }
    floor.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    floor.bytes = bytesSent() - bytesBefore;
    for (const auto& p : processes)
        floor.peakRss = std::max(floor.peakRss, processUsage(p->pid()).peakRssBytes);
    return floor;
}

// ---- The storm ---------------------------------------------------------------------------------

enum class Variant { plain, crashes, loss, wan };

double cpuOf(CrowdedChannel& crowd) {
    double seconds = 0;
    for (std::size_t m = 0; m < crowd.size(); ++m) seconds += crowd.member(m).usage().cpuSeconds;
    return seconds;
}

struct Quiet {
    double waitedSeconds = 0;
    double bytesPerSecond = 0;  // in the last second waited
    bool reached = false;
};

// Waits, a second at a time, until what forming the server set off is over: a second in which
// the drivers use at most 2% of a processor each and, where it is counted, loopback carries at most
// 4 KiB per member. At most a minute.
Quiet waitForQuiet(CrowdedChannel& crowd, bool counting, const ByteCount& bytesSent) {
    Quiet quiet;
    const auto started = Clock::now();
    while (!quiet.reached && Clock::now() - started < std::chrono::minutes(1)) {
        const double cpu = cpuOf(crowd);
        const auto bytes = bytesSent();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        quiet.bytesPerSecond = double(bytesSent() - bytes);
        quiet.reached = cpuOf(crowd) - cpu <= 0.02 * double(crowd.size()) &&
                        (!counting || quiet.bytesPerSecond <= 4096.0 * double(crowd.size()));
    }
    quiet.waitedSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    return quiet;
}

struct Idle {
    double seconds = 0;
    double bytesPerSecondPerMember = 0;
    double udpBytesPerSecondPerMember = 0, tcpBytesPerSecondPerMember = 0;  // on loopback
};

// With TARVEX_STORM_IDLE_S set, the upkeep of the formed and quiet server over that many seconds
// (at least the 20 s between a member's announcements, so that each is counted): the bytes sent,
// and on loopback those of UDP (the DHT) and of TCP (the links) apart, from the loss rules'
// counters with nothing dropped (IP packets, so their sum is below the device's count).
Idle idleWindow(std::size_t members, bool counting, const ByteCount& bytesSent) {
    const char* text = std::getenv("TARVEX_STORM_IDLE_S");
    Idle idle;
    if (!text || !counting || std::atof(text) <= 0) return idle;
    idle.seconds = std::atof(text);
    const bool split = gNetwork->dropPackets(0);
    const auto before = bytesSent();
    std::this_thread::sleep_for(std::chrono::duration<double>(idle.seconds));
    const auto each = [&](std::uint64_t bytes) { return double(bytes) / idle.seconds / double(members); };
    idle.bytesPerSecondPerMember = each(bytesSent() - before);
    if (split) {
        const auto seen = gNetwork->loss();
        idle.udpBytesPerSecondPerMember = each(seen.udpBytes);
        idle.tcpBytesPerSecondPerMember = each(seen.tcpBytes);
        gNetwork->stopDroppingPackets();
    }
    return idle;
}

std::filesystem::path freshFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "channel_storm_bench.XXXXXX").string();
    return ::mkdtemp(pattern.data());
}

void BM_ChannelStorm(benchmark::State& state, Variant variant) {
    const auto members = static_cast<std::size_t>(state.range(0));
    const bool counting = gNetwork && gNetwork->entered();
    if ((variant == Variant::loss || variant == Variant::wan) && !counting) {
        state.SkipWithError("needs a network namespace of its own (run as root)");
        return;
    }
    for (auto _ : state) {
        std::optional<WanSites> sites;
        MemberPlaces places = onLoopback();
        ByteCount bytesSent = PrivateLoopback::bytesSent;
        if (variant == Variant::wan) {
            sites.emplace(kSites, kWan);
            if (!sites->ready()) {
                state.SkipWithError(("no sites: " + sites->failure()).c_str());
                break;
            }
            places = acrossSites(*sites);
            bytesSent = [&] { return sites->bytesSent(); };
        }
        const auto root = freshFolder();
        const auto setupStarted = Clock::now();
        std::optional<CrowdedChannel> crowd;
        try {
            crowd.emplace(root, members, places);
        } catch (const std::exception& e) {
            state.SkipWithError(("the server did not form: " + std::string(e.what())).c_str());
            break;
        }
        const double setupSeconds = std::chrono::duration<double>(Clock::now() - setupStarted).count();

        const auto quiet = waitForQuiet(*crowd, counting, bytesSent);
        const auto idle = idleWindow(members, counting, bytesSent);

        const auto floor = tcpFanOut(members, places, bytesSent);

        StormPlan plan{
            .messagesEach = kMessagesEach, .textBytes = kTextBytes, .timeoutMs = stormDeadlineMs()};
        if (variant == Variant::crashes) plan.crashing = {members / 4, members / 2, 3 * members / 4};
        if (variant == Variant::loss && !gNetwork->dropPackets(kLossPercent)) {
            state.SkipWithError(gNetwork->failure().c_str());
            break;
        }
        const double cpuBefore = cpuOf(*crowd);
        const auto bytesBefore = bytesSent();
        const auto wanBefore = sites ? sites->counters() : WanSites::Counters{};
        const auto outcome = runChannelStorm(*crowd, plan);
        const auto bytes = bytesSent() - bytesBefore;
        const auto wanAfter = sites ? sites->counters() : WanSites::Counters{};
        const double cpu = cpuOf(*crowd) - cpuBefore;
        const auto loss = gNetwork ? gNetwork->loss() : PrivateLoopback::Loss{};
        if (variant == Variant::loss) gNetwork->stopDroppingPackets();
        std::uint64_t peakRss = 0;
        for (std::size_t m = 0; m < members; ++m)
            peakRss = std::max(peakRss, crowd->member(m).usage().peakRssBytes);

        state.SetIterationTime(outcome.seconds);
        const double delivered = double(std::max<std::size_t>(outcome.delivered, 1));
        const double floorDelivered = double(members * (members - 1) * kMessagesEach);
        const double bytesPerMsg = double(bytes) / delivered;
        const double cpuMsPerMsg = cpu * 1000 / delivered;
        const double floorCpuMsPerMsg = floor.cpuSeconds * 1000 / floorDelivered;
        auto& c = state.counters;
        c["storm_s"] = outcome.seconds;
        c["tcp_ms"] = floor.seconds * 1000;
        c["x_time"] = outcome.seconds / floor.seconds;
        c["cpu_ms_per_msg"] = cpuMsPerMsg;
        c["tcp_cpu_ms_per_msg"] = floorCpuMsPerMsg;
        c["x_cpu"] = cpuMsPerMsg / std::max(floorCpuMsPerMsg, 1e-9);
        c["rss_MiB"] = mib(peakRss);
        c["tcp_rss_MiB"] = mib(floor.peakRss);
        c["x_rss"] = double(peakRss) / double(std::max<std::uint64_t>(floor.peakRss, 1));
        if (counting) {
            const double floorBytesPerMsg = double(floor.bytes) / floorDelivered;
            c["B_per_msg"] = bytesPerMsg;
            c["tcp_B_per_msg"] = floorBytesPerMsg;
            c["x_bytes"] = bytesPerMsg / floorBytesPerMsg;
            c["idle_KiB_per_s"] = quiet.bytesPerSecond / 1024;
            if (idle.seconds > 0) {
                c["idle_B_per_s_member"] = idle.bytesPerSecondPerMember;
                if (variant != Variant::wan) {
                    c["idle_udp_B_per_s_member"] = idle.udpBytesPerSecondPerMember;
                    c["idle_tcp_B_per_s_member"] = idle.tcpBytesPerSecondPerMember;
                }
            }
        }
        c["delivered_pct"] = 100.0 * double(outcome.delivered) / double(outcome.expected);
        c["out_of_order"] = double(outcome.reportedOutOfOrder);
        c["twice"] = double(outcome.reportedTwice);
        c["unreported"] = double(outcome.unreported);
        if (variant == Variant::crashes) c["restart_s"] = outcome.restartSeconds;
        if (variant == Variant::loss) {
            const auto share = [](std::uint64_t lost, std::uint64_t in) {
                return 100.0 * double(lost) / double(std::max<std::uint64_t>(in, 1));
            };
            c["tcp_in"] = double(loss.tcpSeen);
            c["tcp_lost"] = double(loss.tcpDropped);
            c["tcp_lost_pct"] = share(loss.tcpDropped, loss.tcpSeen);
            c["udp_in"] = double(loss.udpSeen);
            c["udp_lost"] = double(loss.udpDropped);
            c["udp_lost_pct"] = share(loss.udpDropped, loss.udpSeen);
            c["other_in"] = double(loss.otherSeen);
            c["other_lost"] = double(loss.otherDropped);
        }
        if (variant == Variant::wan) {
            const auto packets = wanAfter.packets - wanBefore.packets;
            c["wan_packets"] = double(packets);
            c["wan_lost_pct"] = 100.0 * double(wanAfter.dropped - wanBefore.dropped) /
                                double(std::max<std::uint64_t>(packets, 1));
            c["wan_overflowed"] = double(wanAfter.overflowed - wanBefore.overflowed + sites->deviceDrops());
        }
        c["setup_s"] = setupSeconds;
        c["quiet_s"] = quiet.waitedSeconds;

        std::ostringstream label;
        label << (outcome.converged ? "converged" : "NOT converged");
        if (!quiet.reached) label << " (started before the drivers were quiet)";
        if (!outcome.failure.empty()) label << " (" << outcome.failure << ")";
        const auto goal = [&](const char* name, bool met) {
            label << " " << name << (met ? ":ok" : ":MISSED");
        };
        label << "; goals";
        goal("time", outcome.converged &&
                         outcome.seconds <= (variant == Variant::wan ? kWanGoalSeconds : kGoalSeconds));
        if (counting) goal("bytes", bytesPerMsg <= kGoalBytes);
        goal("cpu", cpuMsPerMsg <= kGoalCpuMs);
        goal("rss", mib(peakRss) <= kGoalRssMiB);
        if (!counting) label << "; bytes unavailable: " << (gNetwork ? gNetwork->failure() : std::string());
        state.SetLabel(label.str());

        crowd.reset();
        if (std::getenv("TARVEX_STORM_KEEP")) {
            std::cerr << "kept the members' folders in " << root << "; each member held every message after";
            for (std::size_t m = 0; m < members; ++m)
                std::cerr << " m" << m << "=" << outcome.heldAllSeconds[m] << "s";
            std::cerr << std::endl;
        } else {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
    }
}

// ---- Upkeep: what forming the server costs, and what members send once nothing happens ---------
//
// One server of M members (50, 100, 200; 400 with TARVEX_UPKEEP_LARGE set), real cores as above.
//   form_MB, form_KB_per_member  loopback bytes from starting the drivers until every member
//                                lists every member (the network layer's joining included)
//   form_s                       the time that took
// Then every member sends 2 channel messages (so links were opened as in use), the benchmark
// waits TARVEX_UPKEEP_SETTLE_S (default 80: past the links' idle close and two presence renewals)
// and counts a window of TARVEX_UPKEEP_WINDOW_S (default 20) seconds:
//   idle_B_per_member_s, idle_pkts_per_member_s   loopback bytes and packets per member and second
//   idle_udp_per_member_s, idle_tcp_per_member_s  of them UDP datagrams (the DHT) and TCP segments
//                                                 (the links)
//   dht_<kind>_per_member_s                       the requests the members' DHT nodes sent in the
//                                                 window, by kind (ping, find, get, listen, put),
//                                                 from the nodes' own counts; each has an answer
// `x_...` is each per-member figure over that of the first size run in the same process (50
// members when run whole). Goals: idle upkeep at most 1 KB/s per member, flat (at most 1.2 times
// the 50-member figure); forming cost per member growing at most linearly with the members.

struct LoopbackCount {
    std::uint64_t bytes = 0;
    std::uint64_t packets = 0;
};

LoopbackCount loopbackSent() {
    std::ifstream dev("/proc/thread-self/net/dev");
    for (std::string line; std::getline(dev, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name;
        std::istringstream(line.substr(0, colon)) >> name;
        if (name != "lo") continue;
        std::istringstream fields(line.substr(colon + 1));
        std::uint64_t value = 0;
        LoopbackCount count;
        // Received: bytes packets errs drop fifo frame compressed multicast; then sent bytes, packets.
        for (int i = 0; i < 10; ++i) {
            fields >> value;
            if (i == 8) count.bytes = value;
            if (i == 9) count.packets = value;
        }
        return count;
    }
    return {};
}

// What the namespace's UDP and TCP sent so far: datagrams and segments (/proc/net/snmp).
LoopbackCount udpAndTcpSent() {
    std::ifstream snmp("/proc/thread-self/net/snmp");
    LoopbackCount count;  // bytes: UDP datagrams; packets: TCP segments
    std::string header;
    for (std::string line; std::getline(snmp, line);) {
        const bool udp = line.rfind("Udp: ", 0) == 0, tcp = line.rfind("Tcp: ", 0) == 0;
        if (!udp && !tcp) continue;
        if (header.rfind(line.substr(0, 5), 0) != 0) {
            header = line;
            continue;
        }
        std::istringstream names(header.substr(5)), values(line.substr(5));
        std::string name;
        std::uint64_t value = 0;
        while (names >> name && values >> value) {
            if (udp && name == "OutDatagrams") count.bytes = value;
            if (tcp && name == "OutSegs") count.packets = value;
        }
        header.clear();
    }
    return count;
}

int secondsFromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text ? std::max(1, std::atoi(text)) : fallback;
}

// The DHT requests every member's node sent since the last ask, summed by kind (ping, find, get,
// listen, put); asked of all members at once.
std::vector<std::uint64_t> dhtRequestsSent(CrowdedChannel& crowd) {
    std::vector<std::vector<std::uint64_t>> each(crowd.size());
    std::vector<std::thread> asks;
    for (std::size_t i = 0; i < crowd.size(); ++i)
        asks.emplace_back([&, i] { each[i] = crowd.member(i).dhtRequests(); });
    for (auto& t : asks) t.join();
    std::vector<std::uint64_t> sum(5);
    for (const auto& counts : each)
        for (std::size_t k = 0; k < sum.size() && k < counts.size(); ++k) sum[k] += counts[k];
    return sum;
}

struct UpkeepBaseline {
    double idleBytes = 0, idlePackets = 0, formBytesPerMember = 0;
    std::size_t members = 0;
};

void BM_ServerUpkeep(benchmark::State& state) {
    static std::optional<UpkeepBaseline> baseline;
    const auto members = static_cast<std::size_t>(state.range(0));
    if (!gNetwork || !gNetwork->entered()) {
        state.SkipWithError("needs a network namespace of its own (run as root)");
        return;
    }
    for (auto _ : state) {
        const auto root = freshFolder();
        const auto before = loopbackSent();
        const auto started = Clock::now();
        std::optional<CrowdedChannel> crowd;
        try {
            crowd.emplace(root, members);
        } catch (const std::exception& e) {
            state.SkipWithError(("the server did not form: " + std::string(e.what())).c_str());
            break;
        }
        const double formSeconds = std::chrono::duration<double>(Clock::now() - started).count();
        const auto formed = loopbackSent();
        const double formBytes = double(formed.bytes - before.bytes);

        StormPlan plan{.messagesEach = 2, .textBytes = kTextBytes, .timeoutMs = stormDeadlineMs()};
        const auto outcome = runChannelStorm(*crowd, plan);

        std::this_thread::sleep_for(
            std::chrono::seconds(secondsFromEnvironment("TARVEX_UPKEEP_SETTLE_S", 80)));
        const int window = secondsFromEnvironment("TARVEX_UPKEEP_WINDOW_S", 20);
        dhtRequestsSent(*crowd);  // the counts start with the window
        const auto windowStart = loopbackSent();
        const auto protocolsStart = udpAndTcpSent();
        std::this_thread::sleep_for(std::chrono::seconds(window));
        const auto windowEnd = loopbackSent();
        const auto protocolsEnd = udpAndTcpSent();
        const auto requests = dhtRequestsSent(*crowd);
        const double perMemberSecond = double(members) * double(window);
        const double idleBytes = double(windowEnd.bytes - windowStart.bytes) / perMemberSecond;
        const double idlePackets = double(windowEnd.packets - windowStart.packets) / perMemberSecond;
        const double formPerMember = formBytes / double(members);
        if (!baseline) baseline = UpkeepBaseline{idleBytes, idlePackets, formPerMember, members};

        state.SetIterationTime(formSeconds);
        auto& c = state.counters;
        c["form_s"] = formSeconds;
        c["form_MB"] = formBytes / 1e6;
        c["form_KB_per_member"] = formPerMember / 1e3;
        c["idle_B_per_member_s"] = idleBytes;
        c["idle_pkts_per_member_s"] = idlePackets;
        c["idle_udp_per_member_s"] = double(protocolsEnd.bytes - protocolsStart.bytes) / perMemberSecond;
        c["idle_tcp_per_member_s"] = double(protocolsEnd.packets - protocolsStart.packets) / perMemberSecond;
        const char* kinds[] = {"ping", "find", "get", "listen", "put"};
        for (std::size_t k = 0; k < requests.size(); ++k)
            c[std::string("dht_") + kinds[k] + "_per_member_s"] = double(requests[k]) / perMemberSecond;
        c["x_idle_bytes"] = idleBytes / std::max(baseline->idleBytes, 1e-9);
        c["x_idle_pkts"] = idlePackets / std::max(baseline->idlePackets, 1e-9);
        // Linear growth of the whole forming cost keeps this at 1 against the first size.
        c["x_form_per_member_over_x_members"] =
            (formPerMember / std::max(baseline->formBytesPerMember, 1e-9)) /
            (double(members) / double(baseline->members));
        c["delivered_pct"] =
            100.0 * double(outcome.delivered) / double(std::max<std::size_t>(outcome.expected, 1));

        std::ostringstream label;
        label << (outcome.converged ? "messages converged" : "messages NOT converged") << "; goals";
        label << " idle_1KB:" << (idleBytes <= 1000 ? "ok" : "MISSED");
        label << " idle_flat:" << (idleBytes <= 1.2 * baseline->idleBytes ? "ok" : "MISSED");
        state.SetLabel(label.str());

        crowd.reset();
        if (std::getenv("TARVEX_STORM_KEEP")) {
            std::cerr << "kept the members' folders in " << root << std::endl;
        } else {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
    }
}

void upkeepSizes(benchmark::internal::Benchmark* b) {
    b->ArgName("members")->Arg(50)->Arg(100)->Arg(200);
    if (std::getenv("TARVEX_UPKEEP_LARGE")) b->Arg(400);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

BENCHMARK(BM_ServerUpkeep)->Apply(upkeepSizes);

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgName("members")->Arg(12)->Arg(24)->Arg(50);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

BENCHMARK_CAPTURE(BM_ChannelStorm, plain, Variant::plain)->Apply(sizes);
BENCHMARK_CAPTURE(BM_ChannelStorm, crashes, Variant::crashes)->Apply(sizes);
BENCHMARK_CAPTURE(BM_ChannelStorm, loss, Variant::loss)->Apply(sizes);

void wanSizes(benchmark::internal::Benchmark* b) {
    b->ArgName("members")->Arg(50)->Arg(200);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

BENCHMARK_CAPTURE(BM_ChannelStorm, wan, Variant::wan)->Apply(wanSizes);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == kTcpMember) return tcpMember(argv[2]);
    // Entered before any thread starts, so every thread and process of the run shares it.
    PrivateLoopback network;
    gNetwork = &network;
    benchmark::AddCustomContext("goals",
                                "50 members within 10 s; per delivered message at most 4 KB and 2 ms "
                                "of processor time; at most 100 MiB per member");
    benchmark::AddCustomContext("loopback bytes", network.entered()
                                                      ? "counted in a network namespace of the run's own"
                                                      : "unavailable: " + network.failure());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
