// Hand-written argument bytes and descriptors of the network, identity, verification, share and
// conference operations. The expected bytes are written field by field from the wire layout, not
// produced by the codec, so a field in the wrong place or of the wrong width shows up here even
// though both sides of the bridge would agree with each other.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "tarvex/wire/operations.h"
#include "tarvex/wire/records.h"

namespace tarvex::wire {
namespace network_ops_golden_test {

using ByteVec = std::vector<std::uint8_t>;

ByteVec join(std::initializer_list<ByteVec> parts) {
    ByteVec out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(NetworkOpsGolden, SendMessageWithoutReplyOrPreview) {
    const ops::SendMessage::Args args{"p1", "hi", "m", std::nullopt, std::nullopt};
    const ByteVec bytes = {
        2, 0, 0, 0, 'p', '1',  // peer id
        2, 0, 0, 0, 'h', 'i',  // text
        1, 0, 0, 0, 'm',       // message id
        0,                     // no reply target
        0,                     // no link preview
    };
    EXPECT_EQ(toBytes(args), bytes);

    const auto back = fromBytes<ops::SendMessage::Args>(bytes);
    EXPECT_EQ(back.peerId, "p1");
    EXPECT_EQ(back.text, "hi");
    EXPECT_EQ(back.messageId, "m");
    EXPECT_FALSE(back.replyTo.has_value());
    EXPECT_FALSE(back.linkPreview.has_value());
}

TEST(NetworkOpsGolden, SendMessageWithReplyAndPreview) {
    LinkPreviewRef preview{};
    preview.url = "u";
    preview.title = "T";
    preview.domain = "d";
    preview.imageWidth = 640;
    preview.cardStyle = "large";
    preview.videoHeight = 0x01020304;
    const ops::SendMessage::Args args{"p1", "hi", "m", Text("r"), preview};
    const ByteVec bytes = {
        2, 0,    0,    0, 'p', '1',                      // peer id
        2, 0,    0,    0, 'h', 'i',                      // text
        1, 0,    0,    0, 'm',                           // message id
        1, 1,    0,    0, 0,   'r',                      // reply target "r"
        1,                                               // link preview present:
        1, 0,    0,    0, 'u',                           //   url
        1, 0,    0,    0, 'T',                           //   title
        0, 0,    0,    0,                                //   description ""
        1, 0,    0,    0, 'd',                           //   domain
        0, 0,    0,    0,                                //   site name ""
        0,                                               //   no thumbnail
        1, 0x80, 0x02, 0, 0,                             //   image width 640
        0,                                               //   no image height
        1, 5,    0,    0, 0,   'l', 'a', 'r', 'g', 'e',  //   card style
        0,                                               //   no headline
        0,                                               //   no video url
        0,                                               //   no video width
        1, 4,    3,    2, 1,                             //   video height
    };
    EXPECT_EQ(toBytes(args), bytes);

    const auto back = fromBytes<ops::SendMessage::Args>(bytes);
    EXPECT_EQ(back.replyTo, Optional<Text>("r"));
    ASSERT_TRUE(back.linkPreview.has_value());
    EXPECT_EQ(*back.linkPreview, preview);
}

struct ProfileCase {
    const char* what;
    Optional<List<ShowcaseAsset>> assets;
    ByteVec assetBytes;
};

TEST(NetworkOpsGolden, UpdateProfileTellsAbsentFromEmptyShowcaseAssets) {
    const ProfileCase cases[] = {
        {"absent", std::nullopt, {0}},
        {"present but empty", List<ShowcaseAsset>{}, {1, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const ops::UpdateProfile::Args args{
            "Ann",        "s",      "",           Bytes{9}, std::nullopt, "tw",
            std::nullopt, c.assets, std::nullopt, Text(""), Text("b"),
        };
        const ByteVec bytes = join({
            {3, 0, 0, 0, 'A', 'n', 'n'},  // display name
            {1, 0, 0, 0, 's'},            // status
            {0, 0, 0, 0},                 // about ""
            {1, 1, 0, 0, 0, 9},           // avatar picture, one byte
            {0},                          // no banner picture
            {2, 0, 0, 0, 't', 'w'},       // Twitch user name
            {0},                          // no showcase board
            c.assetBytes,                 // showcase assets
            {0},                          // no avatar frame
            {1, 0, 0, 0, 0},              // avatar animation "" (now a still avatar)
            {1, 1, 0, 0, 0, 'b'},         // banner animation
        });
        EXPECT_EQ(toBytes(args), bytes) << c.what;

        const auto back = fromBytes<ops::UpdateProfile::Args>(bytes);
        EXPECT_EQ(back.showcaseAssets.has_value(), c.assets.has_value()) << c.what;
        if (back.showcaseAssets) {
            EXPECT_TRUE(back.showcaseAssets->empty()) << c.what;
        }
        ASSERT_TRUE(back.avatar.has_value()) << c.what;
        EXPECT_EQ(back.avatar->items(), std::vector<std::uint8_t>{9}) << c.what;
        EXPECT_EQ(back.twitchUsername, "tw") << c.what;
        EXPECT_EQ(back.avatarAnimation, Optional<Text>("")) << c.what;
        EXPECT_EQ(back.bannerAnimation, Optional<Text>("b")) << c.what;
    }
}

TEST(NetworkOpsGolden, VoiceChannelSignalToTheWholeChannel) {
    const ops::VoiceChannelSendSignal::Args args{"s1", "c1", "", "ice", "{}"};
    const ByteVec bytes = {
        2, 0, 0, 0, 's', '1',       // server id
        2, 0, 0, 0, 'c', '1',       // channel id
        0, 0, 0, 0,                 // empty peer id: every member
        3, 0, 0, 0, 'i', 'c', 'e',  // signal type
        2, 0, 0, 0, '{', '}',       // payload
    };
    EXPECT_EQ(toBytes(args), bytes);

    const auto back = fromBytes<ops::VoiceChannelSendSignal::Args>(bytes);
    EXPECT_EQ(back.serverId, "s1");
    EXPECT_EQ(back.channelId, "c1");
    EXPECT_EQ(back.peerId, "");
    EXPECT_EQ(back.signalType, "ice");
    EXPECT_EQ(back.payload, "{}");
}

struct Descriptor {
    std::string_view name;
    std::int32_t number;
    Family family;
    Kind kind;
    bool hasError;
};

template <Operation Op>
constexpr Descriptor describe() {
    return {Op::kName, Op::kNumber, Op::kFamily, Op::kKind, Op::kHasError};
}

TEST(NetworkOpsGolden, DescriptorsCarryNumberKindAndErrorType) {
    struct Case {
        Descriptor actual;
        Descriptor expected;
    };
    const Case cases[] = {
        {describe<ops::AcceptFriendRequest>(),
         {"acceptFriendRequest", 1, Family::network, Kind::async, true}},
        {describe<ops::SendMessage>(), {"sendMessage", 255, Family::network, Kind::async, true}},
        {describe<ops::SendFile>(), {"sendFile", 252, Family::network, Kind::async, true}},
        {describe<ops::IdentityFor>(), {"identityFor", 154, Family::network, Kind::async, false}},
        {describe<ops::LogFromApp>(), {"logFromApp", 188, Family::network, Kind::async, false}},
        {describe<ops::VerifyMessageProof>(),
         {"verifyMessageProof", 338, Family::network, Kind::async, false}},
        {describe<ops::VerifyMessageProofV2>(),
         {"verifyMessageProofV2", 339, Family::network, Kind::async, true}},
        {describe<ops::GetLocalDevicePeerId>(),
         {"getLocalDevicePeerId", 108, Family::network, Kind::async, false}},
        {describe<ops::WatchNetworkEvents>(),
         {"watchNetworkEvents", 344, Family::network, Kind::stream, true}},
        {describe<ops::WebrtcTransferFailed>(),
         {"webrtcTransferFailed", 358, Family::network, Kind::async, true}},
        {describe<ops::SetAutoDownloadConfig>(),
         {"setAutoDownloadConfig", 257, Family::network, Kind::async, true}},
        {describe<ops::UnlockIdentity>(), {"unlockIdentity", 327, Family::identity, Kind::async, true}},
        {describe<ops::FormatSafetyNumber>(),
         {"formatSafetyNumber", 86, Family::verification, Kind::sync, false}},
        {describe<ops::SafetyNumbersMatch>(),
         {"safetyNumbersMatch", 246, Family::verification, Kind::sync, false}},
        {describe<ops::ShareStartFromRef>(), {"shareStartFromRef", 297, Family::share, Kind::async, true}},
        {describe<ops::ConferenceAdmit>(), {"conferenceAdmit", 29, Family::conference, Kind::async, true}},
        {describe<ops::ConferenceSendChat>(),
         {"conferenceSendChat", 37, Family::conference, Kind::async, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual.name, c.expected.name);
        EXPECT_EQ(c.actual.number, c.expected.number) << c.expected.name;
        EXPECT_EQ(c.actual.family, c.expected.family) << c.expected.name;
        EXPECT_EQ(c.actual.kind, c.expected.kind) << c.expected.name;
        EXPECT_EQ(c.actual.hasError, c.expected.hasError) << c.expected.name;
    }
    // Results whose wire type is easy to get wrong.
    static_assert(std::is_same_v<ops::ConferenceSendChat::Result, std::int64_t>);
    static_assert(std::is_same_v<ops::GetVerifiedPeers::Result, List<Pair<Text, std::int64_t>>>);
    static_assert(std::is_same_v<ops::GetPushProfile::Result, Optional<PushProfile>>);
    static_assert(std::is_same_v<ops::StartFetchNode::Result, List<FetchedMessage>>);
}

}  // namespace network_ops_golden_test
}  // namespace tarvex::wire
