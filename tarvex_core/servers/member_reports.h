#pragma once
// Reports of users. A report about someone who shares a server with the reporter goes to that
// server's owner, admins and moderators (each of the shared servers), who see it with the reporter
// and the category in the server's settings; one about someone who shares no server stays on this
// device ("reports.json", as every report the user makes does).
//
// Payload kind "member-report" (kept, wire-encoded): List<Text>{server, reported peer, category}.
// The moderator's core takes one only when the verified sender and the reported peer are both
// members of that server in its own copy, neither the sender nor the receiver is the reported
// peer, and the user's own role there is moderator or above; anything else is dropped. The arrival time is
// the moderator's own clock.
//
// What a reporter can make a moderator keep is bounded: one report per (reporter, reported) and
// server (a later one replaces it), the reporter's newest kPerReporter per server, the newest
// kPerServer per server and kTotal in all; and a reporter's reports taken in one run are capped
// (kTakenPerReporter), so a member cannot keep a moderator's disk busy.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarvex/wire/records.h"

namespace tarvex::corelib {

class Dispatcher;
struct PeerPayload;

namespace report_limits {
inline constexpr std::size_t kPerReporter = 10;
inline constexpr std::size_t kPerServer = 500;
inline constexpr std::size_t kTotal = 5000;
inline constexpr std::size_t kTakenPerReporter = 100;
inline constexpr std::size_t kPayloadBytes = 1024;
}  // namespace report_limits

// The payload's strict reader: exactly the three texts, a server id and a peer id within the id
// limits and a known category; absent otherwise.
struct MemberReportBody {
    std::string serverId;
    std::string reportedId;
    std::string category;
};
std::optional<MemberReportBody> readMemberReport(const std::vector<std::uint8_t>& body);
std::vector<std::uint8_t> memberReportBytes(const MemberReportBody& report);
bool isReportCategory(const std::string& category);

class MemberReports {
  public:
    static MemberReports& instance();
    void attachToRouter();

    // Sends the report to the staff of every server the user shares with `peerId` and keeps it
    // on this device; gives the number of servers it went to.
    std::uint32_t report(const std::string& peerId, const std::string& category);
    // The reports of a server the user moderates, newest first; CoreFailure for anyone else.
    std::vector<wire::ServerReportFfi> reportsOf(const std::string& serverId);

    // The moderator's side: a verified payload from a peer.
    void take(const PeerPayload& payload);

  private:
    MemberReports() = default;
    void store(const std::string& serverId, const std::string& reporter, const MemberReportBody& report);

    std::mutex _mutex;
    std::map<std::pair<std::string, std::string>, std::size_t> _taken;  // (server, reporter) -> count
};

void registerMemberReportOperations(Dispatcher& dispatcher);

}  // namespace tarvex::corelib
