// The server log directly: three identities, each with its own copy of the log in its own
// folder, exchanging operations as members would.

#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "identity/peer_id.h"
#include "node/node_config.h"
#include "servers/fold_order.h"
#include "servers/server_log.h"

namespace tarvex::corelib {
namespace server_log_test {

using nlohmann::json;

// Every construction makes a fresh random key pair, so peer ids differ from run to run and no test
// can rely on which of two authors sorts first. Copying an Identity copies the keys, which gives
// two objects that sign as the same peer; the two-device test uses this.
struct Identity {
    Ed25519PublicKey publicKey{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secretKey{};
    std::string peerId;

    Identity() {
        crypto_sign_keypair(publicKey.data(), secretKey.data());
        peerId = peerIdFromPublicKey(publicKey);
    }
    // The secret key never leaves this object, so logs and tests get signatures through this
    // method. The null argument drops the length output, which is not needed because a detached
    // Ed25519 signature has a fixed size of 64 bytes.
    std::array<std::uint8_t, 64> sign(std::span<const std::uint8_t> message) const {
        std::array<std::uint8_t, 64> signature{};
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secretKey.data());
        return signature;
    }
    // The returned author holds a callback that captures this Identity by pointer, so the Identity
    // must outlive it and must not be moved while it is in use. Machine::write asks for a new one
    // per call, which also picks up a lane changed between two writes.
    OpAuthor author(const std::string& lane = {}) const {
        return {peerId, [this](std::span<const std::uint8_t> m) { return sign(m); }, lane};
    }
    // An operation signed by hand, as a peer that bypasses its own checks would send it.
    ServerOp op(const std::string& serverId, std::uint64_t seq, std::uint64_t lamport, std::string kind,
                const json& body) const {
        // The caller chooses the sequence number and the time, and no log checks them here, which
        // is what lets tests build gaps, replays and backdated operations. The lane stays empty
        // and the body goes in exactly as given, so a barrier built this way has no record of what
        // its author had seen unless the caller adds one. The signature comes last because it
        // covers the bytes of the filled-in operation; changing a signed field afterwards makes it
        // forged.
        ServerOp op{serverId, peerId, seq, lamport, std::move(kind), body.dump(), {}};
        const auto signature = sign(op.signedBytes());
        op.signature.assign(signature.begin(), signature.end());
        return op;
    }
};

// One member's machine: an identity and its copy of the log.
struct Machine {
    Identity id;
    QTemporaryDir dir;
    std::unique_ptr<ServerLog> log = std::make_unique<ServerLog>(dir.path().toStdString() + "/servers.db");
    std::string lane;  // this machine's device lane; empty writes as before lanes

    // This is the checked way to write: the log stores the operation under this machine's identity
    // and lane, or throws CoreFailure with the reason. The other half of the log's result is
    // dropped. Tests that need an operation past these checks sign it with Identity::op and hand
    // it to apply.
    ServerChange write(const std::string& serverId, const std::string& kind, const json& body) {
        return log->write(id.author(lane), serverId, kind, body.dump()).second;
    }
    // Takes in whatever the other machine has that this one lacks.
    void pull(Machine& other, const std::string& serverId) {
        // This log's version vector tells the other side what is already here, so just the
        // difference travels. The outcomes are discarded: an operation refused during a pull does
        // not fail the test at this point and shows up only in the states compared later.
        log->apply(other.log->opsSince(serverId, log->versionVector(serverId)));
    }
    // Throws std::bad_optional_access if this copy does not know the server, so a machine has to
    // pull or apply its creation before its state is read.
    ServerState state(const std::string& serverId) { return log->state(serverId).value(); }
};

// Returns the message of a CoreFailure so that tests can compare the exact wording. Any other
// exception passes through and fails the test. The fixed text for an action that succeeded keeps a
// missing refusal from matching an expected message.
std::string refusalOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CoreFailure& failure) {
        return failure.what();
    }
    return "(no refusal)";
}

class ServerLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string nonce = "n1";
        // The server id is derived from the creator's peer id and a nonce, and the create
        // operation repeats the nonce so that each copy can check that the id belongs to its
        // author. After setup the log holds three operations: the creation, Alice's join and Bob's
        // join. Alice took her copy before Bob joined, so she does not know him until she pulls
        // again.
        _server = serverIdFor(owner.id.peerId, nonce);
        owner.write(_server, "create", {{"name", "Lantern Club"}, {"nonce", nonce}});
        join(alice);
        join(bob);
    }

    // The owner invites; the joiner takes the log and writes its own join; the owner takes it.
    void join(Machine& joiner) {
        const auto state = owner.state(_server);
        // The invitation is signed over the number of joins the peer already has, zero for a
        // newcomer. That ties it to one particular join: after Bob's first join the count is 1,
        // and an invitation signed for 0 no longer admits him.
        const auto joins = state.joins.contains(joiner.id.peerId) ? state.joins.at(joiner.id.peerId) : 0;
        const auto invitation =
            owner.id.sign(invitationBytes(_server, owner.id.peerId, joiner.id.peerId, joins));
        // The joiner needs the log before writing, because its own copy checks the join against
        // the state folded there. Without the creation the server would be unknown to it.
        joiner.pull(owner, _server);
        joiner.write(_server, "join", {{"inviter", owner.id.peerId}, {"invitation", toHex(invitation)}});
        owner.pull(joiner, _server);
    }

    // An empty version vector claims to have seen nothing, so this returns the whole of the
    // owner's log, in log order.
    std::vector<ServerOp> allOps() { return owner.log->opsSince(_server, {}); }

    Machine owner;
    Machine alice;
    Machine bob;
    std::string _server;
};

