// The archive, vault and storage screens' text and number rules, and the proof file.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "qstring_printer.h"
#include "ui/archive/archive_rules.h"
#include "ui/archive/message_proof.h"

namespace tarvex {
namespace archive_rules_test {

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
    EXPECT_EQ(writtenSizeText(1048576), "1024 KB");
    EXPECT_EQ(writtenSizeText(1048577), "1.0 MB");
}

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
    EXPECT_EQ(searchMatchIndices(texts, "HeLLo"), (std::vector<int>{0, 2}));
    EXPECT_TRUE(searchMatchIndices(texts, "").empty());
}

TEST(ArchiveRules, VaultFilesFallIntoTheirCategories) {
    EXPECT_EQ(categorize("clip.MP4"), VaultFileCategory::videos);
    EXPECT_EQ(categorize("talk.m4v"), VaultFileCategory::videos);
    EXPECT_EQ(categorize("song.flac"), VaultFileCategory::audio);
    EXPECT_EQ(categorize("notes.md"), VaultFileCategory::documents);
    EXPECT_EQ(categorize("setup.exe"), VaultFileCategory::other);
    EXPECT_EQ(categorize("png"), VaultFileCategory::images);
}

TEST(ArchiveRules, TheSchemeFollowsTheMemberCount) {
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
    EXPECT_FALSE(vaultSchemeFor(5).overhead());
    EXPECT_EQ(QString::number(*vaultSchemeFor(6).overhead(), 'f', 1), "1.7");
    EXPECT_EQ(retentionText("365d"), "365 days");
    EXPECT_EQ(retentionText("permanent"), "Permanent");
    EXPECT_EQ(retentionText(""), "Permanent");
}

TEST(ArchiveRules, FingerprintAndShortenedValues) {
    const QByteArray key = QByteArray::fromHex("08011220") + QByteArray(32, '\x11');
    EXPECT_EQ(publicKeyFingerprint(QString::fromLatin1(key.toBase64())),
              QString("0801 1220 1111 1111 1111 1111 1111 1111"));
    EXPECT_FALSE(publicKeyFingerprint(QString("not base64!")));
    EXPECT_FALSE(publicKeyFingerprint(QString::fromLatin1(QByteArray(15, 'a').toBase64())));
    const QString signature(88, u'x');
    EXPECT_EQ(shortenedValue(signature), QString(24, u'x') + "..." + QString(24, u'x'));
    EXPECT_EQ(shortenedValue(QString(48, u'y')), QString(48, u'y'));
}

TEST(MessageProof, TheFileLeavesOutAbsentKeysAndWritesNullForMissingSignatures) {
    MessageProofData data;
    data.peerId = "12D3KooWsender";
    data.messageId = "m1";
    data.contextId = "srv:chan";
    data.contextType = "ch";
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
    EXPECT_TRUE(json["sender"]["public_key_base64"].isNull());
    EXPECT_TRUE(json["signature"]["signature_base64"].isNull());
    EXPECT_EQ(json["verification"]["instructions"].toArray().size(), 6);
    // Keys stay in their order and the file is indented by two.
    EXPECT_LT(text.indexOf("\"version\""), text.indexOf("\"protocol\""));
    EXPECT_TRUE(text.startsWith("{\n  \"version\": 2,"));
    EXPECT_EQ(proofFileName(data), "tarvex-proof-m1.json");
    data.messageId.reset();
    data.timestampMs = 77;
    EXPECT_EQ(proofFileName(data), "tarvex-proof-77.json");
    data.contextType = "dm";
    EXPECT_EQ(QJsonDocument::fromJson(proofJsonString(data, proof).toUtf8())["context"]["type"].toString(),
              "direct_message");
}

}  // namespace archive_rules_test
}  // namespace tarvex
