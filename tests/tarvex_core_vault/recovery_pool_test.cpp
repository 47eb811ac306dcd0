// The recovery pool's payloads in one process: the creator answers joins by their token, and a
// joiner takes answers only from the peers it asked.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "transport/peer_transport.h"
#include "vault/recovery_pools.h"

namespace tarvex::corelib {
namespace recovery_pool_test {

using nlohmann::json;

PeerPayload payload(const std::string& from, const std::string& kind, const json& body) {
    const auto text = body.dump();
    return {from, kind, {text.begin(), text.end()}};
}

// Takes what the router holds while no node runs.
struct Drain : PeerTransport {
    void send(PeerPayload) override {}
};

void forgetPending() {
    PeerRouter::instance().installTransport(std::make_shared<Drain>());
    PeerRouter::instance().installTransport(nullptr);
}

// What the router holds for each peer ("<peer> <kind>" and the body), and forgets it.
std::vector<std::pair<std::string, json>> sent() {
    std::vector<std::pair<std::string, json>> out;
    for (const auto& p : PeerRouter::instance().pending())
        out.emplace_back(p.peerId + " " + p.kind, json::parse(p.body.begin(), p.body.end()));
    forgetPending();
    return out;
}

class RecoveryPoolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TARVEX_DATA_DIR", _dir.path().toUtf8().constData(), 1);
        pools().attachToRouter();
        pools().setMembersResolver([](const std::string&) {
            return std::vector<std::string>{"12D3KooWcreator", "12D3KooWother"};
        });
        forgetPending();
    }
    static RecoveryPools& pools() { return RecoveryPools::instance(); }

    QTemporaryDir _dir;
};

TEST_F(RecoveryPoolTest, TheCreatorAdmitsOnlyTheRightToken) {
    const auto link = pools().initiate("srv-a");
    const auto invite = RecoveryPools::parseInvite(link).value();
    EXPECT_EQ(invite.serverId, "srv-a");

    // A wrong token for this pool is refused; a token of another pool gets no answer from here.
    auto wrong = invite.token;
    wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
    auto otherPool = invite.token;
    otherPool[0] = otherPool[0] == 'a' ? 'b' : 'a';
    PeerRouter::instance().deliverInbound(
        payload("12D3KooWguess", "recovery-pool-join", {{"server", "srv-a"}, {"token", wrong}}));
    PeerRouter::instance().deliverInbound(
        payload("12D3KooWelse", "recovery-pool-join", {{"server", "srv-a"}, {"token", otherPool}}));
    PeerRouter::instance().deliverInbound(
        payload("12D3KooWfriend", "recovery-pool-join", {{"server", "srv-a"}, {"token", invite.token}}));
    const auto answers = sent();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].first, "12D3KooWguess recovery-pool-refused");
    EXPECT_EQ(answers[0].second["reason"], "wrong token");
    EXPECT_EQ(answers[1].first, "12D3KooWfriend recovery-pool-accepted");
    // The admitted member learns what this device holds for the server.
    EXPECT_EQ(answers[2].first, "12D3KooWfriend vault-offer");
    EXPECT_EQ(answers[2].second["files"], json::array());

    pools().stop("srv-a");
    EXPECT_EQ(sent().at(0).first, "12D3KooWfriend recovery-pool-left");
}

TEST_F(RecoveryPoolTest, AJoinerTakesAnswersOnlyFromThePeersItAsked) {
    pools().join("tarvex://recovery?server=srv-b&token=" + std::string(32, 'c'));
    const auto asked = sent();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, "12D3KooWcreator recovery-pool-join");
    EXPECT_EQ(asked[0].second["token"], std::string(32, 'c'));

    // A refusal from someone it did not ask changes nothing; the creator's acceptance counts, and
    // when the creator stops the pool it is gone.
    PeerRouter::instance().deliverInbound(payload("12D3KooWstranger", "recovery-pool-refused",
                                                  {{"server", "srv-b"}, {"reason", "wrong token"}}));
    PeerRouter::instance().deliverInbound(
        payload("12D3KooWcreator", "recovery-pool-accepted", {{"server", "srv-b"}}));
    PeerRouter::instance().deliverInbound(
        payload("12D3KooWother", "recovery-pool-left", {{"server", "srv-b"}}));
    EXPECT_NO_THROW(pools().stop("srv-b"));
    const auto told = sent();
    ASSERT_EQ(told.size(),
              3u);  // the offer to the creator; then the creator and the other member asked are told
    EXPECT_EQ(told[0].first, "12D3KooWcreator vault-offer");

    pools().join("tarvex://recovery?server=srv-c&token=" + std::string(32, 'd'));
    sent();
    PeerRouter::instance().deliverInbound(
        payload("12D3KooWcreator", "recovery-pool-accepted", {{"server", "srv-c"}}));
    PeerRouter::instance().deliverInbound(
        payload("12D3KooWcreator", "recovery-pool-left", {{"server", "srv-c"}}));
    EXPECT_THROW(pools().stop("srv-c"), CoreFailure);
}

}  // namespace recovery_pool_test
}  // namespace tarvex::corelib
