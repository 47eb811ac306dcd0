// Images fetched from peers by content hash, between installations on loopback: an image larger
// than one payload arrives whole from the peer hint or from a server member, bad requests fail
// before anything is sent, and bytes that are not the image asked for (another image under the
// hash, or an image nobody was asked for) are never stored.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <random>

#include "media_library/image_codec.h"
#include "media_library/image_store.h"
#include "node_harness.h"
#include "tarvex/wire/wire_codec.h"

namespace tarvex::testing {
namespace asset_fetch_test {

namespace ev = wire;
namespace ops = wire::ops;

// A still PNG of noise: it does not compress, so its size follows its side.
std::vector<std::uint8_t> noisePng(std::uint32_t side, std::uint32_t seed) {
    std::mt19937 random(seed);
    corelib::DecodedImage image;
    image.width = image.height = side;
    image.frames.push_back({std::vector<std::uint8_t>(std::size_t(side) * side * 4), 0});
    for (auto& byte : image.frames[0].rgba) byte = static_cast<std::uint8_t>(random());
    return corelib::encodeImage(image);
}

// An "asset.chunk" payload carrying all of `bytes` as one piece under `hash`.
std::vector<std::uint8_t> chunkClaiming(const std::string& hash, const std::vector<std::uint8_t>& bytes) {
    const auto size = static_cast<std::uint32_t>(bytes.size());
    return wire::toBytes(std::pair<std::string, std::pair<wire::List<std::uint32_t>, wire::Bytes>>{
        hash, {wire::List<std::uint32_t>{0, 1, size}, wire::Bytes(bytes)}});
}

bool arrived(Installation& at, const std::string& hash) {
    for (const auto& e : at.events())
        if (const auto* a = dynamic_cast<const ev::NetworkEvent_EmoteAssetsReceived*>(e.get()))
            for (const auto& h : a->hashes)
                if (h == hash) return true;
    return false;
}

void waitForArrival(Installation& at, const std::string& hash) {
    at.waitFor<ev::NetworkEvent_EmoteAssetsReceived>(
        [&](const auto& e) { return std::find(e.hashes.begin(), e.hashes.end(), hash) != e.hashes.end(); },
        40000);
}

class AssetFetchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::filesystem::path base = _root.path().toStdString();
        holder = std::make_unique<Installation>(base / "holder");
        asker = std::make_unique<Installation>(base / "asker");
        liar = std::make_unique<Installation>(base / "liar");
        holderId = holder->startOnLoopback();
        askerId = asker->startOnLoopback({holder->port()});
        liarId = liar->startOnLoopback({holder->port()});
    }

    QTemporaryDir _root;
    std::unique_ptr<Installation> holder, asker, liar;
    std::string holderId, askerId, liarId;
};

TEST_F(AssetFetchTest, AnImageLargerThanOnePayloadArrivesWholeFromThePeerHint) {
    const auto sticker = holder->call<ops::ProcessAndStoreSticker>({wire::Bytes(noisePng(300, 1))});
    const auto stored = holder->call<ops::GetEmoteBytes>({sticker.hash});
    ASSERT_TRUE(stored);
    ASSERT_GT(stored->size(), 3 * 40u * 1024);  // several pieces
    EXPECT_FALSE(asker->call<ops::GetEmoteBytes>({sticker.hash}));

    asker->call<ops::RequestAssets>({{sticker.hash}, "sticker", std::nullopt, holderId});
    waitForArrival(*asker, sticker.hash);
    const auto got = asker->call<ops::GetEmoteBytes>({sticker.hash});
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->sameItems(*stored));

    // Held already: reported at once, nobody asked.
    asker->call<ops::RequestEmotes>({{sticker.hash}, std::nullopt, std::nullopt});
    EXPECT_TRUE(eventually([&] {
        std::size_t n = 0;
        for (const auto& e : asker->events())
            n += dynamic_cast<const ev::NetworkEvent_EmoteAssetsReceived*>(e.get()) ? 1 : 0;
        return n == 2;
    }));
}

TEST_F(AssetFetchTest, AServerMemberOnlineIsAskedForTheServersImages) {
    const auto serverId = holder->call<ops::CreateServer>({"Guild"});
    asker->call<ops::JoinServer>({serverId, std::nullopt, false});
    asker->waitFor<ev::NetworkEvent_ServerJoined>([&](const auto& e) { return e.serverId == serverId; },
                                                  40000);
    const auto emote = holder->call<ops::ProcessAndStoreEmote>({wire::Bytes(noisePng(40, 2))});

    asker->call<ops::RequestEmotes>({{emote.hash}, serverId, std::nullopt});
    waitForArrival(*asker, emote.hash);
    EXPECT_TRUE(asker->call<ops::GetEmoteBytes>({emote.hash}));
}

TEST_F(AssetFetchTest, ABadRequestFailsBeforeAnythingIsAsked) {
    struct Case {
        const char* what;
        std::vector<std::string> hashes;
    };
    const Case kCases[] = {
        {"not hexadecimal", {std::string(64, 'z')}},
        {"too short", {"abc"}},
        {"upper case", {std::string(64, 'A')}},
        {"a path", {"../../etc/passwd"}},
        {"too many", std::vector<std::string>(65, std::string(64, 'a'))},
    };
    for (const auto& c : kCases)
        EXPECT_THROW(asker->call<ops::RequestAssets>(
                         {wire::List<std::string>(c.hashes), "gif", std::nullopt, holderId}),
                     DriverCallError)
            << c.what;
}

TEST_F(AssetFetchTest, BytesThatAreNotTheImageAskedForAreDropped) {
    const auto wanted = noisePng(20, 3);
    const auto wantedHash = corelib::ImageStore::hashOf(wanted);
    const auto other = noisePng(20, 4);
    const auto otherHash = corelib::ImageStore::hashOf(other);
    const auto unasked = noisePng(20, 5);
    const auto unaskedHash = corelib::ImageStore::hashOf(unasked);

    asker->call<ops::RequestAssets>({{wantedHash}, "profile", std::nullopt, liarId});
    // Another image under the hash asked for, from the peer asked.
    liar->sendPayload(askerId, "asset.chunk", chunkClaiming(wantedHash, other));
    // An image under its own hash that nobody asked for, from a peer nobody asked.
    holder->sendPayload(askerId, "asset.chunk", chunkClaiming(unaskedHash, unasked));
    // Not an image at all, under its own hash.
    const std::vector<std::uint8_t> junk(100, 7);
    asker->call<ops::RequestAssets>({{corelib::ImageStore::hashOf(junk)}, "gif", std::nullopt, liarId});
    liar->sendPayload(askerId, "asset.chunk", chunkClaiming(corelib::ImageStore::hashOf(junk), junk));
    // At last the true image, which then still completes the request.
    liar->sendPayload(askerId, "asset.chunk", chunkClaiming(wantedHash, wanted));

    waitForArrival(*asker, wantedHash);
    const auto got = asker->call<ops::GetEmoteBytes>({wantedHash});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->items(), wanted);
    for (const auto& hash : {otherHash, unaskedHash, corelib::ImageStore::hashOf(junk)}) {
        EXPECT_FALSE(asker->call<ops::GetEmoteBytes>({hash})) << hash;
        EXPECT_FALSE(arrived(*asker, hash)) << hash;
    }
}

}  // namespace asset_fetch_test
}  // namespace tarvex::testing
