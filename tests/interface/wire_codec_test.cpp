#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tarvex/wire/content_hash.h"
#include "tarvex/wire/operations.h"
#include "tarvex/wire/records.h"
#include "tarvex/wire/utf8.h"

namespace tarvex::wire {
namespace wire_codec_test {

using ByteVec = std::vector<std::uint8_t>;

struct EncodingCase {
    const char* what;
    ByteVec actual;
    ByteVec expected;
};

TEST(WireCodec, EncodesEveryWireTypeLittleEndian) {
    const EncodingCase cases[] = {
        {"unit", toBytes(Unit{}), {}},
        {"true", toBytes(true), {1}},
        {"false", toBytes(false), {0}},
        {"u8", toBytes(std::uint8_t{0xAB}), {0xAB}},
        {"u16", toBytes(std::uint16_t{0x1234}), {0x34, 0x12}},
        {"i32 -2", toBytes(std::int32_t{-2}), {0xFE, 0xFF, 0xFF, 0xFF}},
        {"u32", toBytes(std::uint32_t{0x01020304}), {4, 3, 2, 1}},
        {"i64 -1", toBytes(std::int64_t{-1}), ByteVec(8, 0xFF)},
        {"u64 max", toBytes(std::numeric_limits<U64>::max()), ByteVec(8, 0xFF)},
        {"f32 1.5", toBytes(1.5f), {0, 0, 0xC0, 0x3F}},
        {"text", toBytes(Text("hé")), {3, 0, 0, 0, 'h', 0xC3, 0xA9}},
        {"absent optional text", toBytes(Optional<Text>()), {0}},
        {"present empty text", toBytes(Optional<Text>(Text())), {1, 0, 0, 0, 0}},
        {"absent boxed optional", toBytes(BoxedOptional<Text>()), {0}},
        {"present boxed optional", toBytes(BoxedOptional<Text>(Text("a"))), {1, 1, 0, 0, 0, 'a'}},
        {"empty list", toBytes(List<Text>()), {0, 0, 0, 0}},
        {"list of u32", toBytes(List<std::uint32_t>{1, 0x100}), {2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}},
        {"list of texts", toBytes(List<Text>{"a", ""}), {2, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 0}},
        {"pair", toBytes(Pair<Text, bool>{"x", true}), {1, 0, 0, 0, 'x', 1}},
        {"bytes", toBytes(Bytes{7, 8}), {2, 0, 0, 0, 7, 8}},
        {"record", toBytes(DownloadProgress{5, 0}), {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(WireCodec, RoundTripsValues) {
    EXPECT_EQ(fromBytes<U64>(ByteVec(8, 0xFF)), std::numeric_limits<U64>::max());
    EXPECT_EQ(fromBytes<std::int64_t>(toBytes(std::numeric_limits<std::int64_t>::min())),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(fromBytes<Text>(toBytes(Text("日本語 and 🎉"))), "日本語 and 🎉");
    EXPECT_EQ(fromBytes<Optional<Text>>(toBytes(Optional<Text>("x"))), Optional<Text>("x"));
    const auto pair = fromBytes<Pair<Text, U64>>(toBytes(Pair<Text, U64>{"n", 42}));
    EXPECT_EQ(pair.first, "n");
    EXPECT_EQ(pair.second, 42u);
    EXPECT_TRUE(fromBytes<bool>({0x02}));  // any non-zero byte is true
    const auto list =
        fromBytes<List<List<std::uint32_t>>>(toBytes(List<List<std::uint32_t>>{{1, 2}, {}, {3}}));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].items(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(list[1].empty());
    EXPECT_EQ(list[2][0], 3u);
}

TEST(WireCodec, IgnoresBytesAfterTheLastField) {
    EXPECT_EQ(fromBytes<Text>({1, 0, 0, 0, 'a', 0xFF, 0xFF}), "a");
}

struct MalformedCase {
    const char* what;
    ByteVec bytes;
};

TEST(WireCodec, RejectsMalformedPayloads) {
    const MalformedCase cases[] = {
        {"empty", {}},
        {"count cut short", {1, 0}},
        {"text shorter than its count", {5, 0, 0, 0, 'a', 'b'}},
        {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"count past 2^31", {0, 0, 0, 0x80}},
        {"lone continuation byte", {1, 0, 0, 0, 0x80}},
        {"overlong slash", {2, 0, 0, 0, 0xC0, 0xAF}},
        {"overlong three-byte", {3, 0, 0, 0, 0xE0, 0x80, 0xAF}},
        {"surrogate", {3, 0, 0, 0, 0xED, 0xA0, 0x80}},
        {"past U+10FFFF", {4, 0, 0, 0, 0xF4, 0x90, 0x80, 0x80}},
        {"truncated sequence", {2, 0, 0, 0, 'a', 0xE2}},
        {"invalid byte", {1, 0, 0, 0, 0xFF}},
    };
    for (const auto& c : cases) EXPECT_THROW(fromBytes<Text>(c.bytes), WireError) << c.what;
    // Lists: a count that promises more items than there are bytes fails cleanly.
    EXPECT_THROW(fromBytes<List<Text>>({0xFF, 0xFF, 0xFF, 0x7F}), WireError);
    EXPECT_THROW(fromBytes<List<std::uint32_t>>({2, 0, 0, 0, 1, 0, 0, 0}), WireError);
    EXPECT_THROW(fromBytes<DownloadProgress>(ByteVec(15, 0)), WireError);
}

// Sequences at the edges of strict UTF-8, valid or not.
struct Utf8Case {
    const char* bytes;
    bool valid;
};
const Utf8Case kUtf8Cases[] = {
    {"\x7F", true},                   // U+007F
    {"\xC2\x80", true},               // U+0080
    {"\xC3\xA9", true},               // é
    {"\xDF\xBF", true},               // U+07FF
    {"\xE0\xA0\x80", true},           // U+0800
    {"\xE2\x82\xAC", true},           // €
    {"\xED\x9F\xBF", true},           // U+D7FF, below the surrogates
    {"\xEE\x80\x80", true},           // U+E000, above them
    {"\xEF\xBF\xBF", true},           // U+FFFF
    {"\xF0\x90\x80\x80", true},       // U+10000
    {"\xF0\x9F\x98\x80", true},       // an emoji
    {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
    {"\x80", false},                  // a lone continuation
    {"\xBF", false},                  //
    {"\xC3\xA9\x80", false},          // a continuation too many
    {"\xC3", false},                  // a lead followed by ASCII or by nothing
    {"\xC3\xC3\xA9", false},          // a lead followed by a lead
    {"\xE2\x82", false},              // a three-byte sequence cut short
    {"\xE2\x28\xA1", false},          //
    {"\xF0\x9F\x98", false},          // a four-byte sequence cut short
    {"\xF0\x9F\x28\x80", false},      //
    {"\xC0\x80", false},              // overlong two-byte forms
    {"\xC1\xBF", false},              //
    {"\xE0\x80\x80", false},          // overlong three-byte forms
    {"\xE0\x9F\xBF", false},          //
    {"\xF0\x80\x80\x80", false},      // overlong four-byte forms
    {"\xF0\x8F\xBF\xBF", false},      //
    {"\xED\xA0\x80", false},          // surrogates
    {"\xED\xBF\xBF", false},          //
    {"\xF4\x90\x80\x80", false},      // past U+10FFFF
    {"\xF5\x80\x80\x80", false},      //
    {"\xF7\xBF\xBF\xBF", false},      //
    {"\xF8\x88\x80\x80\x80", false},  // five bytes
    {"\xFE", false},                  // never in UTF-8
    {"\xFF", false},                  //
};

// The check reads blocks and words at a time, the last ones overlapping or short, and takes
// different ways on different CPUs: every case must be judged alike wherever it lies in a text of
// any length, also after a valid sequence of two or three bytes, by the decoder (alone and in a list's run of
// texts) and by each way this machine can run.
TEST(WireCodec, ChecksUtf8AtEveryPositionOfTextsOfEveryLength) {
    std::vector<utf8::Path> paths;
    for (auto path :
         {utf8::Path::portable, utf8::Path::sse2, utf8::Path::ssse3, utf8::Path::avx2, utf8::Path::avx512})
        if (utf8::available(path)) paths.push_back(path);
    const auto judged = [&](const std::string& text, bool valid, const std::string& where) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        for (auto path : paths)
            EXPECT_EQ(utf8::check(path, bytes, text.size()), valid) << where << " path " << int(path);
        const auto run = toBytes(List<SharedText>{SharedText(text)});  // a list's run of texts
        if (valid) {
            EXPECT_EQ(fromBytes<Text>(toBytes(text)), text) << where;
            EXPECT_EQ(fromBytes<List<SharedText>>(run)[0], text) << where;
        } else {
            EXPECT_THROW(fromBytes<Text>(toBytes(text)), WireError) << where;
            EXPECT_THROW(fromBytes<List<SharedText>>(run), WireError) << where;
        }
    };
    for (const auto& c : kUtf8Cases) {
        const std::string sequence = c.bytes;
        for (std::size_t length = sequence.size(); length <= 134; ++length) {
            for (std::size_t at = 0; at + sequence.size() <= length; ++at) {
                std::string text(length, 'a');
                text.replace(at, sequence.size(), sequence);
                const std::string where = testing::PrintToString(sequence) + " at " + std::to_string(at) +
                                          " of " + std::to_string(length);
                judged(text, c.valid, where);
                if (at >= 2) {
                    std::string after = text;
                    after.replace(at - 2, 2, "\xC3\xA9");  // right after a two-byte sequence
                    judged(after, c.valid, "after é, " + where);
                }
                if (at >= 3) {
                    text.replace(0, 3, "\xE2\x82\xAC");  // after a valid sequence
                    judged(text, c.valid, "after a sequence, " + where);
                }
            }
        }
    }
}

// Decodes a page of two stored messages from a reply's block, as the bridge does.
List<StoredMessage> pageFrom(const TextBlockRef& block) {
    Reader r(*block.get());
    return decode<List<StoredMessage>>(r);
}

TextBlockRef replyBlockOf(const ByteVec& bytes) {
    return TextBlockRef::adopt(TextBlock::adopt(bytes));
}

List<StoredMessage> twoStoredMessages() {
    StoredMessage first{};
    first.peerId = "12D3KooWQx7rNfXkAbCdEfGhJkLmNpQrStUvWxYz";
    first.text = "a line of ordinary chat text, ünïcødé too";
    first.messageId = SharedText("m-1");
    StoredMessage second = first;
    second.text = "";
    second.replyToMid = first.messageId;
    return List<StoredMessage>{first, second};
}

// Only replies whose records hold shared texts keep their bytes as a block.
static_assert(HoldsSharedText<List<StoredMessage>>::value &&
              HoldsSharedText<Optional<StoredChannelMessage>>::value);
static_assert(!HoldsSharedText<List<FriendFfi>>::value && !HoldsSharedText<Text>::value);

TEST(SharedTexts, PointIntoTheReplyAndKeepItAlive) {
    const auto bytes = toBytes(twoStoredMessages());
    auto block = replyBlockOf(bytes);
    const auto* begin = reinterpret_cast<const char*>(block.get()->data());
    const auto* end = begin + block.get()->size();
    auto page = pageFrom(block);
    block = TextBlockRef();  // the page alone holds the reply now
    ASSERT_EQ(page.size(), 2u);
    const auto& m = page[0];
    EXPECT_TRUE(m.text.data() >= begin && m.text.data() + m.text.size() <= end);  // no copy
    EXPECT_EQ(m.text, "a line of ordinary chat text, ünïcødé too");
    EXPECT_EQ(*page[1].replyToMid, "m-1");
    EXPECT_TRUE(page[1].text.empty());

    // What leaves the page as a copy outlives the page.
    SharedText text = m.text;
    std::optional<SharedText> id = m.messageId;
    StoredMessage record = page[1];
    page = List<StoredMessage>();
    EXPECT_EQ(text, "a line of ordinary chat text, ünïcødé too");
    EXPECT_EQ(*id, "m-1");
    EXPECT_EQ(record.peerId, "12D3KooWQx7rNfXkAbCdEfGhJkLmNpQrStUvWxYz");
    const std::string converted = record.peerId;
    EXPECT_EQ(converted, "12D3KooWQx7rNfXkAbCdEfGhJkLmNpQrStUvWxYz");

    // A list copied out of a record keeps the reply alive as well.
    auto again = replyBlockOf(toBytes(List<List<SharedText>>{{"first", "second"}}));
    Reader r(*again.get());
    auto lists = decode<List<List<SharedText>>>(r);
    again = TextBlockRef();
    const List<SharedText> inner = lists[0];
    lists = List<List<SharedText>>();
    EXPECT_EQ(inner[1], "second");
}

TEST(SharedTexts, WithoutABlockCopyTheirBytes) {
    const auto bytes = toBytes(twoStoredMessages());
    const auto page = fromBytes<List<StoredMessage>>(bytes);
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    const auto& text = page[0].text;
    EXPECT_TRUE(text.data() + text.size() <= begin || text.data() >= begin + bytes.size());
    EXPECT_EQ(text, "a line of ordinary chat text, ünïcødé too");
    EXPECT_TRUE(page.sameItems(twoStoredMessages()));
}

TEST(SharedTexts, AReplyWithABadTextFailsWhole) {
    auto bytes = toBytes(twoStoredMessages());
    const std::string text = "ünïcødé";
    const ByteVec needle(text.begin(), text.end());
    const auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    ASSERT_NE(at, bytes.end());
    *at = 0xFF;
    EXPECT_THROW(pageFrom(replyBlockOf(bytes)), WireError);
    EXPECT_THROW(pageFrom(replyBlockOf(ByteVec(bytes.begin(), bytes.end() - 3))), WireError);
}

// Records are made a few hundred at a time: a page of more, not a multiple of that, decodes whole,
// and a count that promises more records than the bytes hold fails the reply.
TEST(SharedTexts, APageOfHundredsOfRecordsDecodesWhole) {
    std::vector<StoredMessage> records;
    for (int i = 0; i < 700; ++i) {
        StoredMessage m = twoStoredMessages()[i % 2];
        m.id = i;
        m.text = "message " + std::to_string(i) + (i % 7 == 0 ? " ünïcødé" : "");
        records.push_back(std::move(m));
    }
    const List<StoredMessage> sent(std::move(records));
    const auto bytes = toBytes(sent);
    const auto page = pageFrom(replyBlockOf(bytes));
    ASSERT_EQ(page.size(), 700u);
    EXPECT_TRUE(page.sameItems(sent));
    EXPECT_EQ(page[699].text, "message 699");

    for (const std::uint32_t count : {701u, 0x7fffffffu}) {
        ByteVec lying = bytes;
        std::memcpy(lying.data(), &count, sizeof count);
        EXPECT_THROW(pageFrom(replyBlockOf(lying)), WireError) << count;
    }
}

// A list of shared texts keeps its texts' bytes in one run after its other bytes, and the reader
// holds each text to its own part of the run, ending where a character ends.
TEST(SharedTexts, AListKeepsItsTextsInOneRun) {
    const ByteVec laidOut = {
        2,   0,   0,    0,                 // items
        8,   0,   0,    0,                 // the counts' bytes
        4,   0,   0,    0,                 // the texts' bytes
        2,   0,   0,    0,    2, 0, 0, 0,  // the counts
        'a', 'b', 0xC3, 0xA7,              // "ab", "ç"
    };
    EXPECT_EQ(toBytes(List<SharedText>{"ab", "ç"}), laidOut);
    const auto back = fromBytes<List<SharedText>>(laidOut);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1], "ç");
    // Nested lists put their texts in the outer list's run; an empty list is its count alone.
    const List<List<SharedText>> nested{{"x"}, {}, {"yz", ""}};
    const auto bytes = toBytes(nested);
    EXPECT_EQ(std::string(bytes.end() - 3, bytes.end()), "xyz");
    const auto lists = fromBytes<List<List<SharedText>>>(bytes);
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_TRUE(lists[0].sameItems(nested[0]) && lists[1].empty() && lists[2].sameItems(nested[2]));
    EXPECT_EQ(toBytes(List<SharedText>{}), ByteVec({0, 0, 0, 0}));

    const MalformedCase cases[] = {
        {"a character split between two texts",
         {2, 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0xC3, 0xA7}},
        {"texts that are not UTF-8", {1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF}},
        {"a text past the run", {1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'a'}},
        {"a negative count", {1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
        {"counts' bytes left unread", {1, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'a'}},
        {"texts' bytes left unread", {1, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 'a', 'b'}},
        {"counts that run into the texts", {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'a'}},
        {"a run past the end", {1, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 'a'}},
        {"lengths cut short", {1, 0, 0, 0, 4, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(fromBytes<List<SharedText>>(c.bytes), WireError) << c.what;
        const auto block = replyBlockOf(c.bytes);
        Reader r(*block.get());
        EXPECT_THROW(decode<List<SharedText>>(r), WireError) << c.what << ", over a block";
    }
}

// A boxed optional is read, written, compared and copied as an optional is, and its value is its
// own: a copy changed leaves the original alone.
TEST(BoxedOptionals, BehaveAsOptionalsHeldOutOfLine) {
    static_assert(sizeof(BoxedOptional<LinkPreviewRef>) == sizeof(void*));
    LinkPreviewRef preview{};
    preview.url = "https://example.org/a";
    preview.imageWidth = 640;

    StoredMessage m = twoStoredMessages()[0];
    EXPECT_FALSE(m.linkPreview.has_value());
    EXPECT_EQ(m.linkPreview, std::nullopt);
    m.linkPreview = std::optional<LinkPreviewRef>(preview);
    ASSERT_TRUE(m.linkPreview);
    EXPECT_EQ(m.linkPreview->url, "https://example.org/a");
    EXPECT_EQ(m.linkPreview, std::optional<LinkPreviewRef>(preview));

    StoredMessage copy = m;
    copy.linkPreview->title = "changed";
    EXPECT_EQ(m.linkPreview->title, "");
    EXPECT_NE(copy, m);
    copy = m;
    EXPECT_EQ(copy, m);
    EXPECT_EQ(std::hash<StoredMessage>{}(copy), std::hash<StoredMessage>{}(m));
    const std::optional<LinkPreviewRef> out = copy.linkPreview;
    EXPECT_EQ(out->imageWidth, 640u);
    copy.linkPreview.reset();
    EXPECT_FALSE(copy.linkPreview);
    EXPECT_EQ(copy.linkPreview.value_or(preview).url, "https://example.org/a");

    // On the wire it is the optional it stands for, present or absent, and decodes in place.
    EXPECT_EQ(toBytes(m.linkPreview), toBytes(std::optional<LinkPreviewRef>(preview)));
    EXPECT_EQ(toBytes(copy.linkPreview), toBytes(std::optional<LinkPreviewRef>()));
    const auto page = pageFrom(replyBlockOf(toBytes(List<StoredMessage>{m, copy})));
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].linkPreview, m.linkPreview);
    EXPECT_FALSE(page[1].linkPreview);
    EXPECT_THROW(fromBytes<BoxedOptional<LinkPreviewRef>>({1, 3, 0, 0, 0, 'a'}), WireError);
}

TEST(WireCodec, GrowsTheBufferByDoubling) {
    struct Growth {
        std::vector<std::int32_t> capacities;
    } growth;
    auto grow = [](void* context, std::uint8_t* data, std::int32_t, std::int32_t capacity) {
        static_cast<Growth*>(context)->capacities.push_back(capacity);
        return static_cast<std::uint8_t*>(std::realloc(data, static_cast<std::size_t>(capacity)));
    };
    Writer w(static_cast<std::uint8_t*>(std::malloc(8)), 8, grow, &growth);
    for (int i = 0; i < 7; ++i) w.put<std::uint8_t>(1);
    EXPECT_TRUE(growth.capacities.empty());
    w.put<std::uint8_t>(1);                 // reaching the capacity grows it
    w.append(ByteVec(100, 0).data(), 100);  // more than double: exactly what is needed
    EXPECT_EQ(growth.capacities, (std::vector<std::int32_t>{16, 108}));
    EXPECT_EQ(w.length(), 108);
    std::free(w.release());
}

TEST(WireRecords, CompareListsByIdentity) {
    const DownloadProgress a{1, 2}, b{1, 2}, c{1, 3};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(std::hash<DownloadProgress>{}(a), std::hash<DownloadProgress>{}(b));

    const ByteVec bytes = toBytes(List<Text>{"x", "y"});
    const auto first = fromBytes<List<Text>>(bytes);
    const auto second = fromBytes<List<Text>>(bytes);
    EXPECT_NE(first, second);  // same contents, separate lists
    EXPECT_TRUE(first.sameItems(second));
    const auto copy = first;
    EXPECT_EQ(copy, first);
    EXPECT_EQ(hashOf(copy), hashOf(first));
}

TEST(WireOperations, DescribeThemselves) {
    using ops::GetCurrentVersion;
    static_assert(GetCurrentVersion::kNumber == 97);
    static_assert(GetCurrentVersion::kKind == Kind::sync);
    static_assert(!GetCurrentVersion::kHasError);
    static_assert(ops::ApplyUpdate::kHasError);
    static_assert(ops::DownloadUpdate::kKind == Kind::stream);
    EXPECT_EQ(ops::InitApp::kName, "initApp");
    // Arguments encode in declaration order.
    EXPECT_EQ(toBytes(ops::ApplyUpdate::Args{"a", "b", "c"}),
              (ByteVec{1, 0, 0, 0, 'a', 1, 0, 0, 0, 'b', 1, 0, 0, 0, 'c'}));
    EXPECT_TRUE(toBytes(ops::InitApp::Args{}).empty());
    static_assert(kContentHash == computeContentHash());
}

}  // namespace wire_codec_test
}  // namespace tarvex::wire
