// What the archive screens of both layouts show, worked out apart from their widgets: the stored
// lists after a search and the hidden set, a server's export, the actions a message offers, an
// imported file's verdict and name, and the state of vault files.

#include <gtest/gtest.h>

#include <set>

#include "qstring_printer.h"
#include "ui/archive/archive_view_rules.h"

namespace tarvex {
namespace archive_view_rules_test {

std::vector<QString> peersOf(const std::vector<ArchiveDmEntry>& entries) {
    std::vector<QString> peers;
    for (const auto& e : entries) peers.push_back(e.peerId);
    return peers;
}

TEST(ArchiveViewRules, TheDirectListKeepsMatchingNamesAndSplitsOffTheHiddenOnes) {
    const std::vector<ArchiveDmEntry> entries{{"a", 9}, {"b", 5}, {"c", 3}, {"d", 1}};
    const std::map<QString, QString> names{
        {"a", "Saved messages"}, {"b", "Ana Lopez"}, {"c", "Ben"}, {"d", "ana"}};
    const auto nameOf = [&](const QString& id) { return names.at(id); };
    const std::set<QString> hidden{"d", "x"};
    const auto isHidden = [&](const QString& id) { return hidden.count(id) > 0; };
    const struct {
        const char* query;
        std::vector<QString> visible;
        std::vector<QString> hidden;
    } kCases[] = {
        {"", {"a", "b", "c"}, {"d"}},
        // Case is ignored; a hidden match counts under its own group.
        {"ANA", {"b"}, {"d"}},
        // The notes-to-self conversation matches by its shown name.
        {"saved mess", {"a"}, {}},
        // Blanks are kept, not trimmed.
        {" ", {"a", "b"}, {}},
        {"zzz", {}, {}},
    };
    for (const auto& c : kCases) {
        const ArchiveDmLists lists = filterArchiveDms(entries, c.query, nameOf, isHidden);
        EXPECT_EQ(peersOf(lists.visible), c.visible) << c.query;
        EXPECT_EQ(peersOf(lists.hidden), c.hidden) << c.query;
    }
}

TEST(ArchiveViewRules, AServerMatchKeepsAllItsChannelsAndItsExportCountsThemAll) {
    const std::vector<ArchiveChannelGroup> groups{
        {"s1", "Harbour", {{"s1", "Harbour", "c1", "general", 4}, {"s1", "Harbour", "c2", "boats", 6}}},
        {"s2", "Fields", {{"s2", "Fields", "c3", "harvest", 2}}}};
    auto matches = filterArchiveChannels(groups, "harb");
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].kept.size(), 2u);
    matches = filterArchiveChannels(groups, "BOAT");
    ASSERT_EQ(matches.size(), 1u);
    ASSERT_EQ(matches[0].kept.size(), 1u);
    EXPECT_EQ(matches[0].kept[0].channelId, "c2");
    EXPECT_TRUE(filterArchiveChannels(groups, "nothing").empty());
    EXPECT_EQ(filterArchiveChannels(groups, "").size(), 2u);
    // The search narrows the list; the server's export still takes every channel.
    const ArchiveExportRequest request = serverExportRequest(matches[0].group);
    EXPECT_TRUE(request.isServer);
    EXPECT_EQ(request.messageCount, 10);
    EXPECT_EQ(request.channels.size(), 2u);
    EXPECT_EQ(request.title, "Harbour");
    const ArchiveExportRequest channel = channelExportRequest(matches[0].kept[0]);
    EXPECT_FALSE(channel.isServer);
    EXPECT_EQ(channel.channelId, std::optional<QString>("c2"));
    EXPECT_EQ(channel.messageCount, 6);
}

