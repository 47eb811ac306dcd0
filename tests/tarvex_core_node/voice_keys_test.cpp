// The frame key of a voice channel between three cores on loopback, one of them hostile: a member
// hands out a key of its own at an epoch at or near the largest, and is then removed from the
// server. Those who stay must end on one key the removed member never held, whichever of them
// holds the channel's key; a member's own rotation afterwards still reaches the other.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <limits>

#include "node/voice_key_payloads.h"
#include "node_harness.h"

namespace tarvex::testing {
namespace voice_keys_test {

namespace ev = wire;
namespace ops = wire::ops;

using Key = std::shared_ptr<const ev::NetworkEvent_MlsEpochChanged>;

// The last key `at` took for the channel, or null.
Key lastKey(const Installation& at, const std::string& channel) {
    Key last;
    for (const auto& e : at.events())
        if (const auto* k = dynamic_cast<const ev::NetworkEvent_MlsEpochChanged*>(e.get());
            k && k->channelId == std::optional<std::string>(channel))
            last = std::static_pointer_cast<const ev::NetworkEvent_MlsEpochChanged>(e);
    return last;
}

bool everHeld(const Installation& at, const ev::Bytes& key) {
    for (const auto& e : at.events())
        if (const auto* k = dynamic_cast<const ev::NetworkEvent_MlsEpochChanged*>(e.get());
            k && k->sframeKey.sameItems(key))
            return true;
    return false;
}

struct Case {
    const char* name;
    bool attackerHasTheLeastId;  // the least device id holds the channel's key
    bool epochAtTheTop;          // the largest epoch, or the furthest still later than the held one
};

const Case kCases[] = {
    {"holder at the largest epoch", true, true},
    {"member at the largest epoch", false, true},
    {"member half the range ahead", false, false},
};

TEST(VoiceKeysTest, AMemberRemovedAfterHandingOutAnyEpochCannotFollowTheNextKey) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const std::filesystem::path base = root.path().toStdString();
        Installation x(base / "x"), y(base / "y"), z(base / "z");
        const std::vector<std::string> ids{x.startOnLoopback(), y.startOnLoopback({x.port()}),
                                           z.startOnLoopback({x.port()})};
        // Sorted by id: the owner is in the middle, the attacker at the end the case names.
        std::vector<std::pair<std::string, Installation*>> byId{{ids[0], &x}, {ids[1], &y}, {ids[2], &z}};
        std::sort(byId.begin(), byId.end());
        auto& [ownerId, owner] = byId[1];
        auto& [attackerId, attacker] = c.attackerHasTheLeastId ? byId[0] : byId[2];
        auto& [stayerId, stayer] = c.attackerHasTheLeastId ? byId[2] : byId[0];

        const auto [server, channel] =
            shareVoiceChannel(*owner, {{attacker, attackerId}, {stayer, stayerId}});
        for (auto* at : {owner, attacker, stayer}) at->call<ops::VoiceChannelJoin>({server, channel});
        for (auto* at : {owner, attacker, stayer})
            for (const auto& peer : {ownerId, attackerId, stayerId})
                at->waitFor<ev::NetworkEvent_VoiceChannelJoined>(
                    [&](const auto& e) { return e.channelId == channel && e.peerId == peer; });

        // The key every one of them holds (the holder's: a proposal of another member's may lose
        // to a key the holder made meanwhile).
        const auto oneKey = [&](const std::vector<Installation*>& at) {
            const auto k = lastKey(*at[0], channel);
            return k && std::all_of(at.begin(), at.end(), [&](Installation* i) {
                       const auto other = lastKey(*i, channel);
                       return other && other->epoch == k->epoch && other->sframeKey.sameItems(k->sframeKey);
                   });
        };
        owner->call<ops::VoiceSframeHeal>({server, channel, "", true});
        ASSERT_TRUE(eventually([&] { return oneKey({owner, attacker, stayer}); }));
        const auto first = lastKey(*owner, channel);

        // The attacker hands both others a key of its own, then is removed.
        const std::uint64_t epoch = c.epochAtTheTop ? std::numeric_limits<std::uint64_t>::max()
                                                    : first->epoch + (std::uint64_t{1} << 63) - 1;
        const std::vector<std::uint8_t> forged(corelib::voice::kKeyBytes, 0x5a);
        const auto body = wire::toBytes(corelib::voice::KeyBody{server, channel, epoch, wire::Bytes(forged)});
        for (auto* at : {owner, stayer}) at->reportKind("test.marker");
        for (const auto& to : {ownerId, stayerId}) {
            attacker->sendPayload(to, corelib::voice::kKeyKind, body);
            attacker->sendPayload(to, "test.marker", {});
        }
        for (auto* at : {owner, stayer}) at->waitForPayloads(1);

        owner->call<ops::KickMember>({server, attackerId});
        for (auto* at : {owner, stayer})
            at->waitFor<ev::NetworkEvent_VoiceChannelLeft>(
                [&](const auto& e) { return e.channelId == channel && e.peerId == attackerId; });
        attacker->waitFor<ev::NetworkEvent_VoiceChannelLeft>(
            [&](const auto& e) { return e.channelId == channel && e.isSelf; });

        // Those who stay end on one key, neither the forged one nor any the attacker's core took.
        const auto settledOnANewKey = [&] {
            const auto a = lastKey(*owner, channel);
            return oneKey({owner, stayer}) && a->sframeKey.items() != forged &&
                   !everHeld(*attacker, a->sframeKey);
        };
        ASSERT_TRUE(eventually(settledOnANewKey)) << "owner at epoch " << lastKey(*owner, channel)->epoch
                                                  << ", the other at " << lastKey(*stayer, channel)->epoch;
        // Asking each other again changes nothing.
        owner->call<ops::VoiceSframeHeal>({server, channel, stayerId, false});
        stayer->call<ops::VoiceSframeHeal>({server, channel, ownerId, false});
        for (auto* at : {owner, stayer}) at->reportKind("test.marker");
        owner->sendPayload(stayerId, "test.marker", {});
        stayer->sendPayload(ownerId, "test.marker", {});
        for (auto* at : {owner, stayer}) at->waitForPayloads(2);
        EXPECT_TRUE(eventually(settledOnANewKey));

        // Control: a member's own rotation moves both to the next epoch.
        const auto settled = lastKey(*stayer, channel);
        stayer->call<ops::VoiceSframeHeal>({server, channel, "", true});
        EXPECT_TRUE(eventually([&] {
            const auto a = lastKey(*owner, channel);
            return oneKey({owner, stayer}) && a->epoch == settled->epoch + 1 &&
                   !a->sframeKey.sameItems(settled->sframeKey);
        }));
        if (!c.attackerHasTheLeastId) {  // a member's key went no further than the holder
            EXPECT_GE(owner->logged("took no frame key from " + attackerId) +
                          stayer->logged("took no frame key from " + attackerId),
                      1u);
        }
    }
}

}  // namespace voice_keys_test
}  // namespace tarvex::testing
