/*
 * Carries a user's report about another peer to the staff of the servers both are in, and keeps
 * the reports this device receives as staff. report() sends one payload per shared server and
 * appends to the user's own file. An incoming payload passes through take(), which checks it
 * against this device's copy of the server, and then store(), which trims and rewrites the
 * received file that reportsOf() reads back. Both JSON files are read, changed and written whole
 * under _mutex, which also guards _taken; store() locks it itself, so a caller must not hold it.
 */
#include "servers/member_reports.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "core_paths.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "identity/atomic_file.h"
#include "servers/server_service.h"
#include "tarvex/wire/wire_codec.h"
#include "transport/peer_transport.h"

namespace tarvex::corelib {

namespace {

namespace ops = wire::ops;
using Json = nlohmann::json;
using Header = wire::List<std::string>;

constexpr const char* kKind = "member-report";
// Every report the user made, the newest kOwnReports.
constexpr const char* kOwnFile = "reports.json";
// 4 << 20 is 4,194,304 bytes, about 419 for each of the 10,000 reports kept. Raising kOwnReports
// or adding fields to an entry uses up that room, and this is the bound the file is read back
// with.
constexpr std::size_t kOwnFileBytes = 4 << 20;
constexpr std::size_t kOwnReports = 10'000;
// The reports the user's servers' members made, by server.
constexpr const char* kReceivedFile = "server_reports.json";
// 8,388,608 bytes, about 1,677 for each of the report_limits::kTotal (5000) entries the file may
// hold.
constexpr std::size_t kReceivedFileBytes = 8 << 20;

// Wall clock time, which can be set back. The stored lists therefore keep their order by appending
// and are not sorted by this value.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Checks the length alone; whether the id belongs to a member is decided against the server's
// state.
bool isId(const std::string& id) {
    return !id.empty() && id.size() <= server_limits::kIdBytes;
}

bool isStaff(const ServerState& state, const std::string& peerId) {
    const auto it = state.members.find(peerId);
    return it != state.members.end() && roleRank(it->second.role) >= 1;
}

// The fallback also fixes the expected root type: a file that gives no bytes, does not parse or
// holds another type of root counts as empty, and the next write replaces it.
Json readJson(const char* name, std::size_t bound, Json fallback) {
    const auto file = CorePaths::instance().dataDir() / name;
    if (const auto bytes = readSmallFile(file, bound)) {
        auto parsed = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
        if (parsed.type() == fallback.type()) return parsed;
    }
    return fallback;
}

// Replaces the whole file, so the caller must hold _mutex from its readJson to this call;
// otherwise two changes at once could lose one of them.
void writeJson(const char* name, const Json& value) {
    const auto text = value.dump();
    writeFileAtomically(CorePaths::instance().dataDir() / name,
                        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// One stored report, read strictly (a hand-edited entry that does not fit is skipped).
std::optional<wire::ServerReportFfi> entryOf(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const auto it = entry.find(key);
        if (it == entry.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    // All three texts must be strings and the time an integer, or the entry is skipped as a whole.
    // Further keys are ignored.
    const auto at = entry.find("receivedAt");
    auto reporter = text("reporterId"), reported = text("reportedId"), category = text("category");
    if (!reporter || !reported || !category || at == entry.end() || !at->is_number_integer())
        return std::nullopt;
    return wire::ServerReportFfi{std::move(*reporter), std::move(*reported), std::move(*category),
                                 at->get<std::int64_t>()};
}

}  // namespace

// The exact, case-sensitive words that travel in the payload. Outgoing and incoming reports are
// both held to this list, so a new category is dropped by a receiver that does not know it yet.
bool isReportCategory(const std::string& category) {
    return category == "spam" || category == "harassment" || category == "illegal_content" ||
           category == "impersonation";
}

std::optional<MemberReportBody> readMemberReport(const std::vector<std::uint8_t>& body) {
    // The size is checked before anything is decoded. Afterwards, leftover bytes or a fourth text
    // make the payload malformed too.
    if (body.size() > report_limits::kPayloadBytes) return std::nullopt;
    try {
        wire::Reader reader(body.data(), body.size());
        const auto texts = wire::decode<Header>(reader);
        if (reader.remaining() != 0 || texts.size() != 3) return std::nullopt;
        MemberReportBody out{texts[0], texts[1], texts[2]};
        if (!isId(out.serverId) || !isId(out.reportedId) || !isReportCategory(out.category))
            return std::nullopt;
        return out;
    } catch (const wire::WireError&) {
        return std::nullopt;
    }
}

// The order server, reported peer, category is the one readMemberReport takes the texts in; change
// both together.
std::vector<std::uint8_t> memberReportBytes(const MemberReportBody& report) {
    return wire::toBytes(
        Header(std::vector<std::string>{report.serverId, report.reportedId, report.category}));
}

MemberReports& MemberReports::instance() {
    static MemberReports reports;
    return reports;
}

void MemberReports::attachToRouter() {
    PeerRouter::instance().onInbound(kKind, [this](const PeerPayload& payload) { take(payload); });
}

std::uint32_t MemberReports::report(const std::string& peerId, const std::string& category) {
    if (peerId.empty()) throw CoreFailure("the reported peer id must not be empty");
    if (!isId(peerId)) throw CoreFailure("not a peer id: " + peerId);
    if (!isReportCategory(category)) throw CoreFailure("not a report category: " + category);
    auto& servers = ServerService::instance();
    const std::string self = servers.ownPeerId();
    if (peerId == self) throw CoreFailure("you cannot report yourself");
    std::uint32_t reached = 0;
    // Each shared server is handled by itself, so staff of two of them get one report for each
    // server.
    for (const auto& state : servers.log()->sharedStates()) {
        if (!state || !state->isMember(self) || !state->isMember(peerId)) continue;
        const MemberReportBody body{state->serverId, peerId, category};
        std::vector<std::string> staff;
        // The reported peer is left out even when it is staff, so it is not told who reported it.
        // The user is left out because its own copy is stored directly below.
        for (const auto& [member, entry] : state->members) {
            if (member != self && member != peerId && roleRank(entry.role) >= 1) staff.push_back(member);
        }
        const bool ownStaff = isStaff(*state, self);
        // Nobody here could receive the report, for example when the reported owner is the only
        // staff member. Such a server is not counted: with two shared servers and one like this,
        // the result is 1.
        if (staff.empty() && !ownStaff) continue;
        if (!staff.empty()) PeerRouter::instance().sendToMany(staff, kKind, memberReportBytes(body));
        if (ownStaff) store(state->serverId, self, body);
        ++reached;
    }
    // Locked only after the loop, because store() takes the same non-recursive mutex and would
    // deadlock under it.
    std::lock_guard lock(_mutex);
    Json own = readJson(kOwnFile, kOwnFileBytes, Json::array());
    // Recorded even when no server was reached; "servers" is then 0.
    own.push_back(
        {{"peerId", peerId}, {"category", category}, {"reportedAt", nowMs()}, {"servers", reached}});
    while (own.size() > kOwnReports) own.erase(own.begin());
    writeJson(kOwnFile, own);
    return reached;
}

void MemberReports::take(const PeerPayload& payload) {
    const auto body = readMemberReport(payload.body);
    if (!body) {
        logs::server.write("a malformed report from " + payload.peerId + " was dropped");
        return;
    }
    const auto state = ServerService::instance().sharedMemberState(body->serverId);
    const std::string self = ServerService::instance().ownPeerId();
    const std::string& sender = payload.peerId;
    // The sender's claims are tested against this device's own copy of the server. The last three
    // tests refuse self-reports, the user's own reports coming in from outside, and reports about
    // the user.
    if (!state || !isStaff(*state, self) || !state->isMember(sender) || !state->isMember(body->reportedId) ||
        sender == body->reportedId || sender == self || body->reportedId == self) {
        logs::server.write("a report from " + sender + " that this copy does not allow was dropped");
        return;
    }
    {
        std::lock_guard lock(_mutex);
        // Reached only after the membership checks, so strangers add no keys to the map. The count
        // lives in memory and starts again with the process. It includes reports that replace an
        // earlier one; the 101st from one reporter on one server is dropped without a log line.
        auto& taken = _taken[{body->serverId, sender}];
        if (taken >= report_limits::kTakenPerReporter) return;
        ++taken;
    }
    store(body->serverId, sender, *body);
}

void MemberReports::store(const std::string& serverId, const std::string& reporter,
                          const MemberReportBody& report) {
    {
        std::lock_guard lock(_mutex);
        Json all = readJson(kReceivedFile, kReceivedFileBytes, Json::object());
        // Creates a null entry for a server seen for the first time, which the next line turns
        // into an array.
        Json& list = all[serverId];
        if (!list.is_array()) list = Json::array();
        // Rebuilds the list without unreadable entries and without this reporter's earlier report
        // on the same peer. The new one goes to the end, so the front stays the oldest arrival,
        // which all the trimming below relies on.
        Json kept = Json::array();
        for (const auto& e : list) {
            const auto entry = entryOf(e);
            if (entry && !(entry->reporterId == reporter && entry->reportedId == report.reportedId))
                kept.push_back(e);
        }
        list = std::move(kept);
        list.push_back({{"reporterId", reporter},
                        {"reportedId", report.reportedId},
                        {"category", report.category},
                        {"receivedAt", nowMs()}});
        const auto byReporter = [&] {
            return std::count_if(list.begin(), list.end(),
                                 [&](const Json& e) { return e.value("reporterId", "") == reporter; });
        };
        // With 10 reports held, one about an eleventh peer makes 11, and this reporter's first
        // entry goes. Other reporters' entries are not touched.
        while (std::size_t(byReporter()) > report_limits::kPerReporter) {
            list.erase(std::find_if(list.begin(), list.end(),
                                    [&](const Json& e) { return e.value("reporterId", "") == reporter; }));
        }
        while (list.size() > report_limits::kPerServer) list.erase(list.begin());
        // Across servers the oldest goes first.
        for (;;) {
            // Counted afresh on each pass. Every list has its oldest arrival in front, so
            // comparing the fronts is enough: at 5001 entries one pass removes the earliest front
            // and the next finds 5000 and stops.
            std::size_t total = 0;
            Json* oldest = nullptr;
            std::int64_t oldestAt = 0;
            for (auto& [id, entries] : all.items()) {
                if (!entries.is_array() || entries.empty()) continue;
                total += entries.size();
                const auto at = entries.front().value("receivedAt", std::int64_t(0));
                if (!oldest || at < oldestAt) oldest = &entries, oldestAt = at;
            }
            if (total <= report_limits::kTotal || !oldest) break;
            oldest->erase(oldest->begin());
        }
        writeJson(kReceivedFile, all);
    }
    // Published after the lock is released, so that whoever hears of it can call reportsOf(),
    // which takes the same mutex.
    publishEvent(wire::network_event::serverReportReceived(serverId));
}

std::vector<wire::ServerReportFfi> MemberReports::reportsOf(const std::string& serverId) {
    // The role is looked up at each call, so someone who lost it can no longer read what was
    // stored while they had it.
    const auto state = ServerService::instance().memberState(serverId);
    if (!isStaff(state, ServerService::instance().ownPeerId()))
        throw CoreFailure("only the server's owner, admins and moderators see its reports");
    std::lock_guard lock(_mutex);
    const Json all = readJson(kReceivedFile, kReceivedFileBytes, Json::object());
    std::vector<wire::ServerReportFfi> out;
    if (const auto it = all.find(serverId); it != all.end() && it->is_array()) {
        for (const auto& e : *it) {
            if (auto entry = entryOf(e)) out.push_back(std::move(*entry));
        }
    }
    // The file holds the oldest first, callers get the newest first.
    std::reverse(out.begin(), out.end());
    return out;
}

void registerMemberReportOperations(Dispatcher& dispatcher) {
    // The lambdas keep a reference to the singleton, a function-local static that lives until the
    // process ends.
    auto& reports = MemberReports::instance();
    reports.attachToRouter();
    dispatcher.serve<ops::ReportUser>(
        [&reports](const ops::ReportUser::Args& a) { return reports.report(a.peerId, a.category); });
    dispatcher.serve<ops::GetServerReports>([&reports](const ops::GetServerReports::Args& a) {
        return wire::List<wire::ServerReportFfi>(reports.reportsOf(a.serverId));
    });
}

}  // namespace tarvex::corelib