// The test fixes no winner between the concurrent changes. It takes the owner's fold as the
// reference and requires every other arrival order to reach the same state, which is the property
// that lets members exchange operations without a coordinator.
TEST_F(ServerLogTest, TheSameOperationsConvergeWhateverOrderTheyArriveIn) {
    owner.write(_server, "role", {{"member", alice.id.peerId}, {"role", "admin"}});
    alice.pull(owner, _server);
    bob.pull(owner, _server);
    // Concurrent: the owner demotes Alice while Alice, still an admin on her copy, kicks Bob and
    // adds a channel; Bob renames his nickname; the owner renames the server.
    owner.write(_server, "role", {{"member", alice.id.peerId}, {"role", "member"}});
    owner.write(_server, "rename", {{"name", "Lantern Hall"}});
    alice.write(_server, "kick", {{"member", bob.id.peerId}});
    alice.write(_server, "channelCreate", {{"channel", "c1"}, {"name", "general"}, {"type", "text"}});
    bob.write(_server, "nickname", {{"member", bob.id.peerId}, {"nickname", "Bobby"}});
    for (auto* from : {&alice, &bob}) owner.pull(*from, _server);

    auto ops = allOps();
    // Three operations come from the setup, one is Alice's promotion, and five are concurrent: two
    // by the owner, two by Alice and one by Bob. A smaller count would mean that the owner's pulls
    // lost one, and the comparisons below would prove less.
    ASSERT_EQ(ops.size(), 9u);
    const auto expected = stateToJson(owner.state(_server));

    // Every author's operations in sequence, the authors interleaved in different ways.
    std::vector<std::vector<ServerOp>> orders;
    orders.push_back(ops);
    auto byAuthor = ops;
    // The sort must be stable: operations of one author keep their log order, so none arrives
    // before its predecessor and is turned away as a gap. Peer ids are random, so sorting both
    // ways makes sure that each author group comes before and after the others whatever the ids
    // are.
    std::stable_sort(byAuthor.begin(), byAuthor.end(),
                     [](const auto& a, const auto& b) { return a.author < b.author; });
    orders.push_back(byAuthor);
    std::stable_sort(byAuthor.begin(), byAuthor.end(),
                     [](const auto& a, const auto& b) { return a.author > b.author; });
    orders.push_back(byAuthor);
    // Kept out of the one-at-a-time orders on purpose. Reversed, an author's later operation would
    // arrive before the earlier one, which a single apply reports as a gap; only the batch further
    // down can take it.
    auto reversed = ops;
    std::reverse(reversed.begin(), reversed.end());
    for (auto& order : orders) {
        Machine fresh;
        std::size_t applied = 0;
        // The creation first, or nothing else is known; then one operation at a time.
        std::stable_partition(order.begin(), order.end(), [](const auto& op) { return op.kind == "create"; });
        for (const auto& op : order) {
            const auto result = fresh.log->apply({op});
            // Unauthorised counts as taken in, because whether the kick is allowed can depend on
            // what has arrived so far, and a later arrival may change the verdict. What must not
            // happen is a gap, a forgery or a duplicate.
            applied += result.outcomes[0].status == OpStatus::applied ||
                       result.outcomes[0].status == OpStatus::unauthorised;
        }
        EXPECT_EQ(applied, ops.size());
        EXPECT_EQ(stateToJson(fresh.state(_server)), expected);
    }
    // All at once, in reverse: the batch is put in log order.
    Machine batch;
    batch.log->apply(reversed);
    EXPECT_EQ(stateToJson(batch.state(_server)), expected);

    // Every copy agrees once each has everything.
    for (auto* machine : {&alice, &bob}) {
        machine->pull(owner, _server);
        EXPECT_EQ(stateToJson(machine->state(_server)), expected);
    }
}

// A late arrival must not simply be run on top of the current state. The mute has to take effect
// although newer operations are already folded, and those newer operations have to keep their
// result.
TEST_F(ServerLogTest, AnOperationThatSortsEarlierIsFoldedInAtItsPlace) {
    // Alice, promoted, writes at a time the owner's copy has already passed.
    owner.write(_server, "role", {{"member", alice.id.peerId}, {"role", "moderator"}});
    alice.pull(owner, _server);
    const auto lamport = alice.log->opsSince(_server, {}).back().lamport;
    for (int i = 0; i < 3; ++i)
        owner.write(_server, "setting", {{"key", "description"}, {"value", std::to_string(i)}});
    // Sequence 2 is Alice's next, since her join was 1. The time is one past the last operation
    // she has seen, while the owner has written three settings since then, so the mute belongs
    // before the end of the owner's log.
    const auto mute =
        alice.id.op(_server, 2, lamport + 1, "mute", {{"member", bob.id.peerId}, {"until_ms", 0}});
    const auto result = owner.log->apply({mute});
    ASSERT_EQ(result.outcomes[0].status, OpStatus::applied) << result.outcomes[0].reason;
    EXPECT_EQ(owner.state(_server).mutes.at(bob.id.peerId), 0);
    // The settings wrote "0", "1" and "2" in turn. Reading "2" shows that folding the mute in at
    // its earlier place did not drop or reorder what follows it.
    EXPECT_EQ(settingOf(owner.state(_server), "description"), "2");
}

