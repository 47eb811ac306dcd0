// Network events against byte vectors written out by hand: the tag, then each field in wire order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tarvex/wire/network_event.h"

namespace tarvex::wire {
namespace events_golden_test {

using ByteVec = std::vector<std::uint8_t>;

// Compares network events with hand-written bytes in both directions, and checks their text form,
// the rejection of bad input and their equality rules. Byte vectors are assembled from small
// pieces, while the events come from the network_event factories. This helper reads a vector back
// into an event and lets a WireError pass to the caller, which the rejection test relies on.
NetworkEventRef decoded(const ByteVec& bytes) {
    Reader r(bytes.data(), bytes.size());
    return decode<NetworkEventRef>(r);
}

// Concatenates pieces of a byte vector; `txt` writes a text's byte count and its bytes, so the
// numbers and flags around it stay readable.
ByteVec cat(std::initializer_list<ByteVec> pieces) {
    // Pieces are joined in argument order with nothing between them, so the order of a cat call is
    // the wire order.
    ByteVec out;
    for (const auto& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// A text is a four-byte little-endian count followed by its bytes, without a terminator: "p1"
// becomes 2, 0, 0, 0, 'p', '1'. Only the lowest count byte is filled in, the other three stay
// zero.
ByteVec txt(std::string_view text) {
    ByteVec out(4 + text.size(), 0);
    out[0] = static_cast<std::uint8_t>(text.size());  // the texts here are shorter than 256 bytes
    std::copy(text.begin(), text.end(), out.begin() + 4);
    return out;
}

// Needs 41 bits, so a timestamp cut down to 32 bits anywhere on the way would not match.
constexpr std::int64_t kTime = 1700000000000;
// The same number, 0x018BCFE56800, lowest byte first and padded with zeros to eight bytes. Change
// both constants together.
const ByteVec kTimeBytes{0x00, 0x68, 0xE5, 0xCF, 0x8B, 0x01, 0x00, 0x00};

// Values below are built with designated initializers, so they name every field they set and
// stop compiling when a field is renamed or moved.
const LinkPreviewRef kPreview{.url = "u",
                              .title = "t",
                              .description = "d",
                              .domain = "dm",
                              .siteName = "sn",
                              .imageWidth = 640,
                              .imageHeight = 480,
                              .headline = "h"};

// diskPath and context are not named, so they stay absent and show up as single zero bytes. The
// total size, 0x12A05F200, does not fit in 32 bits, which pins that field to eight bytes.
const ShareEntry kShareEntry{.rootHash = "r",
                             .fileName = "f.bin",
                             .totalSize = 5000000000u,
                             .chunksHave = 3,
                             .chunksTotal = 10,
                             .status = "downloading",
                             .seeding = false,
                             .bytesUploaded = 7,
                             .link = "l",
                             .createdAt = kTime,
                             .serverId = "s1"};

// The one byte vector serves both as the expected encoding and as the input for decoding.
struct GoldenCase {
    const char* what;
    NetworkEventRef event;
    ByteVec bytes;
    // False where a field holds a record with a list: the decoded record has its own list, so it
    // cannot equal the original.
    bool equalAfterDecoding = true;
};

// Encoding alone would not notice a decoder that mixes up fields, and a round trip alone would not
// notice both sides sharing the same mistake. Comparing with fixed bytes in each direction catches
// both.
TEST(NetworkEventGolden, EncodesAndDecodesExactlyTheseBytes) {
    // An optional field starts with a flag byte: 0 ends it, 1 is followed by the value, so a width
    // of 640 (0x0280) is 1, 0x80, 0x02, 0, 0. A list starts with a four-byte count, and a plain
    // bool is one byte without a flag. An empty text still takes its four count bytes, which keeps
    // it apart from an absent one.
    const GoldenCase cases[] = {
        {"peerDiscovered",
         network_event::peerDiscovered(DiscoveredPeer{.peerId = "p1", .addresses = {"a1", "a2"}}),
         cat({{0, 0, 0, 0}, txt("p1"), {2, 0, 0, 0}, txt("a1"), txt("a2")}), false},
        {"peerDiscovered without addresses",
         network_event::peerDiscovered(DiscoveredPeer{.peerId = "p", .addresses = List<Text>{}}),
         {0, 0, 0, 0, 1, 0, 0, 0, 'p', 0, 0, 0, 0},
         false},
        {"messageReceived without a link preview",
         network_event::messageReceived(event_fields::MessageReceived{.fromPeer = "p1",
                                                                      .text = "hi",
                                                                      .timestamp = kTime,
                                                                      .messageId = "m1",
                                                                      .replyToMid = "",
                                                                      .linkPreview = std::nullopt,
                                                                      .signature = "sig",
                                                                      .publicKey = std::nullopt,
                                                                      .isOwn = true,
                                                                      .duplicate = false}),
         cat({{5, 0, 0, 0},
              txt("p1"),
              txt("hi"),
              kTimeBytes,
              txt("m1"),
              {0, 0, 0, 0},  // replyToMid: the empty text, not an absent value
              {0},           // linkPreview absent
              {1},
              txt("sig"),  // signature
              {0},         // publicKey absent
              {1},         // isOwn
              {0}})},      // duplicate
        {"messageReceived with a link preview",
         network_event::messageReceived(event_fields::MessageReceived{.fromPeer = "p1",
                                                                      .text = "hi",
                                                                      .timestamp = kTime,
                                                                      .messageId = "m1",
                                                                      .replyToMid = "m0",
                                                                      .linkPreview = kPreview,
                                                                      .signature = std::nullopt,
                                                                      .publicKey = "k",
                                                                      .isOwn = false,
                                                                      .duplicate = true}),
         cat({{5, 0, 0, 0},
              txt("p1"),
              txt("hi"),
              kTimeBytes,
              txt("m1"),
              txt("m0"),
              {1},  // linkPreview present
              txt("u"),
              txt("t"),
              txt("d"),
              txt("dm"),
              txt("sn"),
              {0},                    // thumbnailBase64 absent
              {1, 0x80, 0x02, 0, 0},  // imageWidth 640
              {1, 0xE0, 0x01, 0, 0},  // imageHeight 480
              {0},                    // cardStyle absent
              {1},
              txt("h"),   // headline
              {0, 0, 0},  // videoUrl, videoWidth, videoHeight absent
              {0},        // signature absent
              {1},
              txt("k"),  // publicKey
              {0},       // isOwn
              {1}})},    // duplicate
        {"memberJoined",
         network_event::memberJoined(event_fields::MemberJoined{.serverId = "s1", .peerId = "p1"}),
         {19, 0, 0, 0, 2, 0, 0, 0, 's', '1', 2, 0, 0, 0, 'p', '1'}},
        {"turnCredentials",
         network_event::turnCredentials(event_fields::TurnCredentials{
             .username = "u:1", .password = "pw", .ttl = 86400, .uris = {"turn:a", "turn:b"}}),
         cat({{67, 0, 0, 0},
              txt("u:1"),
              txt("pw"),
              {0x80, 0x51, 0x01, 0, 0, 0, 0, 0},  // ttl 86400
              {2, 0, 0, 0},
              txt("turn:a"),
              txt("turn:b")})},
        {"shareList", network_event::shareList(event_fields::ShareList{.entries = {kShareEntry}}),
         cat({{130, 0, 0, 0},
              {1, 0, 0, 0},  // one entry
              txt("r"),
              txt("f.bin"),
              {0x00, 0xF2, 0x05, 0x2A, 0x01, 0, 0, 0},  // totalSize 5000000000
              {3, 0, 0, 0},                             // chunksHave
              {10, 0, 0, 0},                            // chunksTotal
              txt("downloading"),
              {0},                       // seeding
              {0},                       // diskPath absent
              {7, 0, 0, 0, 0, 0, 0, 0},  // bytesUploaded
              txt("l"),
              kTimeBytes,  // createdAt
              {1},
              txt("s1"),  // serverId
              {0}})},     // context absent
        {"relayConnected", network_event::relayConnected(), {54, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toBytes(c.event), c.bytes) << c.what;
        const auto back = decoded(c.bytes);
        // Checks the variant by itself, so a wrong tag is reported as such and not just as
        // differing bytes.
        EXPECT_EQ(back->tag(), c.event->tag()) << c.what;
        // For the cases that cannot compare equal, this re-encoding is what shows that the fields
        // survived decoding.
        EXPECT_EQ(toBytes(back), c.bytes) << c.what;
        // Inequality is expected too, not merely tolerated: both peerDiscovered cases must differ
        // from their originals, even the one whose address list is empty. shareList does compare
        // equal, because its list belongs to the event itself and its entries hold no lists.
        EXPECT_EQ(*back == *c.event, c.equalAfterDecoding) << c.what << ": " << back->toString();
    }
}

// Pairs an event with its exact printed form.
struct TextCase {
    NetworkEventRef event;
    std::string expected;
};

// Texts are printed without quotes, absent values as null and lists in square brackets. An event
// without fields keeps its empty brackets. The password is the exception: kSecretMask stands in
// its place.
TEST(NetworkEventGolden, PrintsTheTextForm) {
    const TextCase cases[] = {
        {network_event::roomCleared(), "NetworkEvent.roomCleared()"},
        {network_event::memberJoined("s1", "p1"), "NetworkEvent.memberJoined(serverId: s1, peerId: p1)"},
        {network_event::friendsBackfilled(std::uint32_t{3}), "NetworkEvent.friendsBackfilled(count: 3)"},
        {network_event::messageSent("p1", "m1", kTime, std::nullopt, std::nullopt),
         "NetworkEvent.messageSent(toPeer: p1, messageId: m1, timestamp: 1700000000000, signature: null, "
         "publicKey: null)"},
        {network_event::turnCredentials("u:1", "hunter2", U64{600}, List<Text>{"turn:a", "turn:b"}),
         std::string("NetworkEvent.turnCredentials(username: u:1, password: ") + kSecretMask +
             ", ttl: 600, uris: [turn:a, turn:b])"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.event->toString(), c.expected);
    // Index 4 is the turnCredentials case, so a case inserted before it has to move this index.
    // The search looks for the password itself and so holds whatever text the mask has.
    EXPECT_EQ(cases[4].event->toString().find("hunter2"), std::string::npos);
}

// The tag is read as a signed 32-bit number, lowest byte first, so 0, 0, 0, 0x80 is -2147483648
// and negative tags have to be refused as well as large ones. The last case has a valid tag, but
// its text announces two bytes and only one follows.
TEST(NetworkEventGolden, RejectsTagsWithoutAVariant) {
    const ByteVec cases[] = {
        {139, 0, 0, 0},
        {0xFF, 0xFF, 0xFF, 0xFF},        // -1
        {0, 0, 0, 0x80},                 // the lowest i32
        {132, 0, 0, 0},                  // reserved
        {19, 0, 0, 0, 2, 0, 0, 0, 's'},  // a known tag whose fields end early
    };
    // The cases have no names, so a failure prints the bytes.
    for (const auto& bytes : cases)
        EXPECT_THROW(decoded(bytes), WireError) << ::testing::PrintToString(bytes);
}

// Equality depends on where a list sits. One held directly by the event is compared element by
// element; one inside a nested record follows that record's own comparison, which tells two
// separate lists apart even when their contents match.
TEST(NetworkEventGolden, ComparesListFieldsByElementsButNestedRecordsByTheirOwnRule) {
    const ByteVec credentials =
        toBytes(network_event::turnCredentials("u", "p", U64{1}, List<Text>{"turn:a"}));
    // Two decodes of the same bytes build separate objects, so their equality has to come from the
    // contents and not from a shared list.
    const auto first = decoded(credentials), second = decoded(credentials);
    EXPECT_TRUE(*first == *second);
    // Equal events must hash alike, or hashed containers would treat them as different keys.
    EXPECT_EQ(first->hash(), second->hash());

    const ByteVec peer = toBytes(network_event::peerDiscovered(DiscoveredPeer{"p1", List<Text>{"a1"}}));
    // Both come from identical bytes, so the separate address lists are the only thing that can
    // make them differ.
    const auto firstPeer = decoded(peer), secondPeer = decoded(peer);
    EXPECT_FALSE(*firstPeer == *secondPeer);  // each DiscoveredPeer holds its own address list
    // Compared with itself, the event sees the same address list on both sides, so the nested
    // record is equal again.
    EXPECT_TRUE(*firstPeer == *firstPeer);

    // Same fields, different variant.
    EXPECT_FALSE(*network_event::memberJoined("s1", "p1") == *network_event::memberLeft("s1", "p1"));
}

}  // namespace events_golden_test
}  // namespace tarvex::wire
