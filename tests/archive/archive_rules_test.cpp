// The archive, vault and storage screens' text and number rules, and the proof file.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "qstring_printer.h"
#include "ui/archive/archive_rules.h"
#include "ui/archive/message_proof.h"
#include "ui/archive/recovery_pool_dialogs.h"
#include "ui/archive/storage_rules.h"

namespace tarvex {
namespace archive_rules_test {

// The unit is chosen before rounding: 1048575 bytes is 1023.999 KB, so it stays in KB and prints
// as 1024. The decimal is also settled on the unrounded value: 102376 is 99.98 KB and keeps one
// place, 102400 is exactly 100 and has none. TB is the last unit, so 3000 TB moves no further, and
// negative counts read as zero.
TEST(ArchiveRules, ByteCountsPickTheirUnitAndDecimals) {
    const struct {
        qint64 bytes;
        const char* text;
    } kCases[] = {{0, "0 B"},           {-5, "0 B"},
                  {1023, "1023 B"},     {1024, "1.0 KB"},
                  {1536, "1.5 KB"},     {102400, "100 KB"},
                  {102376, "100.0 KB"}, {1048575, "1024 KB"},
                  {1048576, "1.0 MB"},  {3000LL << 40, "3000 TB"}};
    for (const auto& c : kCases) EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;

    const struct {
        quint64 bytes;
        const char* text;
    } kStorage[] = {{1023, "1023 B"}, {1024, "1.0 KB"}, {1048576, "1.0 MB"}, {1610612736, "1.5 GB"}};
    for (const auto& c : kStorage) EXPECT_EQ(formatStorageBytes(c.bytes), c.text) << c.bytes;
    // Exactly 1 MB is still written in KB; the switch comes one byte later.
    EXPECT_EQ(writtenSizeText(1048576), "1024 KB");
    EXPECT_EQ(writtenSizeText(1048577), "1.0 MB");
}

// Names are lowercased, a run of blanks becomes one underscore, hyphens survive and anything
// outside ASCII is dropped, so "Ünïcode" leaves "ncode". A title with nothing usable gives the
// bare suffix.
TEST(ArchiveRules, SuggestedNamesKeepWordCharactersOnly) {
    const struct {
        const char* title;
        const char* name;
    } kCases[] = {{"My Chat: Ünïcode!", "my_chat_ncode.tarvex-archive"},
                  {"!!!", ".tarvex-archive"},
                  {"a  \t b-c", "a_b-c.tarvex-archive"}};
    for (const auto& c : kCases)
        EXPECT_EQ(suggestedFileName(QString::fromUtf8(c.title), ".tarvex-archive"), c.name) << c.title;
    EXPECT_EQ(suggestedFileName("My Server!", ".tarvex-shards"), "my_server.tarvex-shards");
}

TEST(ArchiveRules, SearchMatchesSubstringsWhateverTheCase) {
    const QStringList texts{"hello world", "hell o", "Othello!"};
    // Results are positions in the list, not offsets in a text: "Othello!" at 2 contains the
    // query, while the blank in "hell o" breaks it.
    EXPECT_EQ(searchMatchIndices(texts, "HeLLo"), (std::vector<int>{0, 2}));
    // An empty query means no search, so it must match nothing, although every string contains the
    // empty one.
    EXPECT_TRUE(searchMatchIndices(texts, "").empty());
}

TEST(ArchiveRules, VaultFilesFallIntoTheirCategories) {
    EXPECT_EQ(categorize("clip.MP4"), VaultFileCategory::videos);
    EXPECT_EQ(categorize("talk.m4v"), VaultFileCategory::videos);
    EXPECT_EQ(categorize("song.flac"), VaultFileCategory::audio);
    EXPECT_EQ(categorize("notes.md"), VaultFileCategory::documents);
    EXPECT_EQ(categorize("setup.exe"), VaultFileCategory::other);
    // A name without a dot is taken whole as its extension.
    EXPECT_EQ(categorize("png"), VaultFileCategory::images);
}

TEST(ArchiveRules, TheSchemeFollowsTheMemberCount) {
    // The rows sit on both sides of the limits: 5 and 6, 8 and 9, 500 and 501. Moving a limit by
    // one member fails a row here.
    const struct {
        int members;
        const char* label;
    } kCases[] = {{5, "Full Replication"},
                  {6, "Erasure Coding (k=3/m=2)"},
                  {8, "Erasure Coding (k=3/m=2)"},
                  {9, "Erasure Coding (k=5/m=3)"},
                  {500, "Erasure Coding (k=16/m=8)"},
                  {501, "Erasure Coding (k=20/m=10)"}};
    for (const auto& c : kCases) EXPECT_EQ(vaultSchemeFor(c.members).label, c.label) << c.members;
    // Full replication has no fixed overhead, so the optional is empty and must be tested before
    // it is read. For k=3/m=2 it is (3+2)/3 = 1.67, shown as 1.7.
    EXPECT_FALSE(vaultSchemeFor(5).overhead());
    EXPECT_EQ(QString::number(*vaultSchemeFor(6).overhead(), 'f', 1), "1.7");
    EXPECT_EQ(retentionText("365d"), "365 days");
    EXPECT_EQ(retentionText("permanent"), "Permanent");
    // A missing retention value reads as permanent, not as an error.
    EXPECT_EQ(retentionText(""), "Permanent");
}

// Effective bytes are the pledge times k/(k+m), and the fraction is stored over effective. For 9
// members, 8 GB * 5/8 = 5 GB, and 1 GB stored fills 0.2. Full replication and an empty pledge both
// give an effective size of 0, where the fraction must be 0 and not a division by zero.
TEST(StorageRules, CapacityFollowsTheSchemesOverheadAndWholeCopiesFillNothing) {
    const quint64 gb = 1073741824ULL;
    const struct {
        int members;
        quint64 pledged, stored, effective;
        double fraction;
    } kCases[] = {{5, 10 * gb, 2 * gb, 0, 0},
                  {6, 5 * gb, 3 * gb, 3 * gb, 1.0},
                  {9, 8 * gb, 1 * gb, 5 * gb, 0.2},
                  {6, 0, 1 * gb, 0, 0}};
    for (const auto& c : kCases) {
        const VaultCapacity capacity = vaultCapacityFor(c.members, c.pledged, c.stored);
        // One byte of slack allows for rounding when the pledge is scaled by a fractional
        // overhead.
        EXPECT_NEAR(double(capacity.effectiveBytes), double(c.effective), 1.0) << c.members;
        EXPECT_NEAR(capacity.fraction, c.fraction, 1e-9) << c.members;
    }
}

TEST(StorageRules, TheHealthLineCountsTransfersAndShards) {
    // Builds a status with one upload per phase given. Each transfer needs its own key, as a
    // repeated key would overwrite the earlier entry and lower the count.
    auto status = [](std::vector<QString> uploadPhases, int downloads, int shards) {
        VaultServerStatus s;
        int i = 0;
        for (const QString& phase : uploadPhases) s.activeUploads[QString::number(i++)].phase = phase;
        for (int d = 0; d < downloads; ++d) s.activeDownloads[QString::number(d)] = {};
        s.shardsStoredLocally = shards;
        return s;
    };
    // The order of precedence shows in the rows: full replication ignores transfers, even a failed
    // one; after that a failed upload outranks a running one. A "complete" upload is not counted,
    // so two uploads give one transfer, while downloads add to the same total. The singular is
    // used for exactly one.
    const struct {
        int members;
        VaultServerStatus status;
        VaultHealth::Tone tone;
        const char* line;
        const char* caption;
    } kCases[] = {
        {5, status({"failed"}, 1, 3), VaultHealth::Tone::healthy, "Full replication",
         "Every member stores all files. Erasure coding activates at 6+ members."},
        {6, status({}, 0, 0), VaultHealth::Tone::healthy, "All shards healthy", "0 shards stored locally"},
        {6, status({"distributing", "complete"}, 0, 1), VaultHealth::Tone::busy, "1 transfer in progress",
         "1 shard stored locally"},
        {6, status({"distributing"}, 1, 2), VaultHealth::Tone::busy, "2 transfers in progress",
         "2 shards stored locally"},
        {6, status({"failed", "distributing"}, 0, 0), VaultHealth::Tone::failed, "Distribution failed",
         "0 shards stored locally"},
    };
    for (const auto& c : kCases) {
        const VaultHealth health = vaultHealthFor(c.members, c.status);
        EXPECT_EQ(health.tone, c.tone) << c.line;
        EXPECT_EQ(health.line, c.line);
        EXPECT_EQ(health.caption, c.caption);
    }
}

TEST(StorageRules, PledgesStartAt512MegabytesAndRetentionIsForOwnersAndAdmins) {
    // The smallest pledge is accepted itself, and blanks around the number are ignored. Fractions,
    // signs and words give an empty result instead of a rounded or zero pledge.
    EXPECT_EQ(pledgeMegabytes("512"), 512u);
    EXPECT_EQ(pledgeMegabytes(" 2048 "), 2048u);
    for (const char* refused : {"511", "", "abc", "-600", "1.5"})
        EXPECT_FALSE(pledgeMegabytes(refused)) << refused;
    EXPECT_EQ(initialPledgeText(std::nullopt), "512");
    wire::StorageStatsFfi stats{};
    // The 7 spare bytes show that the current pledge is rounded down to whole megabytes before it
    // fills the field.
    stats.myPledgeBytes = 1536ULL * 1048576ULL + 7;
    EXPECT_EQ(initialPledgeText(stats), "1536");
    for (const char* role : {"owner", "admin"}) EXPECT_TRUE(mayEditRetention(role)) << role;
    for (const char* role : {"moderator", "member", ""}) EXPECT_FALSE(mayEditRetention(role)) << role;
    // The comparison covers the order of the choices as well as their values.
    QStringList values;
    for (const RetentionChoice& choice : retentionChoices()) values << choice.value;
    EXPECT_EQ(values, QStringList({"permanent", "30d", "90d", "180d", "365d"}));
}

TEST(ArchiveRules, FingerprintAndShortenedValues) {
    // The key is 4 + 32 = 36 bytes, but the fingerprint covers the first 16: the 4 leading bytes
    // and 12 of the repeated ones, in groups of two bytes.
    const QByteArray key = QByteArray::fromHex("08011220") + QByteArray(32, '\x11');
    EXPECT_EQ(publicKeyFingerprint(QString::fromLatin1(key.toBase64())),
              QString("0801 1220 1111 1111 1111 1111 1111 1111"));
    EXPECT_FALSE(publicKeyFingerprint(QString("not base64!")));
    // This is valid base64, refused for its length: 15 bytes is one short of the 16 a fingerprint
    // needs.
    EXPECT_FALSE(publicKeyFingerprint(QString::fromLatin1(QByteArray(15, 'a').toBase64())));
    const QString signature(88, u'x');
    // A value is cut only when longer than both ends together: 88 characters become 24 + 24 around
    // the dots, while 48 stay whole.
    EXPECT_EQ(shortenedValue(signature), QString(24, u'x') + "..." + QString(24, u'x'));
    EXPECT_EQ(shortenedValue(QString(48, u'y')), QString(48, u'y'));
    // A peer id of 16 characters whole, one of 17 as its first and last 8.
    EXPECT_EQ(shortenedId(QString(16, u'a'), 8), QString(16, u'a'));
    // Only the X is left out, so the result is longer than the id; the rule looks at the id's
    // length, not at what is saved.
    EXPECT_EQ(shortenedId("abcdefghXijklmnop", 8), "abcdefgh...ijklmnop");
}

TEST(MessageProof, TheFileLeavesOutAbsentKeysAndWritesNullForMissingSignatures) {
    MessageProofData data;
    data.peerId = "12D3KooWsender";
    data.messageId = "m1";
    data.contextId = "srv:chan";
    data.contextType = "ch";
    // The proof carries the signed content and the data carries where the message stood. No key,
    // signature or edit time is set here, which is what the checks on absent values rely on.
    wire::MessageProofV2 proof{};
    proof.text = "hi";
    proof.timestampMs = 5;
    proof.canonicalPayload = "tarvex-msg2:ch:srv:chan:...";
    proof.replyTo = "m0";
    const QString text = proofJsonString(data, proof);
    const QJsonObject json = QJsonDocument::fromJson(text.toUtf8()).object();
    EXPECT_EQ(json["version"].toInt(), 2);
    EXPECT_EQ(json["context"]["type"].toString(), "channel");
    EXPECT_EQ(json["message"]["reply_to"].toString(), "m0");
    EXPECT_FALSE(json["message"].toObject().contains("edited_at"));
    // A key that was left out would read as undefined, for which isNull() is false, so these two
    // lines prove that null was really written.
    EXPECT_TRUE(json["sender"]["public_key_base64"].isNull());
    EXPECT_TRUE(json["signature"]["signature_base64"].isNull());
    EXPECT_EQ(json["verification"]["instructions"].toArray().size(), 6);
    // Keys stay in their order and the file is indented by two.
    EXPECT_LT(text.indexOf("\"version\""), text.indexOf("\"protocol\""));
    // Order is checked on the raw text because a parsed QJsonObject sorts its keys and would hide
    // a change.
    EXPECT_TRUE(text.startsWith("{\n  \"version\": 2,"));
    EXPECT_EQ(proofFileName(data), "tarvex-proof-m1.json");
    // Without a message id the name falls back to the data's own timestamp, 77, and not to the
    // proof's, which is 5.
    data.messageId.reset();
    data.timestampMs = 77;
    EXPECT_EQ(proofFileName(data), "tarvex-proof-77.json");
    // Only the data changes, while the payload still says "ch", so the written type comes from the
    // data.
    data.contextType = "dm";
    EXPECT_EQ(QJsonDocument::fromJson(proofJsonString(data, proof).toUtf8())["context"]["type"].toString(),
              "direct_message");
}

}  // namespace archive_rules_test
}  // namespace tarvex
