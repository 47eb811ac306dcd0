// Reports of users between installations on loopback, each core in its own process: a member's
// report about another member reaches the server's staff (not the reported member, not the
// reporter's own copy as a plain member); a report about someone who shares no server stays on
// the reporter's device; the staff's core drops a report that its own copy does not allow (a
// stranger, a reporter or reported peer who is no member, a malformed body) and keeps each
// reporter's reports bounded.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "node_harness.h"
#include "servers/member_reports.h"
#include "tarvex/wire/wire_codec.h"

namespace tarvex::testing {
namespace member_reports_test {

namespace ev = wire;
namespace ops = wire::ops;
using corelib::MemberReportBody;
using corelib::memberReportBytes;
using corelib::readMemberReport;

TEST(MemberReportReader, TakesExactlyThreeKnownTextsAndNothingElse) {
    const auto texts = [](std::vector<std::string> t) {
        return wire::toBytes(wire::List<std::string>(std::move(t)));
    };
    std::vector<std::uint8_t> trailing = memberReportBytes({"srv", "peer", "spam"});
    trailing.push_back(0);
    const std::string longId(129, 'x');
    const struct {
        const char* what;
        std::vector<std::uint8_t> body;
        bool taken;
    } kCases[] = {
        {"a report", memberReportBytes({"srv", "peer", "harassment"}), true},
        {"every category", memberReportBytes({"srv", "peer", "illegal_content"}), true},
        {"an unknown category", texts({"srv", "peer", "rude"}), false},
        {"two texts", texts({"srv", "peer"}), false},
        {"four texts", texts({"srv", "peer", "spam", "more"}), false},
        {"an empty server", texts({"", "peer", "spam"}), false},
        {"an empty peer", texts({"srv", "", "spam"}), false},
        {"a server id past the limit", texts({longId, "peer", "spam"}), false},
        {"bytes after the texts", trailing, false},
        {"cut short", std::vector<std::uint8_t>(trailing.begin(), trailing.begin() + 5), false},
        {"nothing", {}, false},
        {"too large", texts({"srv", std::string(2000, 'p'), "spam"}), false},
    };
    for (const auto& c : kCases) EXPECT_EQ(readMemberReport(c.body).has_value(), c.taken) << c.what;
    const auto read = readMemberReport(memberReportBytes({"srv", "peer", "impersonation"}));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->serverId, "srv");
    EXPECT_EQ(read->reportedId, "peer");
    EXPECT_EQ(read->category, "impersonation");
}

class MemberReportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::filesystem::path base = _root.path().toStdString();
        owner = std::make_unique<Installation>(base / "owner");
        reporter = std::make_unique<Installation>(base / "reporter");
        reported = std::make_unique<Installation>(base / "reported");
        stranger = std::make_unique<Installation>(base / "stranger");
        ownerId = owner->startOnLoopback();
        reporterId = reporter->startOnLoopback({owner->port()});
        reportedId = reported->startOnLoopback({owner->port()});
        strangerId = stranger->startOnLoopback({owner->port()});
        serverId = owner->call<ops::CreateServer>({"Guild"});
        for (Installation* joiner : {reported.get(), reporter.get()}) {
            const std::string& id = joiner == reported.get() ? reportedId : reporterId;
            ASSERT_NO_THROW(joinServer(*owner, *joiner, serverId, id));
            joiner->waitFor<ev::NetworkEvent_ServerJoined>();
        }
        // The reporter joined last: its copy holds the reported member's join from the start.
        ASSERT_TRUE(
            eventually([&] { return reporter->call<ops::GetServerMembers>({serverId}).size() == 3; }, 40000));
        ASSERT_TRUE(
            eventually([&] { return owner->call<ops::GetServerMembers>({serverId}).size() == 3; }, 40000));
    }

    std::vector<wire::ServerReportFfi> ownerReports() {
        return owner->call<ops::GetServerReports>({serverId}).items();
    }

    // A plain payload sent after the others arrives after them: whatever `from` sent before has
    // been handled by then.
    void settle(Installation& from) {
        owner->reportKind("settle-probe");
        const std::size_t before = owner->payloads().size();
        from.sendPayload(ownerId, "settle-probe", {1});
        owner->waitForPayloads(before + 1, 40000);
    }

    QTemporaryDir _root;
    std::unique_ptr<Installation> owner, reporter, reported, stranger;
    std::string ownerId, reporterId, reportedId, strangerId, serverId;
};

