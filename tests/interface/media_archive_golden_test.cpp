// Hand-written byte vectors for the emote, sticker, GIF catalogue, showcase, Twitch and archive
// records and operations: the bytes follow the field tables, so a field out of order or of the
// wrong width fails here even though both sides of the bridge would agree with each other.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tarvex/wire/operations.h"
#include "tarvex/wire/records.h"

namespace tarvex::wire {
namespace media_archive_golden_test {

using ByteVec = std::vector<std::uint8_t>;

// Encodes records and operation arguments, compares them with bytes laid out by hand, then decodes
// those bytes and checks the fields. Records that hold lists are compared field by field, with
// sameItems for the list, because their own equality does not look at list contents. The last
// tests pin what callers rely on without any encoding: operation names, numbers, families, kinds
// and, at compile time, result types.
TEST(MediaArchiveGolden, ArchiveMessage) {
    // The timestamp has eight different bytes, so both its width and its byte order show:
    // 0x0102030405060708 is written as 8 down to 1. Absent and present optionals alternate, which
    // makes a shifted field visible.
    const ArchiveMessageFfi message{
        .messageId = "m1",
        .senderPeerId = "p",
        .text = "hi",
        .timestamp = 0x0102030405060708,
        .signature = "s",
        .publicKey = std::nullopt,
        .editedAt = -2,
        .hiddenAt = std::nullopt,
        .replyToMid = "r",
        .fileId = std::nullopt,
        .channelId = "c",
        .reactions = {ArchiveReactionFfi{"👍", "q", 1000, std::nullopt, "k"}},
        .signatureValid = false,
    };
    // Text counts are in bytes and not characters: the emoji is one character but counts 4. The
    // edit time -2 is written in two's complement, 0xFE and seven 0xFF after its flag. The
    // reaction's fields stand inline after the list count, with no length of their own.
    const ByteVec bytes = {
        2,    0,    0,    0,    'm',  '1',                     // messageId
        1,    0,    0,    0,    'p',                           // senderPeerId
        2,    0,    0,    0,    'h',  'i',                     // text
        8,    7,    6,    5,    4,    3,    2,    1,           // timestamp
        1,    1,    0,    0,    0,    's',                     // signature
        0,                                                     // publicKey absent
        1,    0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // editedAt -2
        0,                                                     // hiddenAt absent
        1,    1,    0,    0,    0,    'r',                     // replyToMid
        0,                                                     // fileId absent
        1,    1,    0,    0,    0,    'c',                     // channelId
        1,    0,    0,    0,                                   // one reaction:
        4,    0,    0,    0,    0xF0, 0x9F, 0x91, 0x8D,        //   emoji
        1,    0,    0,    0,    'q',                           //   reactor
        0xE8, 0x03, 0,    0,    0,    0,    0,    0,           //   addedAt 1000
        0,                                                     //   signature absent
        1,    1,    0,    0,    0,    'k',                     //   publicKey
        1,    0,                                               // signatureValid present, false
    };
    EXPECT_EQ(toBytes(message), bytes);

    const auto back = fromBytes<ArchiveMessageFfi>(bytes);
    EXPECT_EQ(back.messageId, message.messageId);
    EXPECT_EQ(back.senderPeerId, message.senderPeerId);
    EXPECT_EQ(back.text, message.text);
    EXPECT_EQ(back.timestamp, message.timestamp);
    EXPECT_EQ(back.signature, message.signature);
    EXPECT_EQ(back.publicKey, message.publicKey);
    EXPECT_EQ(back.editedAt, message.editedAt);
    EXPECT_EQ(back.hiddenAt, message.hiddenAt);
    EXPECT_EQ(back.replyToMid, message.replyToMid);
    EXPECT_EQ(back.fileId, message.fileId);
    EXPECT_EQ(back.channelId, message.channelId);
    // Compares the elements, since the decoded record has a list of its own.
    EXPECT_TRUE(back.reactions.sameItems(message.reactions));
    // Comparing with a filled optional keeps "checked and false" apart from "not present"; a plain
    // test for false would accept both.
    EXPECT_EQ(back.signatureValid, std::optional<bool>(false));
}

TEST(MediaArchiveGolden, ArchiveFile) {
    // The size is 2^63 + 1, beyond the signed range, so it survives only as an unsigned 64-bit
    // value. The extra text is present but empty, which must not turn into an absent one.
    const ArchiveFileFfi file{
        .fileId = "f",
        .fileName = "a.png",
        .extension = "png",
        .mimeType = "i/p",
        .sizeBytes = 0x8000000000000001ull,
        .isImage = true,
        .width = 640,
        .height = std::nullopt,
        .extraText = Text(),
        .included = false,
    };
    // Compare the two optionals without content: the absent height is a single 0, while the empty
    // extraText is a 1 followed by four zero count bytes.
    const ByteVec bytes = {
        1, 0,    0,    0, 'f',                       // fileId
        5, 0,    0,    0, 'a', '.', 'p', 'n',  'g',  // fileName
        3, 0,    0,    0, 'p', 'n', 'g',             // extension
        3, 0,    0,    0, 'i', '/', 'p',             // mimeType
        1, 0,    0,    0, 0,   0,   0,   0x80,       // sizeBytes, high bit set
        1,                                           // isImage
        1, 0x80, 0x02, 0, 0,                         // width 640
        0,                                           // height absent
        1, 0,    0,    0, 0,                         // extraText present, empty
        0,                                           // included
    };
    EXPECT_EQ(toBytes(file), bytes);

    const auto back = fromBytes<ArchiveFileFfi>(bytes);
    EXPECT_EQ(back, file);  // no list fields, so equality is field by field
    EXPECT_EQ(back.sizeBytes, 0x8000000000000001ull);
    EXPECT_EQ(back.width, std::optional<std::uint32_t>(640));
    EXPECT_FALSE(back.height.has_value());
    // Wrapping the empty text in an optional makes the check fail if the field came back absent.
    EXPECT_EQ(back.extraText, std::optional<Text>(Text()));
}

TEST(MediaArchiveGolden, PersonalSticker) {
    // Initialized by position, so this line follows the declared field order: pack, hash, label,
    // animated, width, height, source. Width and height differ, so swapping them would show.
    const PersonalSticker sticker{"", "ab", "L", true, 512, 65536, "upload"};
    // None of the fields is optional, so there are no flag bytes, and the empty pack is just its
    // zero count. 65536 is 0, 0, 1, 0 and would be lost in a 16-bit field.
    const ByteVec bytes = {
        0, 0, 0, 0,                                // pack: the ungrouped set
        2, 0, 0, 0, 'a', 'b',                      // hash
        1, 0, 0, 0, 'L',                           // label
        1,                                         // animated
        0, 2, 0, 0,                                // width 512
        0, 0, 1, 0,                                // height 65536
        6, 0, 0, 0, 'u', 'p', 'l', 'o', 'a', 'd',  // source
    };
    EXPECT_EQ(toBytes(sticker), bytes);

    const auto back = fromBytes<PersonalSticker>(bytes);
    EXPECT_EQ(back.pack, "");
    EXPECT_EQ(back.hash, "ab");
    EXPECT_EQ(back.label, "L");
    EXPECT_TRUE(back.animated);
    EXPECT_EQ(back.width, 512u);
    EXPECT_EQ(back.height, 65536u);
    EXPECT_EQ(back.source, "upload");
}

TEST(MediaArchiveGolden, GifPage) {
    // The four texts of the item are different letters, so a title or address in the wrong place
    // changes the bytes.
    const GifPage page{
        .items = {GifItem{"g1", 200, 150, "T", "s", "m", "f"}},
        .page = 2,
        .hasMore = true,
        .busyUntil = 1700000000,
    };
    // The list comes first, so the page fields begin only after its last item. busyUntil is
    // 0x6553F100 and would fit in four bytes; the four zeros after it show that the field is eight
    // bytes wide.
    const ByteVec bytes = {
        1,    0,    0,    0,                     // one item:
        2,    0,    0,    0,    'g', '1',        //   id
        200,  0,    0,    0,                     //   width
        150,  0,    0,    0,                     //   height
        1,    0,    0,    0,    'T',             //   title
        1,    0,    0,    0,    's',             //   stillUrl
        1,    0,    0,    0,    'm',             //   smallUrl
        1,    0,    0,    0,    'f',             //   fullUrl
        2,    0,    0,    0,                     // page
        1,                                       // hasMore
        0x00, 0xF1, 0x53, 0x65, 0,   0,   0, 0,  // busyUntil, seconds
    };
    EXPECT_EQ(toBytes(page), bytes);

    const auto back = fromBytes<GifPage>(bytes);
    // Whole pages are not compared, because a page holds a list; the items are matched by content
    // and the remaining fields one by one.
    EXPECT_TRUE(back.items.sameItems(page.items));
    EXPECT_EQ(back.page, 2u);
    EXPECT_TRUE(back.hasMore);
    EXPECT_EQ(back.busyUntil, 1700000000);
}

// Operation arguments are encoded like a record: the fields in order, with no operation number in
// front of them.
TEST(MediaArchiveGolden, ChannelArchiveExportArguments) {
    using Args = ops::ExportChannelArchive::Args;
    struct Case {
        const char* what;
        Args args;
        ByteVec bytes;
    };
    // The cases differ in the optional third argument. Absent, it is a single 0 between 'C' and
    // the count of the next text; as "g" it becomes 1, then 1, 0, 0, 0, 'g'. The output path and
    // file mode carry no flag, so "full" is simply its count 4 and four letters.
    const Case cases[] = {
        {"without a channel name",
         {"S", "C", std::nullopt, "o", "full"},
         {1, 0, 0, 0, 'S', 1, 0, 0, 0, 'C', 0, 1, 0, 0, 0, 'o', 4, 0, 0, 0, 'f', 'u', 'l', 'l'}},
        {"with a channel name",
         {"S", "C", "g", "o", "placeholder"},
         {1, 0, 0,   0,  'S', 1, 0, 0,   0,   'C', 1,   1,   0,   0,   0,   'g', 1,   0,
          0, 0, 'o', 11, 0,   0, 0, 'p', 'l', 'a', 'c', 'e', 'h', 'o', 'l', 'd', 'e', 'r'}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toBytes(c.args), c.bytes) << c.what;
        const auto back = fromBytes<Args>(c.bytes);
        EXPECT_EQ(back.serverId, c.args.serverId) << c.what;
        EXPECT_EQ(back.channelId, c.args.channelId) << c.what;
        EXPECT_EQ(back.channelName, c.args.channelName) << c.what;
        EXPECT_EQ(back.outputPath, c.args.outputPath) << c.what;
        EXPECT_EQ(back.fileMode, c.args.fileMode) << c.what;
    }
    // Checked by the compiler, so a changed result type stops the build instead of failing a run.
    static_assert(std::is_same_v<ops::ExportChannelArchive::Result, U64>);
}

// Gathers the constants of an operation into one comparable value. The defaulted comparison covers
// the five members, and string_view compares characters, so the names match by content and not by
// address.
struct Descriptor {
    std::string_view name;
    std::int32_t number;
    Family family;
    Kind kind;
    bool hasError;
    bool operator==(const Descriptor&) const = default;
};

// Accepts any type with these five constants and needs no object of it. The braces fill Descriptor
// by position, so the order here must follow its members.
template <typename Op>
constexpr Descriptor describe() {
    return {Op::kName, Op::kNumber, Op::kFamily, Op::kKind, Op::kHasError};
}

// Pins the numbers and flags as literals, so renumbering or moving an operation to another family
// fails here even where the definition remains consistent in itself.
TEST(MediaArchiveGolden, OperationDescriptors) {
    struct Case {
        Descriptor actual;
        Descriptor expected;
    };
    // Kind and error flag are independent: the first two operations are synchronous and have no
    // error type, the four GIF queries after them are asynchronous and have none either, and the
    // remaining ones are asynchronous with an error type.
    const Case cases[] = {
        {describe<ops::EmoteToken>(), {"emoteToken", 67, Family::emotes, Kind::sync, false}},
        {describe<ops::StickerLimits>(), {"stickerLimits", 308, Family::stickers, Kind::sync, false}},
        {describe<ops::DefaultGifMediaHosts>(),
         {"defaultGifMediaHosts", 54, Family::gifs, Kind::async, false}},
        {describe<ops::GifBlockedMediaHosts>(),
         {"gifBlockedMediaHosts", 141, Family::gifs, Kind::async, false}},
        {describe<ops::GifMediaUrlsPermitted>(),
         {"gifMediaUrlsPermitted", 145, Family::gifs, Kind::async, false}},
        {describe<ops::GifRatings>(), {"gifRatings", 146, Family::gifs, Kind::async, false}},
        {describe<ops::GifFetchAndStore>(), {"gifFetchAndStore", 144, Family::gifs, Kind::async, true}},
        {describe<ops::GetEmoteBytes>(), {"getEmoteBytes", 101, Family::emotes, Kind::async, true}},
        {describe<ops::RequestAssets>(), {"requestAssets", 227, Family::emotes, Kind::async, true}},
        {describe<ops::StickerFetchAndStore>(),
         {"stickerFetchAndStore", 307, Family::stickers, Kind::async, true}},
        {describe<ops::StickerTrending>(), {"stickerTrending", 311, Family::stickers, Kind::async, true}},
        {describe<ops::ShowcaseGameDetails>(),
         {"showcaseGameDetails", 300, Family::showcase, Kind::async, true}},
        {describe<ops::TwitchGetUserId>(), {"twitchGetUserId", 319, Family::twitch, Kind::async, true}},
        {describe<ops::TwitchGetUsername>(), {"twitchGetUsername", 320, Family::twitch, Kind::async, true}},
        {describe<ops::ExportDmArchive>(), {"exportDmArchive", 76, Family::archive, Kind::async, true}},
        {describe<ops::VerifyArchive>(), {"verifyArchive", 336, Family::archive, Kind::async, true}},
    };
    // Adding the expected name tells which row failed, even when the name itself is the part that
    // differs.
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.expected.name;

    // The emote token's two texts travel name first, then hash.
    EXPECT_EQ(toBytes(ops::EmoteToken::Args{"n", "h"}), (ByteVec{1, 0, 0, 0, 'n', 1, 0, 0, 0, 'h'}));
    // Without arguments nothing is written at all, not even a count or a flag.
    EXPECT_TRUE(toBytes(ops::StickerLimits::Args{}).empty());

    // An absent result and an empty one are different answers, so the Optional wrappers are part
    // of what is pinned here, as is List<bool>, which carries one flag per element and not a
    // single verdict.
    static_assert(std::is_same_v<ops::EmoteToken::Result, Text>);
    static_assert(std::is_same_v<ops::StickerLimits::Result, List<std::uint32_t>>);
    static_assert(std::is_same_v<ops::GetEmoteBytes::Result, Optional<Bytes>>);
    static_assert(std::is_same_v<ops::GifMediaUrlsPermitted::Result, List<bool>>);
    static_assert(std::is_same_v<ops::ShowcaseGameDetails::Result, Optional<GameCardDetails>>);
    static_assert(std::is_same_v<ops::TwitchGetUsername::Result, Optional<Text>>);
}

}  // namespace media_archive_golden_test
}  // namespace tarvex::wire