TEST(ArchiveViewRules, AMessageOffersWhatItHas) {
    ArchiveMessage plain;
    plain.text = "hello";
    plain.messageId = "m1";
    ArchiveMessage placeholder;
    placeholder.text = "[file: a.png]";
    FileAttachment kept;
    kept.fileName = "a.png";
    kept.isImage = true;
    kept.diskPath = "/tmp/a.png";
    placeholder.fileAttachment = kept;
    ArchiveMessage gone;
    FileAttachment notKept = kept;
    notKept.diskPath.reset();
    gone.fileAttachment = notKept;
    const struct {
        const ArchiveMessage* message;
        bool copy, save, copyImage, proof;
    } kCases[] = {{&plain, true, false, false, true},
                  {&placeholder, false, true, true, false},
                  {&gone, false, false, false, false}};
    for (const auto& c : kCases) {
        const ArchiveMessageOffers offers = archiveMessageOffers(*c.message);
        EXPECT_EQ(offers.copy, c.copy) << c.message->text.toStdString();
        EXPECT_EQ(offers.save, c.save) << c.message->text.toStdString();
        EXPECT_EQ(offers.copyImage, c.copyImage) << c.message->text.toStdString();
        EXPECT_EQ(offers.proof, c.proof) << c.message->text.toStdString();
    }
}

TEST(ArchiveViewRules, AnImportedFileShowsItsVerdictAndName) {
    wire::ArchiveVerifyResult result;
    result.signatureValid = true;
    EXPECT_EQ(importedArchiveVerdict(result), ImportedArchiveVerdict::verified);
    result.signatureValid = false;
    EXPECT_EQ(importedArchiveVerdict(result), ImportedArchiveVerdict::invalid);
    // Failed messages win over the signature, whatever it says.
    result.failedCount = 1;
    EXPECT_EQ(importedArchiveVerdict(result), ImportedArchiveVerdict::failures);
    result.signatureValid = true;
    EXPECT_EQ(importedArchiveVerdict(result), ImportedArchiveVerdict::failures);
    EXPECT_EQ(importedArchiveVerdictColor(ImportedArchiveVerdict::failures, Qt::blue, Qt::red),
              QColor(0xFF, 0xB3, 0x00));

    EXPECT_EQ(archiveFileNameOf("/home/a/b.tarvex-archive"), "b.tarvex-archive");
    EXPECT_EQ(archiveFileNameOf("C:\\files\\c.tarvex-archive"), "c.tarvex-archive");
    EXPECT_EQ(archiveFileNameOf("plain.tarvex-archive"), "plain.tarvex-archive");
}

TEST(ArchiveViewRules, VaultFilesShowTheirShareOfShardsNewestFirst) {
    const auto file = [](const char* name, int total, int available, bool complete, qint64 time) {
        VaultFileStatus f;
        f.fileName = name;
        f.shardCount = total;
        f.availableShards = available;
        f.heldShards = available / 2;  // the rest on other members
        f.reconstructable = complete;
        f.timestamp = time;
        return f;
    };
    const std::vector<VaultFileStatus> files{file("a", 6, 6, true, 10), file("b", 6, 2, false, 30),
                                             file("c", 0, 0, false, 20), file("d", 6, 9, false, 5)};
    EXPECT_EQ(vaultCompleteCount(files), 1);
    // A bundle carries what is on this device, not what other members hold.
    EXPECT_EQ(vaultHeldShards(files), 3 + 1 + 0 + 4);
    EXPECT_EQ(vaultShardState(files[0]), VaultShardState::complete);
    EXPECT_EQ(vaultShardState(files[1]), VaultShardState::partial);
    EXPECT_EQ(vaultShardState(files[2]), VaultShardState::none);
    EXPECT_DOUBLE_EQ(vaultShardFraction(files[1]), 2.0 / 6.0);
    // No shards at all is an empty bar; more than the total fills it, no further.
    EXPECT_DOUBLE_EQ(vaultShardFraction(files[2]), 0.0);
    EXPECT_DOUBLE_EQ(vaultShardFraction(files[3]), 1.0);
    std::vector<QString> order;
    for (const auto& f : vaultFilesNewestFirst(files)) order.push_back(f.fileName);
    EXPECT_EQ(order, (std::vector<QString>{"b", "c", "a", "d"}));
}

}  // namespace archive_view_rules_test
}  // namespace tarvex