// Time stamps are chosen by the author, so a banned admin could date an operation before his ban.
// The ban written through the log records how far it had seen each author; Bob's kick has a higher
// sequence number than that, so it is folded behind the ban, where he has no rights left.
TEST_F(ServerLogTest, AnOperationDatedBeforeABanItsAuthorHadSeenIsRefusedOnEveryCopy) {
    owner.write(_server, "role", {{"member", bob.id.peerId}, {"role", "admin"}});
    bob.pull(owner, _server);
    alice.pull(owner, _server);
    // This is the time of the last operation on Bob's copy, here the owner's role change, and not
    // necessarily of one he wrote. It is at least as late as his own last one, so adding one gives
    // a time that is valid for his next operation.
    const auto bobsLastLamport = bob.log->opsSince(_server, {}).back().lamport;
    // These settings move the owner's clock on, so there is room for Bob's kick between his last
    // known time and the ban. The ASSERT_LT further down confirms that the kick is dated before
    // the ban.
    for (int i = 0; i < 3; ++i)
        owner.write(_server, "setting", {{"key", "description"}, {"value", std::to_string(i)}});
    owner.write(_server, "ban", {{"member", bob.id.peerId}});
    bob.pull(owner, _server);
    ASSERT_FALSE(bob.state(_server).isMember(bob.id.peerId));

    // Bob has seen his ban, and dates a kick of Alice to a time before it (still after his own
    // last operation, so it is a well formed next operation of his).
    const auto seq = bob.log->versionVector(_server).at(bob.id.peerId) + 1;
    const auto backdated =
        bob.id.op(_server, seq, bobsLastLamport + 1, "kick", {{"member", alice.id.peerId}});
    const auto ban = owner.log->opsSince(_server, {}).back();
    ASSERT_LT(backdated.lamport, ban.lamport);

    // One copy gets the ban first, the other the forged kick first and the ban afterwards.
    Machine first;
    Machine second;
    auto withoutBan = owner.log->opsSince(_server, {});
    // The ban was the owner's latest write, so it is the last entry and removing it leaves the log
    // as it stood just before.
    withoutBan.pop_back();
    first.log->apply(owner.log->opsSince(_server, {}));
    EXPECT_EQ(first.log->apply({backdated}).outcomes[0].status, OpStatus::unauthorised);
    second.log->apply(withoutBan);
    // Without the ban this copy has no reason to refuse: Bob is still an admin and the sequence
    // number is his next. The kick takes effect and Alice is out until the ban arrives, when the
    // copy has to reverse a result it had already accepted and bring her back.
    EXPECT_EQ(second.log->apply({backdated}).outcomes[0].status, OpStatus::applied);
    EXPECT_FALSE(second.state(_server).isMember(alice.id.peerId));
    second.log->apply({ban});
    owner.log->apply({backdated});

    for (auto* machine : {&first, &second, &owner}) {
        EXPECT_TRUE(machine->state(_server).isMember(alice.id.peerId));
        EXPECT_FALSE(machine->state(_server).isMember(bob.id.peerId));
        EXPECT_EQ(stateToJson(machine->state(_server)), stateToJson(first.state(_server)));
    }
    // The same log from scratch, all at once, folds to the same state.
    Machine batch;
    batch.log->apply(owner.log->opsSince(_server, {}));
    EXPECT_EQ(stateToJson(batch.state(_server)), stateToJson(first.state(_server)));
}

// Being folded behind a barrier does not by itself void an operation. It is judged again by the
// rights its author has at that place: Alice was not the one muted, so her nickname stands.
TEST_F(ServerLogTest, AConcurrentOperationTheBarrierDidNotSeeStillCountsWhenItsRightsRemain) {
    // Alice sets her nickname while the owner, not having seen it, mutes Bob: her operation is
    // folded after the mute and still allowed there; barriers without "seen" (older logs) move
    // nothing.
    alice.write(_server, "nickname", {{"member", alice.id.peerId}, {"nickname", "Al"}});
    owner.write(_server, "mute", {{"member", bob.id.peerId}, {"until_ms", 0}});
    owner.pull(alice, _server);
    EXPECT_EQ(owner.state(_server).members.at(alice.id.peerId).nickname, "Al");
    EXPECT_EQ(owner.state(_server).mutes.at(bob.id.peerId), 0);

    const auto lamport = allOps().back().lamport;
    // Identity::op signs the body as given, so this ban carries no record of what the owner had
    // seen. Its time is five past the end of the log, which leaves room for an operation dated
    // before it.
    const auto oldStyleBan = owner.id.op(_server, owner.log->versionVector(_server).at(owner.id.peerId) + 1,
                                         lamport + 5, "ban", {{"member", bob.id.peerId}});
    ASSERT_EQ(owner.log->apply({oldStyleBan}).outcomes[0].status, OpStatus::applied);
    // Dated one past the old end of the log and therefore before the ban at plus five. The ban
    // moves nothing, so the nickname keeps its place, where Bob is still a member, and is applied
    // even though it arrives later. A ban with a record would have pushed it behind and had it
    // refused.
    const auto bobsNext = bob.id.op(_server, owner.log->versionVector(_server).at(bob.id.peerId) + 1,
                                    lamport + 1, "nickname", {{"member", bob.id.peerId}, {"nickname", "B"}});
    EXPECT_EQ(owner.log->apply({bobsNext}).outcomes[0].status, OpStatus::applied);
}

