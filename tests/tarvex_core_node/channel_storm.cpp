/*
 * Builds a server whose members each run in a driver of their own, has them all send into one
 * channel at once, and measures how far and how fast the messages spread. During a storm each
 * member has a sender thread, while the calling thread crashes and restarts the chosen members and
 * polls the message counts. The two sides meet through one mutex and condition variable, which
 * guard the half-way count, the restart flag and the records of sends and failures. Only after the
 * senders are joined are the members' reported events, those of crashed runs included, checked for
 * repeats, order and gaps.
 */
#include "channel_storm.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace tarvex::testing {

namespace ops = wire::ops;
using Clock = std::chrono::steady_clock;

// All members share one address, so only their ports tell them apart. The work runs on the calling
// thread, so it is finished when `within` returns.
MemberPlaces onLoopback() {
    return {[](std::size_t) { return std::string("127.0.0.1"); },
            [](std::size_t, const std::function<void()>& work) { work(); }};
}

// Needs a `count` of at least 1, as member 0 is used unconditionally. Both vectors get their full
// size up front, so each parallel task writes only its own slot and needs no lock.
CrowdedChannel::CrowdedChannel(const std::filesystem::path& root, std::size_t count, MemberPlaces places)
    : _places(std::move(places)), _members(count), _ids(count) {
    // Each driver loads the core before it answers, so they start side by side.
    inParallel(count, count, [&](std::size_t i) {
        _places.within(
            i, [&] { _members[i] = std::make_unique<Installation>(root / ("m" + std::to_string(i))); });
    });
    // The owner starts alone and first: the others need its port to join.
    _ids[0] = _members[0]->startAt(_places.address(0), {});
    const std::string owner = _places.address(0) + ":" + std::to_string(_members[0]->port());
    if (count > 1)
        inParallel(count - 1, count - 1, [&](std::size_t i) {
            _ids[i + 1] = _members[i + 1]->startAt(_places.address(i + 1), {owner});
        });
    std::vector<std::pair<Installation*, std::string>> joiners;
    for (std::size_t i = 1; i < count; ++i) joiners.emplace_back(_members[i].get(), _ids[i]);
    _channel = shareTextChannel(*_members[0], _ids[0], joiners);
}

CrowdedChannel::~CrowdedChannel() {
    // A driver stops its node before it ends, which takes a while; one after the other that adds up.
    inParallel(_members.size(), _members.size(), [&](std::size_t i) { _members[i].reset(); });
}

// Member 0 rejoins through member 1 and every other member through member 0, so restarting member
// 0 takes a second member. The id returned is not stored; `_ids` keeps the one from the first
// start.
void CrowdedChannel::startAgain(std::size_t i) {
    const std::size_t other = i == 0 ? 1 : 0;
    _members[i]->startAt(_places.address(i),
                         {_places.address(other) + ":" + std::to_string(_members[other]->port())});
}

std::string stormMessageId(std::size_t m, std::size_t n) {
    return "storm-" + std::to_string(m) + "-" + std::to_string(n);
}

// The text is padded but never cut: for m = 3 and n = 2 the opening words take 22 bytes, so
// `bytes` = 100 adds 78 'x' and `bytes` = 10 still gives 22.
std::string stormText(std::size_t m, std::size_t n, std::size_t bytes) {
    auto text = "message " + std::to_string(n) + " of member " + std::to_string(m) + " ";
    text.resize(std::max(bytes, text.size()), 'x');
    return text;
}

