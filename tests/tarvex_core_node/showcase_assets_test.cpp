// The profile between two friends on loopback: each learns the other's name when the friendship
// begins; the showcase's saved assets are kept with the profile, reach the friend (small ones with
// the announcement, images fetched by hash) and stay when a later save names none; assets that are
// not what their hash says are refused.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "media_library/image_codec.h"
#include "media_library/image_store.h"
#include "node_harness.h"

namespace tarvex::testing {
namespace showcase_assets_test {

namespace ev = wire;
namespace ops = wire::ops;

// The hash is computed from the same bytes the asset carries, so an asset built here is consistent
// until a test changes one of the two.
wire::ShowcaseAsset assetOf(const std::string& text) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return {corelib::ImageStore::hashOf(bytes), wire::Bytes(bytes)};
}

// Builds a 300 by 200 image in memory and returns it as PNG bytes, so the test needs no image
// file.
wire::Bytes picture() {
    corelib::DecodedImage image;
    image.width = 300;
    image.height = 200;
    // Four bytes per pixel, 240000 in all; the buffer has to agree with the width and height set
    // above.
    std::vector<std::uint8_t> rgba(300 * 200 * 4);
    // The remainder stays below 253, so the cast loses nothing: index 36 gives 252, index 37 wraps
    // to 6. The fourth byte of each pixel follows the same pattern.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 % 253);
    image.frames.push_back({std::move(rgba), 0});
    return wire::Bytes(corelib::encodePng(image));
}

// Passing `std::nullopt` leaves the asset field unset, which is how a test saves a profile that
// says nothing about assets; the name and board are the same in each save.
ops::UpdateProfile::Args profileWith(std::optional<wire::List<wire::ShowcaseAsset>> assets) {
    ops::UpdateProfile::Args args;
    args.displayName = "Ana";
    args.showcaseBoard = R"({"blocks":[]})";
    args.showcaseAssets = std::move(assets);
    return args;
}

// Compares by position, so the same assets in another order count as different. The size check
// comes first because the loop indexes `got` up to the size of `want`.
bool sameAssets(const wire::List<wire::ShowcaseAsset>& got, const std::vector<wire::ShowcaseAsset>& want) {
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (got[i].hash != want[i].hash || !got[i].bytes.sameItems(want[i].bytes)) return false;
    return true;
}

// Names chosen before two people meet reach each other when the friendship begins, both ways.
TEST(ShowcaseAssetsTest, EachSideLearnsTheOthersNameWhenTheyBecomeFriends) {
    // Declared before the installations, so it is destroyed after them and their directories
    // outlast them.
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    Installation a(base / "a"), b(base / "b");
    const auto aId = a.startOnLoopback();
    const auto bId = b.startOnLoopback({a.port()});
    // Both names are saved before the request is sent, so neither side has to save again for the
    // other to learn its name.
    a.call<ops::UpdateProfile>(profileWith(std::nullopt));
    ops::UpdateProfile::Args bob;
    bob.displayName = "Bob";
    b.call<ops::UpdateProfile>(bob);
    b.waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == aId; });
    b.call<ops::SendFriendRequest>({aId});
    a.waitFor<ev::NetworkEvent_FriendRequestReceived>([&](const auto& e) { return e.peerId == bId; });
    a.call<ops::AcceptFriendRequest>({bId});
    b.waitFor<ev::NetworkEvent_ProfileUpdated>([&](const auto& e) { return e.peerId == aId; });
    a.waitFor<ev::NetworkEvent_ProfileUpdated>([&](const auto& e) { return e.peerId == bId; });
    EXPECT_EQ(b.call<ops::GetProfileLight>({aId}).value().displayName, "Ana");
    EXPECT_EQ(a.call<ops::GetProfileLight>({bId}).value().displayName, "Bob");
}

TEST(ShowcaseAssetsTest, SavedAssetsAreKeptAndReachFriends) {
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    Installation a(base / "a"), b(base / "b");
    const auto aId = a.startOnLoopback();
    const auto bId = b.startOnLoopback({a.port()});
    b.waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == aId; });
    b.call<ops::SendFriendRequest>({aId});
    a.waitFor<ev::NetworkEvent_FriendRequestReceived>([&](const auto& e) { return e.peerId == bId; });
    a.call<ops::AcceptFriendRequest>({bId});
    // The friendship is in place on B's side before A publishes anything.
    b.waitFor<ev::NetworkEvent_FriendRequestAccepted>([&](const auto& e) { return e.peerId == aId; });

    // Later checks use the hash and bytes this call returns, not those of the `picture()` passed
    // in.
    const auto artwork = a.call<ops::ProcessShowcaseArtwork>({picture()});
    const auto details = assetOf(R"({"name":"A game","companies":[]})");
    const std::vector<wire::ShowcaseAsset> published{artwork, details};
    a.call<ops::UpdateProfile>(profileWith(wire::List<wire::ShowcaseAsset>(published)));
    EXPECT_TRUE(sameAssets(a.call<ops::GetShowcaseAssets>({aId}), published));

    // Waits for the artwork's hash in particular; an event that lists only other hashes is passed
    // over. The check after it needs both assets to be readable at B.
    b.waitFor<ev::NetworkEvent_EmoteAssetsReceived>(
        [&](const auto& e) {
            return std::find(e.hashes.begin(), e.hashes.end(), artwork.hash) != e.hashes.end();
        },
        40000);
    EXPECT_TRUE(sameAssets(b.call<ops::GetShowcaseAssets>({aId}), published));
    // B has saved no assets, so its own list is empty even though it now holds A's.
    EXPECT_TRUE(b.call<ops::GetShowcaseAssets>({bId}).empty());

    // A save without assets keeps them; one with a forged asset changes nothing.
    a.call<ops::UpdateProfile>(profileWith(std::nullopt));
    EXPECT_TRUE(sameAssets(a.call<ops::GetShowcaseAssets>({aId}), published));
    // The hash remains that of "one text" while the bytes become "other".
    auto forged = assetOf("one text");
    forged.bytes = wire::Bytes(std::vector<std::uint8_t>{'o', 't', 'h', 'e', 'r'});
    // Written as a try block because the message is checked too. `ADD_FAILURE` records the failure
    // without throwing, so the handler below sees only the call's own error.
    try {
        a.call<ops::UpdateProfile>(profileWith(wire::List<wire::ShowcaseAsset>{forged}));
        ADD_FAILURE() << "a forged asset was taken";
    } catch (const DriverCallError& e) {
        EXPECT_NE(std::string(e.what()).find("does not match its bytes"), std::string::npos) << e.what();
    }
    // Still both earlier assets: had the refused save been applied, the list would hold one.
    EXPECT_TRUE(sameAssets(a.call<ops::GetShowcaseAssets>({aId}), published));
}

}  // namespace showcase_assets_test
}  // namespace tarvex::testing