TEST(FoldOrderTest, ABarrierOfAThousandAuthorsFitsOneEnvelopeAndKeepsItsGuarantee) {
    // Peer ids of real length, and sequence numbers of every size.
    std::vector<std::pair<std::string, std::uint64_t>> seen;
    std::vector<Identity> authors(1000);
    for (std::size_t i = 0; i < authors.size(); ++i)
        seen.emplace_back(authors[i].peerId, (i * 7919) % 200000 + 1);
    const Identity owner;
    const auto body = withSeen("ban", json{{"member", authors[0].peerId}}.dump(), seen);
    const auto ban = owner.op("srv", 2, 500, "ban", json::parse(body));
    // The encoded operation has to stay 1024 bytes below the payload limit, so the envelope has
    // room for more than the operation itself.
    EXPECT_LE(encodeOps({ban}).size(), node::kMaxPayloadBytes - 1024);

    // Of two authors' operations dated before the ban, the one the ban had seen stays in place,
    // the one after what it had seen is folded behind it; an author it never heard of is too.
    const Identity stranger;
    const auto& [lastId, lastSeq] = seen.back();
    // The positions matter below: 0 is the creation, 1 the ban at time 500, 2 the operation with
    // the sequence number the ban had seen, 3 the one after it, and 4 the stranger's. The last
    // three are dated 100, 101 and 102, all before the ban.
    std::vector<ServerOp> ops{owner.op("srv", 1, 1, "create", {{"name", "x"}}), ban};
    ops.push_back(authors.back().op("srv", lastSeq, 100, "nickname", {{"nickname", "seen"}}));
    ops.push_back(authors.back().op("srv", lastSeq + 1, 101, "nickname", {{"nickname", "unseen"}}));
    ops.push_back(stranger.op("srv", 1, 102, "nickname", {{"nickname", "stranger"}}));
    std::map<std::size_t, std::uint64_t> folded;
    // The slots come back in fold order, so they are filed under each operation's index in the
    // input. An operation that stays put keeps its own time, 100; those moved behind the ban get
    // the ban's time plus one, 501.
    for (const auto& slot : foldOrder(ops)) folded[slot.index] = slot.lamport;
    EXPECT_EQ(folded[2], 100u);
    EXPECT_EQ(folded[3], 501u);
    EXPECT_EQ(folded[4], 501u);

    // A table that is cut short or out of order records nothing, like a barrier without one.
    auto damaged = json::parse(body);
    auto heads = damaged["seenHeads"].get<std::string>();
    // Losing the last few characters spoils the whole table, not just the final entry. The ban
    // then moves nothing, so the unseen operation stays at 101 and the stranger's at 102 instead
    // of going to 501.
    damaged["seenHeads"] = heads.substr(0, heads.size() - 8);
    ops[1] = owner.op("srv", 2, 500, "ban", damaged);
    for (const auto& slot : foldOrder(ops)) EXPECT_EQ(slot.lamport, ops[slot.index].lamport);
}

// Every operation in the table is built to be acceptable except for one thing, so the status and
// the reason show which check caught it. The owner's state is compared as a whole after each case.
TEST_F(ServerLogTest, ForgedReplayedAndUnauthorisedOperationsChangeNothing) {
    owner.write(_server, "role", {{"member", alice.id.peerId}, {"role", "moderator"}});
    bob.pull(owner, _server);
    alice.pull(owner, _server);
    const auto before = owner.state(_server);
    // Reads the owner's version vector when called, so the number is right even if an earlier case
    // used one up. An author the owner has nothing from starts at 1.
    const auto next = [&](const Machine& m) {
        const auto vv = owner.log->versionVector(_server);
        return vv.contains(m.id.peerId) ? vv.at(m.id.peerId) + 1 : 1;
    };
    auto lamport = allOps().back().lamport + 1;  // each case's operation is later than the last

    const Identity outsider;
    struct Case {
        const char* what;
        // A function rather than a finished operation: it runs inside the loop, so its sequence
        // number and time are worked out against the log as the previous cases left it.
        std::function<ServerOp()> op;
        OpStatus status;
        std::string reason;
    };
    const Case cases[] = {
        {"signature by another key",
         [&] {
             // Takes the owner's next sequence number, so after the author is swapped the
             // operation would fit into the owner's sequence, and the signature is what gives it
             // away.
             auto op = bob.id.op(_server, next(owner), ++lamport, "rename", {{"name", "Mine now"}});
             op.author = owner.id.peerId;  // claims the owner wrote it
             return op;
         },
         OpStatus::forged, "the signature does not verify"},
        {"body changed after signing",
         [&] {
             auto op = alice.id.op(_server, next(alice), ++lamport, "mute",
                                   {{"member", bob.id.peerId}, {"until_ms", 0}});
             op.body = json{{"member", owner.id.peerId}, {"until_ms", 0}}.dump();
             return op;
         },
         OpStatus::forged, "the signature does not verify"},
        {"the same operation again", [&] { return allOps()[1]; }, OpStatus::duplicate, "already applied"},
        {"a member kicking the owner",
         [&] {
             return bob.id.op(_server, next(bob), ++lamport, "kick", {{"member", owner.id.peerId}});
         },
         OpStatus::unauthorised, "missing permission: Kick Members"},
        {"a moderator kicking the owner",
         [&] {
             return alice.id.op(_server, next(alice), ++lamport, "kick", {{"member", owner.id.peerId}});
         },
         OpStatus::unauthorised, "you can only manage members ranked below you"},
        {"a moderator granting admin",
         [&] {
             return alice.id.op(_server, next(alice), ++lamport, "role",
                                {{"member", bob.id.peerId}, {"role", "admin"}});
         },
         OpStatus::unauthorised, "missing permission: Manage Roles"},
        {"a member changing a role's mask",
         [&] {
             return bob.id.op(_server, next(bob), ++lamport, "rolePermissions",
                              {{"role", "member"}, {"mask", 255}});
         },
         OpStatus::unauthorised, "missing permission: Manage Roles"},
        {"a join with an invitation the joiner signed itself",
         [&] {
             // The outsider names the owner as inviter but signs with its own key. The signature
             // has to verify against the inviter's key, so it does not count as an invitation.
             const auto fake = outsider.sign(invitationBytes(_server, owner.id.peerId, outsider.peerId, 0));
             return outsider.op(_server, 1, ++lamport, "join",
                                {{"inviter", owner.id.peerId}, {"invitation", toHex(fake)}});
         },
         OpStatus::unauthorised, "the invitation is not valid"},
        {"a creation of a server id that is not the author's",
         [&] {
             return Identity().op(_server, 1, 1, "create", {{"name", "Mine"}, {"nonce", "n1"}});
         },
         OpStatus::unauthorised, "the server id does not belong to its creator"},
        {"an author's operation with earlier ones missing",
         [&] { return bob.id.op(_server, next(bob) + 1, ++lamport, "leave", json::object()); }, OpStatus::gap,
         "earlier operations of the author are missing"},
    };
    for (const auto& c : cases) {
        const auto result = owner.log->apply({c.op()});
        EXPECT_EQ(result.outcomes[0].status, c.status) << c.what;
        EXPECT_EQ(result.outcomes[0].reason, c.reason) << c.what;
        EXPECT_EQ(owner.state(_server), before) << c.what;
    }
    // A sequence number used again with a valid signature is a replay.
    const auto first = bob.id.op(_server, next(bob), lamport + 1, "nickname",
                                 {{"member", bob.id.peerId}, {"nickname", "b"}});
    ASSERT_EQ(owner.log->apply({first}).outcomes[0].status, OpStatus::applied);
    // Same author, lane and sequence number as the operation just applied, but with different
    // content. The exact same operation would be a duplicate; a different one in a taken place is
    // a replay, and the first to arrive keeps the place, so the nickname stays "b".
    const auto again = bob.id.op(_server, first.seq, lamport + 2, "nickname",
                                 {{"member", bob.id.peerId}, {"nickname", "c"}});
    EXPECT_EQ(owner.log->apply({again}).outcomes[0].status, OpStatus::replayed);
    EXPECT_EQ(owner.state(_server).members.at(bob.id.peerId).nickname, "b");
}