namespace {

// The sender and number of a storm message's id ("storm-<m>-<n>"); absent for any other id.
std::optional<std::pair<std::size_t, std::size_t>> stormNumbers(const std::string& id) {
    std::size_t m = 0, n = 0;
    char end = 0;
    // The trailing %c catches leftovers: "storm-3-7" converts two fields and is accepted,
    // "storm-3-7x" converts three and "storm-3" one, and both are refused.
    if (std::sscanf(id.c_str(), "storm-%zu-%zu%c", &m, &n, &end) != 2) return std::nullopt;
    return std::pair{m, n};
}

// The ids of the channel messages from others a member reported, in the order reported, with
// those its crashed runs reported first.
std::vector<std::string> reportedAt(Installation& member, const std::vector<wire::NetworkEventRef>& ended) {
    std::vector<std::string> ids;
    const auto take = [&](const std::vector<wire::NetworkEventRef>& events) {
        for (const auto& e : events)
            if (const auto* r = dynamic_cast<const wire::NetworkEvent_ChannelMessageReceived*>(e.get()))
                ids.push_back(r->messageId);
    };
    take(ended);
    take(member.events());
    return ids;
}

void countReports(CrowdedChannel& crowd, const StormPlan& plan,
                  const std::vector<std::vector<wire::NetworkEventRef>>& ended, StormOutcome& outcome) {
    const auto members = crowd.size();
    // A member's own messages are left out: 24 members sending 8 each should each report 23 * 8 =
    // 184.
    const auto wanted = (members - 1) * plan.messagesEach;
    // The reports follow what is stored by a moment (they wait for it to be on the disk), longer on
    // a loaded machine.
    const auto until = Clock::now() + std::chrono::seconds(30);
    // (A member that crashed may hold messages its ended run never reported: it is not waited for.)
    for (std::size_t m = 0; m < members; ++m)
        while (std::find(plan.crashing.begin(), plan.crashing.end(), m) == plan.crashing.end() &&
               reportedAt(crowd.member(m), ended[m]).size() < wanted && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    outcome.reportFaults.assign(members, "");
    for (std::size_t m = 0; m < members; ++m) {
        std::set<std::string> seen;
        std::map<std::size_t, std::size_t> highest;  // per sender, 1 + the highest number reported
        auto& fault = outcome.reportFaults[m];
        for (const auto& id : reportedAt(crowd.member(m), ended[m])) {
            // A repeat is counted here and skipped, so it is not counted as out of order as well.
            if (!seen.insert(id).second) {
                ++outcome.reportedTwice;
                if (fault.empty()) fault = id + " reported twice";
                continue;
            }
            const auto numbers = stormNumbers(id);
            if (!numbers) continue;
            // A new sender's entry starts at 0, meaning nothing reported yet. Reports 0, 2, 1
            // raise it to 1, then 3; at number 1, 1 + 1 < 3 marks the fault, and `top - 1` names
            // message 2 as the one that came too early.
            auto& top = highest[numbers->first];
            if (numbers->second + 1 < top) {
                ++outcome.reportedOutOfOrder;
                if (fault.empty())
                    fault = id + " reported after storm-" + std::to_string(numbers->first) + "-" +
                            std::to_string(top - 1);
            }
            top = std::max(top, numbers->second + 1);
        }
        // The minimum keeps the unsigned subtraction from wrapping if more ids were seen than
        // wanted.
        outcome.unreported += wanted - std::min(wanted, seen.size());
    }
}

}  // namespace

// `plan.crashing` must name distinct members of the crowd: `halfway` rises once per member but is
// compared with the length of the list, and each restart task writes its member's slot of
// `endedEvents` without a lock.
StormOutcome runChannelStorm(CrowdedChannel& crowd, const StormPlan& plan) {
    const auto members = crowd.size();
    const auto each = plan.messagesEach;
    const auto& channel = crowd.channel();
    StormOutcome outcome;
    outcome.expected = members * (members - 1) * each;

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t halfway = 0;  // crashing members that sent half their messages
    bool startedAgain = false;
    std::vector<std::size_t> sentBy(members, 0);
    // What the crashed runs of each member reported.
    std::vector<std::vector<wire::NetworkEventRef>> endedEvents(members);
    const auto fail = [&](const std::string& why) {
        std::lock_guard lock(mutex);
        if (outcome.failure.empty()) outcome.failure = why;
        changed.notify_all();
    };
    const auto crashes = [&](std::size_t m) {
        return std::find(plan.crashing.begin(), plan.crashing.end(), m) != plan.crashing.end();
    };

    // Holds the senders back until every thread exists, so that they begin together and thread
    // creation is not timed.
    std::latch go(1);
    std::vector<std::thread> senders;
    for (std::size_t m = 0; m < members; ++m)
        senders.emplace_back([&, m] {
            go.wait();
            for (std::size_t n = 0; n < each; ++n) {
                // With 5 messages each, a crashing member sends numbers 0 and 1, then waits here
                // before number 2. The lock ends with this block, so no send is made while holding
                // it.
                if (crashes(m) && n == each / 2) {
                    std::unique_lock lock(mutex);
                    ++halfway;
                    changed.notify_all();
                    changed.wait(lock, [&] { return startedAgain; });
                }
                try {
                    crowd.member(m).call<ops::SendChannelMessage>(
                        {channel.serverId, channel.channelId, stormText(m, n, plan.textBytes),
                         stormMessageId(m, n), std::nullopt, std::nullopt});
                    // Taken only after the call returns, so sends of different members overlap. A
                    // send that throws is recorded in neither `sentBy` nor `sent`.
                    std::lock_guard lock(mutex);
                    ++sentBy[m];
                    outcome.sent.push_back(stormMessageId(m, n));
                } catch (const std::exception& e) {
                    // The lock from the try block is already released here, so `fail` can take the
                    // same mutex. The loop then goes on with the next message.
                    fail("member " + std::to_string(m) + " could not send " + stormMessageId(m, n) + ": " +
                         e.what());
                }
            }
        });

    const auto started = Clock::now();
    const auto deadline = started + std::chrono::milliseconds(plan.timeoutMs);
    go.count_down();
    if (!plan.crashing.empty()) {
        {
            // The lock must be gone before the restarts, because `fail` takes the same mutex. If
            // the deadline passes first, the restarts go ahead anyway.
            std::unique_lock lock(mutex);
            changed.wait_until(lock, deadline, [&] { return halfway == plan.crashing.size(); });
        }
        // None of them has a call under way: each waits for `startedAgain`. They crash at once and
        // start again side by side, as three installations would.
        const auto restarting = Clock::now();
        inParallel(plan.crashing.size(), plan.crashing.size(), [&](std::size_t i) {
            const auto m = plan.crashing[i];
            try {
                // The ended run's events are kept before the node starts again, so that
                // `reportedAt` can put them ahead of the new run's.
                endedEvents[m] = crowd.member(m).restart(Installation::End::crash);
                crowd.startAgain(m);
            } catch (const std::exception& e) {
                fail("member " + std::to_string(m) + " did not start again: " + e.what());
            }
        });
        outcome.restartSeconds = std::chrono::duration<double>(Clock::now() - restarting).count();
        std::lock_guard lock(mutex);
        // Set even when a restart failed; otherwise the waiting senders would never wake and the
        // joins below would hang.
        startedAgain = true;
        changed.notify_all();
    }

    const auto total = members * each;
    std::vector<std::size_t> held(members, 0);
    const auto count = [&](std::size_t m) {
        try {
            held[m] =
                crowd.member(m).call<ops::CountChannelMessagesFfi>({channel.serverId, channel.channelId});
        } catch (const std::exception&) {
            // A driver that does not answer in time holds what it held.
        }
        return held[m];
    };
    std::vector<std::size_t> waiting;
    for (std::size_t m = 0; m < members; ++m) waiting.push_back(m);
    outcome.heldAllSeconds.assign(members, 0);
    for (;;) {
        // A member leaves the list the first time it holds `total` messages, its own included, and
        // is not polled again; that moment becomes its time.
        std::erase_if(waiting, [&](std::size_t m) {
            if (count(m) < total) return false;
            outcome.heldAllSeconds[m] = std::chrono::duration<double>(Clock::now() - started).count();
            return true;
        });
        if (waiting.empty() || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    outcome.converged = waiting.empty();
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    for (const auto m : waiting) outcome.heldAllSeconds[m] = outcome.seconds;

    // Joining first makes it sound to read `sentBy` without the lock, and lets the last count
    // include sends that ended after the deadline.
    for (auto& s : senders) s.join();
    for (const auto m : waiting) count(m);
    // What a member sent itself is taken off: 192 held less 8 sent leaves 184. The minimum yields
    // 0 instead of wrapping when the last count known is below what it sent.
    for (std::size_t m = 0; m < members; ++m) outcome.delivered += held[m] - std::min(held[m], sentBy[m]);
    countReports(crowd, plan, endedEvents, outcome);
    return outcome;
}

}  // namespace tarvex::testing
