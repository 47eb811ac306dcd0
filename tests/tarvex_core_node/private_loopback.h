#pragma once
// A network namespace of the calling thread's own with its loopback up: what that thread starts
// from then on (drivers, tools) shares only it, so its traffic can be counted and dropped without
// anything else on the machine adding to it or feeling it. Entering needs root (CAP_SYS_ADMIN);
// the thread goes back to the network it had when this ends.

#include <cstdint>
#include <string>

namespace tarvex::testing {

class PrivateLoopback {
  public:
    PrivateLoopback();
    ~PrivateLoopback();
    PrivateLoopback(const PrivateLoopback&) = delete;
    PrivateLoopback& operator=(const PrivateLoopback&) = delete;

    bool entered() const { return _entered; }
    // Why entering or the last `dropUdp` failed.
    const std::string& failure() const { return _failure; }

    // Bytes sent over the calling thread's loopback so far, as the device counts them (frames,
    // headers included). Each packet on loopback is sent once and received once; this is the once.
    static std::uint64_t bytesSent();

    // Drops about `percent` of the UDP packets loopback takes in, at random (an nftables rule on
    // the input hook, so the sender sees a sent packet, as on a lossy network); false, with the
    // reason in `failure`, when it cannot (no nft, or not entered).
    bool dropUdp(int percent);
    void stopDroppingUdp();
    // Answers every TCP packet with a reset from now on, so open connections close at their next
    // packet and new ones are refused, while UDP goes on; false, as `dropUdp`, when it cannot.
    bool refuseTcp();
    void stopRefusingTcp();

    // Drops about `percent` of every packet loopback takes in, whatever its protocol (TCP segments,
    // UDP datagrams and the rest, each drawn at random on its own), as `dropUdp` does; false, with
    // the reason in `failure`, when it cannot.
    bool dropPackets(int percent);
    void stopDroppingPackets();
    // What loopback took in and what of it was dropped since `dropPackets`, by protocol, from the
    // rules' own counters (nftables): packets, and the bytes of what was taken in (IP packets);
    // all zero when nothing drops or they cannot be read. `dropPackets(0)` only counts.
    struct Loss {
        std::uint64_t tcpSeen = 0, tcpDropped = 0;
        std::uint64_t udpSeen = 0, udpDropped = 0;
        std::uint64_t otherSeen = 0, otherDropped = 0;
        std::uint64_t tcpBytes = 0, udpBytes = 0, otherBytes = 0;
    };
    Loss loss() const;

  private:
    bool addRule(const char* table, const char* hook, const std::string& rule);

    int _formerNetwork = -1;
    bool _entered = false;
    bool _dropping = false;
    bool _refusing = false;
    bool _droppingAll = false;
    std::string _failure;
};

}  // namespace tarvex::testing