// Here the refusal comes from the writer's own copy, as an exception instead of an outcome. Alice
// is an admin, so most cases show where that rank ends: at her own level, at the owner, and at
// fields that belong to another member alone.
TEST_F(ServerLogTest, LocalWritesAreCheckedBeforeAnythingIsStored) {
    owner.write(_server, "role", {{"member", alice.id.peerId}, {"role", "admin"}});
    alice.pull(owner, _server);
    bob.pull(owner, _server);
    const auto ops = alice.log->opsSince(_server, {}).size();
    struct Case {
        const char* what;
        Machine* machine;
        const char* kind;
        json body;
        std::string refusal;
    };
    const Case cases[] = {
        {"admin giving admin",
         &alice,
         "role",
         {{"member", bob.id.peerId}, {"role", "admin"}},
         "you cannot give a role at or above your own"},
        {"admin demoting the owner",
         &alice,
         "role",
         {{"member", owner.id.peerId}, {"role", "member"}},
         "you can only manage members ranked below you"},
        {"an unknown member",
         &alice,
         "kick",
         {{"member", "12D3KooWnobody"}},
         "unknown member: 12D3KooWnobody"},
        {"an unknown channel",
         &alice,
         "channelRename",
         {{"channel", "nope"}, {"name", "x"}},
         "unknown channel: nope"},
        {"an empty name", &alice, "rename", {{"name", ""}}, "the name must not be empty"},
        {"an oversized name",
         &alice,
         "rename",
         {{"name", std::string(101, 'x')}},
         "name is too long (max 100 bytes)"},
        {"a bad colour",
         &alice,
         "labelCreate",
         {{"label", "l"}, {"name", "x"}, {"color", "red"}, {"access", false}},
         "a label colour is \"#\" and six hexadecimal digits"},
        {"a member deleting the server", &bob, "delete", json::object(),
         "only the owner can delete the server"},
        {"the owner leaving", &owner, "leave", json::object(),
         "the owner cannot leave the server; delete it instead"},
        {"another member's Twitch name",
         &alice,
         "twitchUsername",
         {{"member", bob.id.peerId}, {"twitchUsername", "streamer"}},
         "a member can only set their own Twitch name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusalOf([&] { c.machine->write(_server, c.kind, c.body); }), c.refusal) << c.what;
    }
    EXPECT_EQ(alice.log->opsSince(_server, {}).size(), ops);
    EXPECT_EQ(refusalOf([&] {
                  alice.write("elsewhere", "rename", {{"name", "x"}});
              }),
              "unknown server: elsewhere");
}

// Covers the sets from three sides: who may change them, which entries are well formed, and how
// many fit. The permission is checked both when writing locally and when taking in an operation
// from elsewhere.
TEST_F(ServerLogTest, OnlyManageEmotesHoldersChangeTheEmoteAndStickerSetsOnEveryCopy) {
    const std::string hash(64, 'a');
    const json sticker = {{"hash", std::string(64, 'b')},
                          {"name", ""},
                          {"keywords", ""},
                          {"animated", true},
                          {"width", 160},
                          {"height", 90}};
    owner.write(_server, "emoteAdd", {{"name", "party"}, {"hash", hash}, {"animated", false}});
    owner.write(_server, "stickerAdd", sticker);
    bob.pull(owner, _server);
    alice.pull(owner, _server);
    EXPECT_EQ(bob.state(_server).emotes, (std::vector<ServerEmoteEntry>{{"party", hash, false}}));
    EXPECT_EQ(bob.state(_server).stickers,
              (std::vector<ServerStickerEntry>{{std::string(64, 'b'), "", "", true, 160, 90}}));

    // A member's own core refuses before anything is stored; a hand-signed operation that
    // bypasses it changes no copy.
    EXPECT_EQ(refusalOf([&] {
                  alice.write(_server, "emoteRemove", {{"name", "party"}});
              }),
              "missing permission: Manage Emotes");
    const auto lamport = allOps().back().lamport + 1;
    const json removal = {{"hash", std::string(64, 'b')}};
    // Alice's next free number, so the operation is in sequence and the permission is what refuses
    // it. The outsider's operation starts at 1 for the same reason, and fails earlier because its
    // author is not a member.
    const auto seq = alice.log->versionVector(_server).at(alice.id.peerId) + 1;
    const auto byMember = alice.id.op(_server, seq, lamport, "stickerRemove", removal);
    const Identity outsider;
    const auto byOutsider = outsider.op(_server, 1, lamport, "stickerRemove", removal);
    for (auto* copy : {&owner, &bob}) {
        const auto before = copy->state(_server);
        EXPECT_EQ(copy->log->apply({byMember}).outcomes[0].reason, "missing permission: Manage Emotes");
        EXPECT_EQ(copy->log->apply({byOutsider}).outcomes[0].reason, "not a member of this server");
        EXPECT_EQ(copy->state(_server), before);
    }

    // Granting the bit to members lets Alice change the set; the change reaches the others.
    owner.write(_server, "rolePermissions", {{"role", "member"}, {"mask", 32 | 64 | 128}});
    // She has to pull first. Her writes are checked against her own copy, which would still refuse
    // them without the new mask.
    alice.pull(owner, _server);
    alice.write(_server, "emoteAdd", {{"name", "wave"}, {"hash", hash}, {"animated", true}});
    alice.write(_server, "emoteRemove", {{"name", "party"}});
    bob.pull(owner, _server);
    bob.pull(alice, _server);
    EXPECT_EQ(bob.state(_server).emotes, (std::vector<ServerEmoteEntry>{{"wave", hash, true}}));

    struct Case {
        const char* what;
        const char* kind;
        json body;
        std::string refusal;
    };
    // Builds a sticker that is wrong in a single field. The hash is replaced as well, since the
    // original one is already in the set and the sticker could otherwise be refused as a repeat.
    auto withField = [&](const char* key, json value) {
        auto body = sticker;
        body[key] = std::move(value);
        body["hash"] = std::string(64, 'c');
        return body;
    };
    const Case cases[] = {
        {"a name with capitals",
         "emoteAdd",
         {{"name", "Party"}, {"hash", hash}, {"animated", false}},
         "an emote name has 2 to 24 characters: a-z, 0-9 and _"},
        {"a name taken",
         "emoteAdd",
         {{"name", "wave"}, {"hash", hash}, {"animated", false}},
         "the server already has an emote named wave"},
        {"a hash that names no content",
         "emoteAdd",
         {{"name", "ok"}, {"hash", "../x"}, {"animated", false}},
         "not a content hash"},
        {"no animated flag", "emoteAdd", {{"name", "ok"}, {"hash", hash}}, "malformed operation: animated"},
        {"a sticker of width 0", "stickerAdd", withField("width", 0),
         "a sticker's size must be between 1 and 320 pixels a side"},
        {"a sticker too tall", "stickerAdd", withField("height", 321),
         "a sticker's size must be between 1 and 320 pixels a side"},
        {"a sticker already there", "stickerAdd", sticker, "the server already has that sticker"},
        {"a label too long", "stickerAdd", withField("name", std::string(33, 'x')),
         "the sticker name is longer than 32 characters"},
        {"removing what is not there",
         "emoteRemove",
         {{"name", "nope"}},
         "the server has no emote named nope"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalOf([&] { alice.write(_server, c.kind, c.body); }), c.refusal) << c.what;

    // Starts at 1 because the owner's copy already holds "party"; he has not pulled Alice's
    // removal of it or her "wave". Adding e1 to e49 makes 50, the limit, so the next addition is
    // the first one refused. All of them share one hash, which is allowed: emotes are told apart
    // by name.
    for (std::uint32_t i = 1; i < server_assets::kMaxEmotes; ++i)
        owner.write(_server, "emoteAdd",
                    {{"name", "e" + std::to_string(i)}, {"hash", hash}, {"animated", false}});
    EXPECT_EQ(
        refusalOf([&] {
            owner.write(_server, "emoteAdd", {{"name", "one_more"}, {"hash", hash}, {"animated", false}});
        }),
        "a server holds at most 50 emotes");

    // The sets survive the stored state being read back.
    owner.log = std::make_unique<ServerLog>(owner.dir.path().toStdString() + "/servers.db");
    EXPECT_EQ(owner.state(_server).emotes.size(), server_assets::kMaxEmotes);
    EXPECT_EQ(owner.state(_server).stickers.size(), 1u);
}

// Ownership is part of the folded state, not tied for good to the peer that created the server.
// After the transfer the same checks that protected the first owner turn against him.
TEST_F(ServerLogTest, OnlyTheOwnerHandsTheServerOnAndEveryCopyHasTheNewOwner) {
    owner.write(_server, "role", {{"member", alice.id.peerId}, {"role", "admin"}});
    alice.pull(owner, _server);
    bob.pull(owner, _server);
    // An admin cannot take the server: refused before it is stored, and refused on the owner's
    // copy when signed by hand.
    EXPECT_EQ(refusalOf([&] {
                  alice.write(_server, "ownerTransfer", {{"member", alice.id.peerId}});
              }),
              "only the owner can transfer the server");
    const auto vv = owner.log->versionVector(_server);
    const auto seq = (vv.contains(alice.id.peerId) ? vv.at(alice.id.peerId) : 0) + 1;
    const auto taken = alice.id.op(_server, seq, allOps().back().lamport + 1, "ownerTransfer",
                                   {{"member", alice.id.peerId}});
    EXPECT_EQ(owner.log->apply({taken}).outcomes[0].status, OpStatus::unauthorised);
    EXPECT_EQ(owner.state(_server).owner, owner.id.peerId);
    EXPECT_EQ(refusalOf([&] {
                  owner.write(_server, "ownerTransfer", {{"member", "12D3KooWnobody"}});
              }),
              "unknown member: 12D3KooWnobody");

    // The owner hands the server to Bob; every copy agrees, and the former owner stays an admin.
    owner.write(_server, "ownerTransfer", {{"member", bob.id.peerId}});
    for (auto* machine : {&alice, &bob}) machine->pull(owner, _server);
    for (auto* machine : {&owner, &alice, &bob}) {
        const auto state = machine->state(_server);
        EXPECT_EQ(state.owner, bob.id.peerId);
        EXPECT_EQ(state.roleOf(bob.id.peerId), "owner");
        EXPECT_EQ(state.roleOf(owner.id.peerId), "admin");
    }
    EXPECT_EQ(refusalOf([&] { owner.write(_server, "delete", json::object()); }),
              "only the owner can delete the server");
    EXPECT_EQ(refusalOf([&] {
                  owner.write(_server, "ownerTransfer", {{"member", alice.id.peerId}});
              }),
              "only the owner can transfer the server");
    bob.write(_server, "rename", {{"name", "Bob's Club"}});
    EXPECT_EQ(bob.state(_server).name, "Bob's Club");
}

TEST_F(ServerLogTest, BansKeepAPeerOutAndAKickedMemberNeedsAFreshInvitation) {
    // Signed for a join count of 1 while Bob is still a member: his first join is counted and the
    // kick does not change that. This is the invitation that lets him back in, while one signed
    // for 0 is refused.
    const auto invitation = owner.id.sign(invitationBytes(_server, owner.id.peerId, bob.id.peerId, 1));
    owner.write(_server, "kick", {{"member", bob.id.peerId}});
    bob.pull(owner, _server);
    EXPECT_FALSE(bob.state(_server).isMember(bob.id.peerId));
    // The invitation of the first join does not let him back in.
    EXPECT_EQ(refusalOf([&] {
                  bob.write(
                      _server, "join",
                      {{"inviter", owner.id.peerId},
                       {"invitation",
                        toHex(owner.id.sign(invitationBytes(_server, owner.id.peerId, bob.id.peerId, 0)))}});
              }),
              "the invitation is not valid");
    bob.write(_server, "join", {{"inviter", owner.id.peerId}, {"invitation", toHex(invitation)}});
    owner.pull(bob, _server);
    EXPECT_TRUE(owner.state(_server).isMember(bob.id.peerId));

    owner.write(_server, "ban", {{"member", bob.id.peerId}});
    EXPECT_EQ(joinRefusal(owner.state(_server), bob.id.peerId), "you are banned from this server");
    owner.write(_server, "setting", {{"key", "is_private"}, {"value", "true"}});
    // Bob is banned and would get that answer, so a new peer is used to reach the private-server
    // refusal. Its text carries the server's name after the colon.
    EXPECT_EQ(joinRefusal(owner.state(_server), Identity().peerId), "server_private:Lantern Club");
}

TEST_F(ServerLogTest, LogAndStateSurviveReopening) {
    owner.write(_server, "channelCreate", {{"channel", "c1"}, {"name", "general"}, {"type", "voice"}});
    owner.write(_server, "layout", {{"layout", "[{\"type\":\"channel\",\"channel_id\":\"c1\"}]"}});
    owner.write(_server, "twitchUsername", {{"member", owner.id.peerId}, {"twitchUsername", "streamer"}});
    const auto state = owner.state(_server);
    const auto vv = owner.log->versionVector(_server);
    // The path is copied before the log is closed, because the log pointer is null after the reset
    // and neither the file nor the state can be asked for through it.
    const auto file = owner.log->file();
    owner.log.reset();
    ServerLog reopened(file);
    EXPECT_EQ(reopened.state(_server), state);
    EXPECT_EQ(reopened.versionVector(_server), vv);
    // The version vector from before closing must describe the reopened log completely, so nothing
    // is left to send.
    EXPECT_EQ(reopened.opsSince(_server, vv).size(), 0u);
    EXPECT_EQ(reopened.state(_server)->channels.at("c1").type, "voice");
    EXPECT_EQ(reopened.state(_server)->members.at(owner.id.peerId).twitchUsername, "streamer");
}

// The state held in memory is what the file holds after every kind of change, and the next read
// sees it; a state handed out before a change stays as it was.
TEST_F(ServerLogTest, EveryChangeIsSeenByTheNextReadAsTheFileHoldsIt) {
    const auto& alicePeer = alice.id.peerId;
    const auto& bobPeer = bob.id.peerId;
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<bool(const ServerState&)> seen;
    };
    // The cases build on each other and their order matters: the first makes Alice an admin, which
    // later lets her kick Bob, and she leaves only after that. Deleting the server comes last.
    const Case cases[] = {
        {"a role written here",
         [&] {
             owner.write(_server, "role", {{"member", alicePeer}, {"role", "admin"}});
         },
         [&](const ServerState& s) { return s.roleOf(alicePeer) == "admin"; }},
        {"a channel's access written here",
         [&] {
             owner.write(_server, "channelCreate", {{"channel", "c1"}, {"name", "staff"}, {"type", "text"}});
             owner.write(_server, "channelAccess",
                         {{"channel", "c1"}, {"field", "visibility"}, {"value", "admin"}});
         },
         [&](const ServerState& s) { return !s.canView(bobPeer, s.channels.at("c1"), 0); }},
        {"an operation that sorts before the folded ones, folded again",
         [&] {
             // Bob has not pulled since he joined, so his copy lacks the owner's three writes from
             // the cases above. His nickname is dated from that older copy and makes the owner's
             // log fold again rather than just append.
             bob.write(_server, "nickname", {{"member", bobPeer}, {"nickname", "Bobby"}});
             owner.pull(bob, _server);
         },
         [&](const ServerState& s) { return s.members.at(bobPeer).nickname == "Bobby"; }},
        {"a kick from a member",
         [&] {
             alice.pull(owner, _server);
             alice.write(_server, "kick", {{"member", bobPeer}});
             owner.pull(alice, _server);
         },
         [&](const ServerState& s) { return !s.isMember(bobPeer); }},
        {"a refused write",
         [&] {
             EXPECT_NE(refusalOf([&] {
                           owner.write(_server, "kick", {{"member", owner.id.peerId}});
                       }),
                       "(no refusal)");
         },
         [&](const ServerState& s) { return s.isMember(owner.id.peerId); }},
        {"a member leaving",
         [&] {
             alice.write(_server, "leave", json::object());
             owner.pull(alice, _server);
         },
         [&](const ServerState& s) { return !s.isMember(alicePeer); }},
        {"the server deleted", [&] { owner.write(_server, "delete", json::object()); },
         [&](const ServerState& s) { return s.deleted; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto handedOut = owner.log->sharedState(_server);
        ASSERT_TRUE(handedOut);
        // A full copy of the values, next to the shared pointer to the state itself. If a change
        // altered the shared state in place instead of making a new one, the pointer would follow
        // it and the last check of the loop would differ from this copy.
        const auto copy = *handedOut;
        c.change();
        const auto now = owner.log->sharedState(_server);
        ASSERT_TRUE(now);
        EXPECT_TRUE(c.seen(*now));
        // Opens a second log on the same file while the first is still open, so its answer comes
        // from what was stored and not from the first log's memory.
        EXPECT_EQ(ServerLog(owner.log->file()).state(_server), *now);
        EXPECT_EQ(*handedOut, copy);
    }
}

TEST_F(ServerLogTest, TwoDevicesOfOnePersonWritingApartBothCountOnEveryCopy) {
    Machine laptop;
    // The laptop gets Alice's keys and so her peer id, but keeps its own log. The different lanes
    // let both devices use the same next sequence number; in one lane the second operation to
    // arrive would be refused as a replay.
    laptop.id = alice.id;
    laptop.lane = "laptop";
    alice.lane = "phone";
    laptop.pull(alice, _server);
    const auto before = allOps().size();
    // Apart from each other, both devices write the next operation of Alice's.
    alice.write(_server, "nickname", {{"member", alice.id.peerId}, {"nickname", "Al"}});
    laptop.write(_server, "nickname", {{"member", alice.id.peerId}, {"nickname", "Ally"}});
    owner.pull(alice, _server);
    // The owner already has an operation of Alice's from the phone at this point. The laptop's
    // must still be recognised as new and sent, which the count of two more operations confirms.
    owner.pull(laptop, _server);
    EXPECT_EQ(allOps().size(), before + 2);
    for (auto* machine : {&alice, &laptop, &bob}) machine->pull(owner, _server);
    // Which of the two nicknames wins is left open. What matters is that the owner, both devices
    // and Bob settle on the same one.
    const auto expected = stateToJson(owner.state(_server));
    for (auto* machine : {&alice, &laptop, &bob}) EXPECT_EQ(stateToJson(machine->state(_server)), expected);

    // A lane is signed: moving an operation to another lane breaks its signature.
    auto moved = allOps().back();
    // Gives a different lane whatever the last operation had: "laptop" becomes "phone", and
    // anything else, an empty lane included, becomes "laptop".
    moved.lane = moved.lane == "laptop" ? "phone" : "laptop";
    EXPECT_FALSE(moved.verify());
}

TEST_F(ServerLogTest, ALogFromBeforeLanesOpensWithItsOperationsAndWritesOn) {
    owner.write(_server, "rename", {{"name", "Lantern Hall"}});
    const auto state = owner.state(_server);
    const auto ops = allOps().size();
    const auto file = owner.log->file();
    // The log must be closed before its table is rebuilt through a second connection, and that
    // connection is closed before the log is opened again.
    owner.log.reset();
    {
        // The table as logs written before lanes have it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
        // Rebuilds the table without the lane column and with a primary key of server, author and
        // sequence number. The columns are copied by name, so the lane is dropped and everything
        // else, signatures and hashes included, is kept as it was.
        const char* downgrade =
            "CREATE TABLE ops_old (server_id TEXT NOT NULL, author TEXT NOT NULL, seq INTEGER NOT NULL,"
            " lamport INTEGER NOT NULL, kind TEXT NOT NULL, body TEXT NOT NULL, signature BLOB NOT NULL,"
            " hash TEXT NOT NULL UNIQUE, PRIMARY KEY (server_id, author, seq));"
            "INSERT INTO ops_old SELECT server_id, author, seq, lamport, kind, body, signature, hash FROM "
            "ops;"
            "DROP TABLE ops; ALTER TABLE ops_old RENAME TO ops;";
        ASSERT_EQ(sqlite3_exec(db, downgrade, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    owner.log = std::make_unique<ServerLog>(file);
    EXPECT_EQ(owner.state(_server), state);
    EXPECT_EQ(allOps().size(), ops);
    // Writing in a named lane after the reopening shows that the old table can take lanes again,
    // not just be read. Alice then pulls both the rename from before the rebuild and the new one.
    owner.lane = "desk";
    owner.write(_server, "rename", {{"name", "Lantern House"}});
    EXPECT_EQ(owner.state(_server).name, "Lantern House");
    alice.pull(owner, _server);
    EXPECT_EQ(alice.state(_server).name, "Lantern House");
}

TEST(ServerOpCodecTest, APayloadRoundTripsAndMalformedInputIsRefused) {
    Identity someone;
    const auto op = someone.op("s", 1, 1, "create", {{"name", "x"}, {"nonce", "n"}});
    const auto bytes = encodeOps({op});
    // Equality alone would not show that the signed bytes survived, so the decoded operation is
    // also verified. The signature covers the fields, and one altered on the way would break it.
    EXPECT_EQ(decodeOps(bytes), std::vector{op});
    EXPECT_TRUE(decodeOps(bytes)[0].verify());
    // The inputs fail at different depths: no JSON at all, the wrong outer type, a list that is a
    // number, a field of the wrong type, and an operation with no fields. All must surface as
    // CoreFailure, so a caller does not have to know the JSON library's own exceptions.
    for (const std::string text : {"", "[]", "{\"ops\":5}", "{\"ops\":[{\"server\":1}]}", "{\"ops\":[{}]}"}) {
        EXPECT_THROW(decodeOps(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
                     CoreFailure)
            << text;
    }
}

}  // namespace server_log_test
}  // namespace tarvex::corelib
