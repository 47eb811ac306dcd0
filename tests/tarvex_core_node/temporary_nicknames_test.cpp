// Temporary nicknames: which signed records count, and claiming, looking up and releasing a
// nickname between two installations on loopback.

#include <gtest/gtest.h>
#include <sodium.h>

#include <QTemporaryDir>

#include "identity/peer_id.h"
#include "node/temporary_nicknames.h"
#include "node_harness.h"

namespace tarvex {
namespace temporary_nicknames_test {

namespace ev = wire;
namespace ops = wire::ops;
using corelib::nicknames::Record;

// A throw-away signing identity: each instance makes a new random key pair and derives its peer id
// from the public half, so two instances stand for two different users.
struct Key {
    corelib::Ed25519PublicKey publicKey{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secretKey{};
    std::string peerId;
    Key() {
        crypto_sign_keypair(publicKey.data(), secretKey.data());
        peerId = corelib::peerIdFromPublicKey(publicKey);
    }
    // Takes the record by value, so filling in the blanks leaves the caller's copy alone. Passing
    // `signer` signs with that key while the record still names this one, which is how the forged
    // case is made.
    std::vector<std::uint8_t> sign(Record r, const Key* signer = nullptr) const {
        // The blanks must be filled before the bytes to sign are built, or the signature would not
        // cover the identity and device that are encoded with it.
        r.identity = r.identity.empty() ? peerId : r.identity;
        r.device = r.device.empty() ? peerId : r.device;
        const auto message = corelib::nicknames::signedBytes(r);
        std::array<std::uint8_t, 64> signature{};
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                             (signer ? signer : this)->secretKey.data());
        return corelib::nicknames::encode(r, signature);
    }
};

TEST(TemporaryNicknameRecords, OnlySignedCurrentRecordsOfOneUserResolve) {
    const Key alice, bob;
    // The lookup takes the time as an argument, so a fixed value keeps every case independent of
    // the clock.
    constexpr std::int64_t now = 1'000'000'000;
    constexpr auto life = corelib::nicknames::kLifetimeMs;
    const auto valid = [&](const std::vector<std::uint8_t>& bytes) {
        return corelib::nicknames::decode(bytes);
    };
    struct Case {
        const char* what;
        std::vector<std::vector<std::uint8_t>> values;
        // Three outcomes are told apart: a peer id for a single holder, nullopt when nobody holds
        // the nickname, and a present but empty string when two users claim it at once.
        std::optional<std::string> holder;
    };
    // Times are offsets from `now`. The expired claim starts at now - life - 1 and so ends at now
    // - 1, just past, while the one dated ahead starts 3,600,000 ms, an hour, too late. In the
    // release cases both records are still within their lifetime, so the later one decides: a
    // claim at now - 20 loses to a release at now - 5, and the other way round.
    const Case cases[] = {
        {"a current claim", {alice.sign({"lumen", {}, {}, now - 10, now - 10 + life, false})}, alice.peerId},
        {"signed by another key",
         {alice.sign({"lumen", {}, {}, now, now + life, false}, &bob)},
         std::nullopt},
        {"expired", {alice.sign({"lumen", {}, {}, now - life - 1, now - 1, false})}, std::nullopt},
        {"dated far ahead",
         {alice.sign({"lumen", {}, {}, now + 3600'000, now + 3600'000 + life, false})},
         std::nullopt},
        {"living longer than allowed",
         {alice.sign({"lumen", {}, {}, now, now + life * 10, false})},
         std::nullopt},
        {"another nickname", {alice.sign({"lumens", {}, {}, now, now + life, false})}, std::nullopt},
        {"released after the claim",
         {alice.sign({"lumen", {}, {}, now - 20, now - 20 + life, false}),
          alice.sign({"lumen", {}, {}, now - 5, now - 5 + life, true})},
         std::nullopt},
        {"claimed again after a release",
         {alice.sign({"lumen", {}, {}, now - 20, now - 20 + life, true}),
          alice.sign({"lumen", {}, {}, now - 5, now - 5 + life, false})},
         alice.peerId},
        {"held by two users",
         {alice.sign({"lumen", {}, {}, now, now + life, false}),
          bob.sign({"lumen", {}, {}, now, now + life, false})},
         std::string()},
    };
    for (const auto& c : cases) {
        std::vector<Record> records;
        // Values that do not decode are left out here, so a bad record may be refused by decoding
        // or by the lookup; the case checks only the result of both.
        for (const auto& v : c.values)
            if (auto r = valid(v)) records.push_back(*r);
        EXPECT_EQ(corelib::nicknames::holderOf("lumen", records, now), c.holder) << c.what;
    }
    // Outer spaces are trimmed and capitals lowered, but a space inside, as in the list below, is
    // refused.
    EXPECT_EQ(corelib::nicknames::normalised("  Lu_men.9 "), "lu_men.9");
    const std::string bads[] = {"ab", "", "with space", "slash/", std::string(33, 'x')};
    for (const std::string& bad : bads) EXPECT_EQ(corelib::nicknames::normalised(bad), std::nullopt) << bad;
}

TEST(TemporaryNicknamesBetweenInstallations, ANicknameFindsItsHolderUntilReleased) {
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    testing::Installation a(base / "a"), b(base / "b");
    const auto aId = a.startOnLoopback();
    const auto bId = b.startOnLoopback({a.port()});
    // A malformed nickname fails the call itself, whereas a taken or unknown one is reported later
    // by an event.
    EXPECT_THROW(a.call<ops::ClaimNickname>({"x"}), testing::DriverCallError);

    a.call<ops::ClaimNickname>({"Lumen"});
    // Waiting here settles who came first; otherwise the other installation's claim could win. The
    // event keeps the spelling as typed, yet "lumen" below still collides with "Lumen".
    a.waitFor<ev::NetworkEvent_NicknameClaimed>([](const auto& e) { return e.nickname == "Lumen"; });
    b.call<ops::ClaimNickname>({"lumen"});
    EXPECT_EQ(b.waitFor<ev::NetworkEvent_NicknameClaimFailed>()->error, "the nickname is taken");

    b.call<ops::SendFriendRequestByNickname>({"LUMEN"});
    // No event tells the sender that its request was stored, so the call's end must mean it.
    const auto outgoing = b.call<ops::LoadFriends>({std::nullopt});
    ASSERT_EQ(outgoing.size(), 1u);
    // The sender gave only a nickname, so this id shows that the lookup found the right holder.
    EXPECT_EQ(outgoing[0].peerId, aId);
    EXPECT_EQ(outgoing[0].status, "pending");
    EXPECT_EQ(outgoing[0].direction, "outgoing");
    a.waitFor<ev::NetworkEvent_FriendRequestReceived>([&](const auto& e) { return e.peerId == bId; });
    b.call<ops::SendFriendRequestByNickname>({"nobody"});
    b.waitFor<ev::NetworkEvent_NicknameResolveFailed>(
        [](const auto& e) { return e.nickname == "nobody" && e.error == "not_found"; });

    a.call<ops::ReleaseNickname>();
    // The release must be complete before the next claim, which would otherwise still find the
    // nickname taken.
    a.waitFor<ev::NetworkEvent_NicknameReleased>();
    b.call<ops::ClaimNickname>({"lumen"});
    b.waitFor<ev::NetworkEvent_NicknameClaimed>([](const auto& e) { return e.nickname == "lumen"; });
    (void)aId;
}

}  // namespace temporary_nicknames_test
}  // namespace tarvex
