// Hand-written byte vectors of the server, store and vault records and of crdt and storage
// operation arguments. Both sides compile from one definition, so only fixed bytes catch a field
// that sits in the wrong place or has the wrong width.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tarvex/wire/operations.h"
#include "tarvex/wire/records.h"

namespace tarvex::wire {
namespace store_golden_test {

using ByteVec = std::vector<std::uint8_t>;

// A text as it travels: a four-byte little-endian count, then the bytes.
ByteVec text(std::string_view s) {
    const auto n = static_cast<std::uint32_t>(s.size());
    ByteVec out;
    out.reserve(4 + s.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
    for (char c : s) out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

ByteVec join(std::initializer_list<ByteVec> parts) {
    ByteVec out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

template <typename T>
struct IsList : std::false_type {};
template <typename T>
struct IsList<List<T>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsOptional<BoxedOptional<T>> : std::true_type {};

// Equality by contents: lists item by item, records field by field (records compare their lists
// by identity, so a decoded value never equals the one it was encoded from).
template <typename T>
bool sameValue(const T& a, const T& b) {
    if constexpr (IsList<T>::value) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a[i], b[i])) return false;
        return true;
    } else if constexpr (IsOptional<T>::value) {
        return a.has_value() == b.has_value() && (!a || sameValue(*a, *b));
    } else if constexpr (Record<T>) {
        return std::apply([&](const auto&... f) { return (sameValue(a.*(f.member), b.*(f.member)) && ...); },
                          fieldsOf(static_cast<T*>(nullptr)));
    } else {
        return a == b;
    }
}

template <Record R>
void expectSameFields(const R& actual, const R& expected) {
    auto check = [&](const auto& f) {
        EXPECT_TRUE(sameValue(actual.*(f.member), expected.*(f.member))) << "field " << f.name;
    };
    std::apply([&](const auto&... f) { (check(f), ...); }, fieldsOf(static_cast<R*>(nullptr)));
}

// Encodes to exactly the given bytes and decodes from them to the same fields.
template <Record R>
void expectGolden(const R& value, const ByteVec& bytes) {
    EXPECT_EQ(toBytes(value), bytes);
    expectSameFields(fromBytes<R>(bytes), value);
}

// i64 1700000000000, 1700000000500 and 1700000000900, little-endian.
const ByteVec kSentAt{0x00, 0x68, 0xE5, 0xCF, 0x8B, 0x01, 0x00, 0x00};
const ByteVec kEditedAt{0xF4, 0x69, 0xE5, 0xCF, 0x8B, 0x01, 0x00, 0x00};
const ByteVec kHiddenAt{0x84, 0x6B, 0xE5, 0xCF, 0x8B, 0x01, 0x00, 0x00};
const ByteVec kPresent{1};
const ByteVec kAbsent{0};

LinkPreviewRef preview() {
    LinkPreviewRef p;
    p.url = "https://a.b";
    p.title = "T";
    p.description = "D";
    p.domain = "a.b";
    p.siteName = "AB";
    p.imageWidth = 640;
    p.imageHeight = 320;
    p.cardStyle = "large";
    return p;
}

const ByteVec kPreviewBytes = join({
    text("https://a.b"),
    text("T"),
    text("D"),
    text("a.b"),
    text("AB"),
    kAbsent,  // thumbnailBase64
    kPresent,
    {0x80, 0x02, 0x00, 0x00},  // imageWidth 640
    kPresent,
    {0x40, 0x01, 0x00, 0x00},  // imageHeight 320
    kPresent,
    text("large"),  // cardStyle
    kAbsent,
    kAbsent,
    kAbsent,
    kAbsent,  // headline, videoUrl, videoWidth, videoHeight
});

TEST(StoreGolden, StoredMessageWithEveryOptionalAndALinkPreview) {
    StoredMessage m;
    m.id = 42;
    m.peerId = "peer";
    m.text = "hi";
    m.isOwn = true;
    m.timestamp = 1700000000000;
    m.signature = "sig";
    m.publicKey = "pk";
    m.messageId = "m1";
    m.editedAt = 1700000000500;
    m.hiddenAt = 1700000000900;
    m.replyToMid = "m0";
    m.fileId = "f1";
    m.linkPreview = preview();
    expectGolden(m, join({
                        {42, 0, 0, 0, 0, 0, 0, 0},  // id
                        text("peer"),
                        text("hi"),
                        {1},  // isOwn
                        kSentAt,
                        kPresent,
                        text("sig"),
                        kPresent,
                        text("pk"),
                        kPresent,
                        text("m1"),
                        kPresent,
                        kEditedAt,
                        kPresent,
                        kHiddenAt,
                        kPresent,
                        text("m0"),
                        kPresent,
                        text("f1"),
                        kPresent,
                        kPreviewBytes,
                    }));
}

TEST(StoreGolden, StoredMessageWithEveryOptionalAbsent) {
    StoredMessage m;
    m.id = -5;
    m.peerId = "peer";
    m.text = "";
    m.isOwn = false;
    m.timestamp = 1700000000000;
    expectGolden(m,
                 join({
                     {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // id -5
                     text("peer"),
                     text(""),
                     {0},
                     kSentAt,
                     // signature, publicKey, messageId, editedAt, hiddenAt, replyToMid, fileId, linkPreview
                     kAbsent,
                     kAbsent,
                     kAbsent,
                     kAbsent,
                     kAbsent,
                     kAbsent,
                     kAbsent,
                     kAbsent,
                 }));
}

TEST(StoreGolden, ServerRecords) {
    expectGolden(ServerFfi{"s1", "Den", 3, 0x0105},
                 join({text("s1"), text("Den"), {3, 0, 0, 0}, {0x05, 0x01, 0, 0}}));

    MemberFfi member{
        "p1", "Ann",    "admin",
        "",   "ann_tv", List<LabelFfi>{{"l1", "Mods", "#ef4444", true}, {"l2", "Fan", "#22c55e", false}}};
    expectGolden(member, join({
                             text("p1"),
                             text("Ann"),
                             text("admin"),
                             text(""),
                             text("ann_tv"),
                             {2, 0, 0, 0},  // two labels
                             text("l1"),
                             text("Mods"),
                             text("#ef4444"),
                             {1},
                             text("l2"),
                             text("Fan"),
                             text("#22c55e"),
                             {0},
                         }));

    ChannelFfi channel{"c1",
                       "general",
                       "Talk",
                       "text",
                       "everyone",
                       "moderator",
                       true,
                       30,
                       false,
                       List<Text>{},
                       List<Text>{"l1", "l2"},
                       false,
                       true};
    expectGolden(channel, join({
                              text("c1"),
                              text("general"),
                              kPresent,
                              text("Talk"),  // category
                              text("text"),
                              text("everyone"),
                              text("moderator"),
                              {1},            // isPublic
                              {30, 0, 0, 0},  // slowModeSecs
                              {0},            // mediaOnly
                              {0, 0, 0, 0},   // visibilityLabels: none
                              {2, 0, 0, 0},
                              text("l1"),
                              text("l2"),  // postingLabels
                              {0},         // canView
                              {1},         // canPost
                          }));
}

TEST(StoreGolden, VaultFileStatus) {
    VaultFileStatusFfi file{"cid", "a.png", 0x100000005ull, 10, 6, 0x0102, true, "x", 1700000000, 3};
    expectGolden(file, join({
                           text("cid"),
                           text("a.png"),
                           {0x05, 0, 0, 0, 0x01, 0, 0, 0},  // sizeBytes past 32 bits
                           {10, 0},
                           {6, 0},
                           {0x02, 0x01},  // total, needed, available shards (u16 each)
                           {1},           // recoverable
                           text("x"),
                           {0x00, 0xF1, 0x53, 0x65, 0, 0, 0, 0},  // uploadedAt 1700000000 (seconds)
                           {3, 0},                                // held shards
                       }));
}

TEST(StoreGolden, CrdtArgumentsStartWithTheServerId) {
    expectGolden(ops::JoinServer::Args{.serverId = "s1", .nsfwConfirmed = true},
                 join({text("s1"), kAbsent, {1}}));
    expectGolden(ops::JoinServer::Args{"s1", Text("{}"), false},
                 join({text("s1"), kPresent, text("{}"), {0}}));
    expectGolden(ops::CreateChannel::Args{"s1", "gen", std::nullopt, "voice"},
                 join({text("s1"), text("gen"), kAbsent, text("voice")}));
    expectGolden(ops::GrantChannelAccess::Args{"s1", "c1", "p1", 900},
                 join({text("s1"), text("c1"), text("p1"), {0x84, 0x03, 0, 0, 0, 0, 0, 0}}));
}

struct Descriptor {
    std::string_view name;
    std::int32_t number;
    Kind kind;
    bool hasError;
    Family family;
    bool operator==(const Descriptor&) const = default;
};

template <typename Op>
constexpr Descriptor describe() {
    return {Op::kName, Op::kNumber, Op::kKind, Op::kHasError, Op::kFamily};
}

TEST(StoreGolden, OperationDescriptors) {
    using ops::DefaultRolePermissions;
    static_assert(DefaultRolePermissions::kNumber == 56);
    static_assert(DefaultRolePermissions::kKind == Kind::sync);
    static_assert(!DefaultRolePermissions::kHasError);
    static_assert(std::is_same_v<DefaultRolePermissions::Result, std::uint32_t>);

    static_assert(std::is_same_v<ops::GetFileMetadata::Result, Optional<StoredFileInfo>>);
    static_assert(std::is_same_v<ops::GetServerBanner::Result, Optional<ServerBannerData>>);
    static_assert(std::is_same_v<ops::ExportBackup::Result, U64>);
    static_assert(std::is_same_v<ops::LoadChannelMessages::Result, List<StoredChannelMessage>>);

    struct Case {
        Descriptor actual;
        Descriptor expected;
    };
    const Case cases[] = {
        {describe<ops::DefaultRolePermissions>(),
         {"defaultRolePermissions", 56, Kind::sync, false, Family::crdt}},
        {describe<ops::AssignLabel>(), {"assignLabel", 12, Kind::async, true, Family::crdt}},
        {describe<ops::JoinServer>(), {"joinServer", 168, Kind::async, true, Family::crdt}},
        {describe<ops::UpdateServerSetting>(), {"updateServerSetting", 333, Kind::async, true, Family::crdt}},
        {describe<ops::GetStorageStats>(), {"getStorageStats", 138, Kind::async, true, Family::crdt}},
        {describe<ops::VaultUploadFile>(), {"vaultUploadFile", 335, Kind::async, true, Family::crdt}},
        {describe<ops::GetStorageBreakdown>(),
         {"getStorageBreakdown", 137, Kind::async, true, Family::storage}},
        {describe<ops::ClearAllFileBytes>(), {"clearAllFileBytes", 23, Kind::async, true, Family::storage}},
        {describe<ops::CountChannelMessagesFfi>(),
         {"countChannelMessagesFfi", 44, Kind::async, true, Family::storage}},
        {describe<ops::LoadMessages>(), {"loadMessages", 182, Kind::async, true, Family::storage}},
        {describe<ops::StashPendingWipe>(), {"stashPendingWipe", 305, Kind::async, true, Family::storage}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.expected.name;
}

}  // namespace store_golden_test
}  // namespace tarvex::wire