TEST_F(MemberReportsTest, AMembersReportReachesTheStaffAndOneAboutAStrangerStaysHome) {
    EXPECT_EQ(reporter->call<ops::ReportUser>({reportedId, "harassment"}), 1u);
    owner->waitFor<ev::NetworkEvent_ServerReportReceived>(
        [&](const auto& e) { return e.serverId == serverId; }, 40000);
    auto reports = ownerReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].reporterId, reporterId);
    EXPECT_EQ(reports[0].reportedId, reportedId);
    EXPECT_EQ(reports[0].category, "harassment");
    // A second report about the same member replaces the first.
    EXPECT_EQ(reporter->call<ops::ReportUser>({reportedId, "spam"}), 1u);
    ASSERT_TRUE(eventually([&] { return ownerReports().front().category == "spam"; }, 40000));
    EXPECT_EQ(ownerReports().size(), 1u);

    // Nobody shares a server with the stranger: nothing is sent, the report stays here.
    EXPECT_EQ(reporter->call<ops::ReportUser>({strangerId, "spam"}), 0u);
    // About the owner, the only staff: nobody else is there to receive it.
    EXPECT_EQ(reporter->call<ops::ReportUser>({ownerId, "spam"}), 0u);
    // A plain member does not see the server's reports.
    EXPECT_THROW(reporter->call<ops::GetServerReports>({serverId}), DriverCallError);
    EXPECT_THROW(reporter->call<ops::ReportUser>({reporterId, "spam"}), DriverCallError);
    EXPECT_THROW(reporter->call<ops::ReportUser>({reportedId, "rude"}), DriverCallError);
    settle(*reporter);
    EXPECT_EQ(ownerReports().size(), 1u);
}

TEST_F(MemberReportsTest, TheStaffsCoreDropsWhatItsCopyDoesNotAllowAndBoundsEachReporter) {
    // A stranger's report; a member's about a stranger, naming another server, malformed, about
    // itself, and about the owner who receives it.
    stranger->sendPayload(ownerId, "member-report", memberReportBytes({serverId, reportedId, "spam"}));
    reporter->sendPayload(ownerId, "member-report", memberReportBytes({serverId, strangerId, "spam"}));
    reporter->sendPayload(ownerId, "member-report", memberReportBytes({"other-server", reportedId, "spam"}));
    reporter->sendPayload(ownerId, "member-report", {1, 2, 3});
    reporter->sendPayload(ownerId, "member-report", memberReportBytes({serverId, reporterId, "spam"}));
    reporter->sendPayload(ownerId, "member-report", memberReportBytes({serverId, ownerId, "spam"}));
    settle(*stranger);
    settle(*reporter);
    EXPECT_TRUE(ownerReports().empty());

    // A member's reports taken in one run are capped: the hundred and first is not kept.
    for (int i = 0; i < 99; ++i)
        reporter->sendPayload(ownerId, "member-report",
                              memberReportBytes({serverId, reportedId, i % 2 ? "spam" : "harassment"}));
    reporter->sendPayload(ownerId, "member-report",
                          memberReportBytes({serverId, reportedId, "illegal_content"}));
    reporter->sendPayload(ownerId, "member-report",
                          memberReportBytes({serverId, reportedId, "impersonation"}));
    settle(*reporter);
    const auto reports = ownerReports();
    ASSERT_EQ(reports.size(), 1u) << "one report per reporter and reported member";
    EXPECT_EQ(reports[0].category, "illegal_content");
}

}  // namespace member_reports_test
}  // namespace tarvex::testing
