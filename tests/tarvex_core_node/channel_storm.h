#pragma once
// A storm in one channel: every member of a server sends its messages at once, each from a thread
// of its own, some of them crashing half way and starting again, until every member holds every
// message or a deadline passes. What the channel storm test checks and the benchmark measures.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "node_harness.h"

namespace tarvex::testing {

// Where each member runs: the address its node binds and announces, and the network its driver
// runs in (`within` runs work on a thread of that network and waits for it, so a driver started
// there runs there). On loopback by default.
struct MemberPlaces {
    std::function<std::string(std::size_t member)> address;
    std::function<void(std::size_t member, const std::function<void()>& work)> within;
};
MemberPlaces onLoopback();

// One server with one text channel and `count` members, each in its own driver: the first is the
// owner, through whom the others join the network, and every member lists every other as a
// member. A member restarted (`Installation::restart`) starts its new driver in the network of
// the thread that restarts it: loopback's, for the storm's crashes.
class CrowdedChannel {
  public:
    CrowdedChannel(const std::filesystem::path& root, std::size_t count, MemberPlaces places = onLoopback());
    // Ends the drivers, several at once.
    ~CrowdedChannel();
    CrowdedChannel(const CrowdedChannel&) = delete;
    CrowdedChannel& operator=(const CrowdedChannel&) = delete;

    std::size_t size() const { return _members.size(); }
    Installation& member(std::size_t i) { return *_members[i]; }
    const std::string& id(std::size_t i) const { return _ids[i]; }
    const SharedChannel& channel() const { return _channel; }
    // Starts a member's node again after a restart of its driver, as at first.
    void startAgain(std::size_t i);

  private:
    MemberPlaces _places;
    std::vector<std::unique_ptr<Installation>> _members;
    std::vector<std::string> _ids;
    SharedChannel _channel;
};

struct StormPlan {
    std::size_t messagesEach = 5;
    std::size_t textBytes = 100;
    // Members that are killed, as a crash would end them, once they have sent half their messages;
    // each is started again and then sends the rest.
    std::vector<std::size_t> crashing;
    int timeoutMs = 120000;
};

struct StormOutcome {
    bool converged = false;
    // From the senders' start until every member held every message (or the deadline), measured
    // by polling every 200 ms.
    double seconds = 0;
    // How long the crashing members took to end and start again (within `seconds`).
    double restartSeconds = 0;
    // For each member, when it was first seen holding every message (from the senders' start; the
    // whole time when it never did).
    std::vector<double> heldAllSeconds;
    // The messages members hold from others at the end, and how many they would hold in all.
    std::size_t delivered = 0;
    std::size_t expected = 0;
    // Every message sent, by id, and the first send that failed (empty when none did).
    std::vector<std::string> sent;
    std::string failure;
    // What the members reported to the application (`channelMessageReceived`, across the restarts
    // of those that crashed), waited for a few seconds past `seconds`: reports of a message that
    // came after a later message of the same sender, reports of a message reported before, and the
    // messages from others never reported. The contract is none of each but the last, which a crash
    // may leave (a message stored in a run that ended before it reported it).
    std::size_t reportedOutOfOrder = 0;
    std::size_t reportedTwice = 0;
    std::size_t unreported = 0;
    // Per member, the first of these faults (empty when it has none).
    std::vector<std::string> reportFaults;
};

StormOutcome runChannelStorm(CrowdedChannel& crowd, const StormPlan& plan);

// The id of the `n`th message of member `m`, and a text of `bytes` bytes for it.
std::string stormMessageId(std::size_t m, std::size_t n);
std::string stormText(std::size_t m, std::size_t n, std::size_t bytes);

}  // namespace tarvex::testing
