// A server's vault between installations on loopback, each core in its own process: whole copies
// on every member of a small server, Reed-Solomon shards on a larger one that survive the loss of
// as many members as their parity and no more, a tampered copy refused, a recovery pool that
// gives an uploader who lost its vault the file back, and shards that reach their holders across
// a restart of either side.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "node_harness.h"
#include "sodium_text.h"
#include "vault/erasure_code.h"
#include "vault/vault_network.h"

namespace tarvex::testing {
namespace vault_between_installations_test {

namespace fs = std::filesystem;
namespace ev = wire;
namespace ops = wire::ops;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Every file under the installation's vault folder with that name ending.
std::vector<fs::path> vaultFiles(const Installation& at, const std::string& ending) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(at.dataDir() / "archive" / "vault", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().string().ends_with(ending)) out.push_back(it->path());
    return out;
}

class VaultBetweenInstallationsTest : public ::testing::Test {
  protected:
    void SetUp() override { setenv("TARVEX_VAULT_FETCH_TIMEOUT_MS", "4000", 1); }
    void TearDown() override { unsetenv("TARVEX_VAULT_INCOMING_TIMEOUT_MS"); }

    // The first installation creates the server; the others join it one after the other.
    // The last `away` members join without showing online.
    void startServer(std::size_t members, std::size_t away = 0) {
        nodes.push_back(std::make_unique<Installation>(fs::path(_root.path().toStdString()) / "m0"));
        ids.push_back(nodes[0]->startOnLoopback());
        serverId = nodes[0]->call<ops::CreateServer>({"Vaulted"});
        for (const auto& c : nodes[0]->call<ops::GetServerChannels>({serverId})) channelId = c.channelId;
        for (std::size_t i = 1; i < members; ++i) addMember(i >= members - away);
        contents = std::string(300 * 1024 + 11, 'q');
        for (std::size_t i = 0; i < contents.size(); i += 331) contents[i] = static_cast<char>(i * 7);
        writeAll(nodes[0]->dataDir() / "talk.mp4", contents);
    }

    Installation& addMember(bool away = false) {
        const auto i = nodes.size();
        nodes.push_back(
            std::make_unique<Installation>(fs::path(_root.path().toStdString()) / ("m" + std::to_string(i))));
        if (away) nodes[i]->call<ops::SetInvisible>({true});
        ids.push_back(nodes[i]->startOnLoopback({nodes[0]->port()}));
        nodes[i]->call<ops::JoinServer>({serverId, std::nullopt, false});
        nodes[i]->waitFor<ev::NetworkEvent_ServerJoined>(
            [&](const auto& e) { return e.serverId == serverId; }, 40000);
        // The uploader must know every member, and see those online, before it places a file.
        nodes[0]->waitFor<ev::NetworkEvent_MemberJoined>([&](const auto& e) { return e.peerId == ids[i]; });
        if (!away)
            nodes[0]->waitFor<ev::NetworkEvent_PeerDiscovered>(
                [&](const auto& e) { return e.peer.peerId == ids[i]; });
        return *nodes[i];
    }

    std::string upload(std::string channel = {}) {
        if (channel.empty()) channel = channelId;
        const auto contentId = nodes[0]->call<ops::VaultUploadFile>(
            {serverId, channel, (nodes[0]->dataDir() / "talk.mp4").string(), ""});
        nodes[0]->waitFor<ev::NetworkEvent_VaultUploadComplete>(
            [&](const auto& e) { return e.contentId == contentId; });
        return contentId;
    }

    // The file at the path a download returned, or at the one its completion event names.
    std::string downloaded(Installation& at, const std::string& contentId) {
        auto path = at.call<ops::VaultDownloadFile>({serverId, contentId});
        if (path.empty())
            path = at.waitFor<ev::NetworkEvent_VaultDownloadComplete>(
                         [&](const auto& e) { return e.contentId == contentId; }, 60000)
                       ->diskPath;
        return readAll(path);
    }

    // A shard the uploader (the first installation) puts on the second, as an upload sends it:
    // slot 1 of a file kept as two whole copies.
    struct Put {
        std::string contentId;
        std::string shard;
        nlohmann::json manifest;
        std::size_t chunks = 0;
    };
    static constexpr auto kChunk = corelib::VaultNetwork::kChunkBytes;

    Put makePut(const std::string& name, std::uint64_t sealedSize) {
        Put put;
        put.contentId = sha256Hex(name);
        put.shard.resize(corelib::erasure::shardBytes(sealedSize, 1));
        randombytes_buf(put.shard.data(), put.shard.size());
        put.chunks = (put.shard.size() + kChunk - 1) / kChunk;
        put.manifest = {{"content", put.contentId},
                        {"name", "talk.mp4"},
                        {"size", sealedSize - 40},
                        {"sealedSize", sealedSize},
                        {"uploadedAt", 1},
                        {"channel", "general"},
                        {"uploader", ids[0]},
                        {"needed", 1u},
                        {"total", 2u},
                        {"shardBytes", put.shard.size()},
                        {"hashes", {sha256Hex(put.shard), sha256Hex(put.shard)}},
                        {"holders", {ids[0], ids[1]}}};
        return put;
    }

    void sendChunk(const Put& put, std::size_t c) {
        nlohmann::json body{{"server", serverId},   {"content", put.contentId},
                            {"index", 1},           {"chunk", c},
                            {"chunks", put.chunks}, {"data", base64Of(put.shard.substr(c * kChunk, kChunk))}};
        if (c == 0) {
            body["manifest"] = put.manifest;
            body["key"] = std::string(64, 'e');
        }
        nodes[0]->sendPayload(ids[1], "vault-shard-put", bytesOf(body.dump()));
    }

    void sendWhole(const Put& put) {
        for (std::size_t c = 0; c < put.chunks; ++c) sendChunk(put, c);
    }

    // The holder's answer about the put, waited for among the uploader's reported payloads.
    nlohmann::json answerTo(const Put& put, int timeoutMs = 20000) {
        for (std::size_t n = 1;; ++n) {
            const auto payloads = nodes[0]->waitForPayloads(n, timeoutMs);
            const auto body = nlohmann::json::parse(payloads[n - 1].body);
            if (body["content"] == put.contentId) return body;
        }
    }

    void setPledge(Installation& at, std::uint64_t bytes) {
        ops::SetStoragePledge::Args pledge;
        pledge.serverId = serverId;
        pledge.pledgeBytes = bytes;
        at.call<ops::SetStoragePledge>(pledge);
    }

    std::uint64_t heldShardBytes(const Installation& at) {
        std::uint64_t bytes = 0;
        for (const auto& shard : vaultFiles(at, ".shard")) bytes += fs::file_size(shard);
        return bytes;
    }

    wire::VaultFileStatusFfi status(Installation& at, const std::string& contentId) {
        for (const auto& s : at.call<ops::GetVaultFileStatuses>({serverId}))
            if (s.contentId == contentId) return s;
        ADD_FAILURE() << "no status for " << contentId;
        return {};
    }

    QTemporaryDir _root;
    std::vector<std::unique_ptr<Installation>> nodes;
    std::vector<std::string> ids;
    std::string serverId;
    std::string channelId;
    std::string contents;
};

TEST_F(VaultBetweenInstallationsTest, ASmallServerKeepsWholeCopiesAndRefusesATamperedOne) {
    startServer(3);
    ops::SetStoragePledge::Args pledge;
    pledge.serverId = serverId;
    pledge.pledgeBytes = 600ull << 20;
    nodes[1]->call<ops::SetStoragePledge>(pledge);
    const auto contentId = upload();
    for (std::size_t i = 1; i < 3; ++i) {
        nodes[i]->waitFor<ev::NetworkEvent_ShardStored>(
            [&](const auto& e) { return e.contentId == contentId; });
        EXPECT_EQ(vaultFiles(*nodes[i], ".shard").size(), 1u);
    }
    const auto atUploader = status(*nodes[0], contentId);
    EXPECT_EQ(atUploader.totalShards, 3u);
    EXPECT_EQ(atUploader.neededShards, 1u);
    EXPECT_EQ(atUploader.availableShards, 3u);
    EXPECT_TRUE(atUploader.recoverable);
    // The member's pledge counts in the server's totals on the uploader.
    const auto stats = nodes[0]->call<ops::GetStorageStats>({serverId});
    EXPECT_GE(static_cast<std::uint64_t>(stats.totalPledgedBytes), 600ull << 20);
    EXPECT_GT(static_cast<std::uint64_t>(stats.totalUsedBytes),
              static_cast<std::uint64_t>(stats.myUsedBytes));

    // A member opens its own copy at once.
    EXPECT_FALSE(nodes[1]->call<ops::VaultDownloadFile>({serverId, contentId}).empty());
    EXPECT_EQ(downloaded(*nodes[1], contentId), contents);

    // One copy altered, the uploader's own gone: the altered copy is refused, the other rebuilds it.
    const auto copy = vaultFiles(*nodes[2], ".shard").at(0);
    auto bytes = readAll(copy);
    bytes[bytes.size() / 3] ^= 0x20;
    writeAll(copy, bytes);
    fs::remove(vaultFiles(*nodes[0], contentId + ".sealed").at(0));
    EXPECT_EQ(downloaded(*nodes[0], contentId), contents);
    const auto refused = nodes[0]->waitFor<ev::NetworkEvent_ShardRequestFailed>(
        [&](const auto& e) { return e.contentId == contentId; });
    EXPECT_EQ(refused->error, "the shard does not match its hash");
    EXPECT_EQ(vaultFiles(*nodes[0], contentId + ".sealed").size(), 1u);  // its copy is back
}

TEST_F(VaultBetweenInstallationsTest, ANewMemberGetsItsCopyWhenTheServerRebalances) {
    startServer(3);
    const auto contentId = upload();
    auto& newcomer = addMember();
    const auto started = nodes[0]->waitFor<ev::NetworkEvent_RebalanceStarted>();
    EXPECT_EQ(started->shardsToMove, 1u);  // the members that hold a copy keep it
    nodes[0]->waitFor<ev::NetworkEvent_RebalanceCompleted>();
    newcomer.waitFor<ev::NetworkEvent_ShardStored>([&](const auto& e) { return e.contentId == contentId; });
    const auto s = status(*nodes[0], contentId);
    EXPECT_EQ(s.totalShards, 4u);
    EXPECT_EQ(s.availableShards, 4u);
    EXPECT_EQ(downloaded(newcomer, contentId), contents);
}

TEST_F(VaultBetweenInstallationsTest, ALargerServerSurvivesLosingAsManyMembersAsItsParity) {
    startServer(6);
    const auto contentId = upload();
    for (std::size_t i = 1; i < 6; ++i)
        nodes[i]->waitFor<ev::NetworkEvent_ShardStored>(
            [&](const auto& e) { return e.contentId == contentId; });
    const auto s = status(*nodes[0], contentId);
    EXPECT_EQ(s.totalShards, 6u);
    EXPECT_EQ(s.neededShards, 4u);
    EXPECT_EQ(s.availableShards, 6u);
    // A shard is a quarter of the sealed file, not a copy of it.
    EXPECT_LT(fs::file_size(vaultFiles(*nodes[1], ".shard").at(0)), contents.size() / 2);

    // Two members gone: the four left rebuild the file.
    nodes[2].reset();
    nodes[3].reset();
    EXPECT_EQ(downloaded(*nodes[1], contentId), contents);

    // A third gone: three shards are not enough.
    nodes[1]->call<ops::ClearVaultCache>();
    nodes[4].reset();
    EXPECT_EQ(nodes[1]->call<ops::VaultDownloadFile>({serverId, contentId}), "");
    const auto failed = nodes[1]->waitFor<ev::NetworkEvent_VaultDownloadFailed>(
        [&](const auto& e) { return e.contentId == contentId; });
    EXPECT_EQ(failed->error, "not enough peers online to rebuild the file");
}

TEST_F(VaultBetweenInstallationsTest, AChannelFileOpensOnlyForTheMembersWhoMayReadTheChannel) {
    startServer(3);
    // A channel only admins see, opened to member 2 alone.
    const auto staff = nodes[0]->call<ops::CreateChannel>({serverId, "staff", std::nullopt, "text"});
    nodes[0]->call<ops::SetChannelVisibility>({serverId, staff, "admin"});
    nodes[0]->call<ops::GrantChannelAccess>({serverId, staff, ids[2], 0});
    const auto contentId = upload(staff);
    for (std::size_t i = 1; i < 3; ++i)
        nodes[i]->waitFor<ev::NetworkEvent_ShardStored>(
            [&](const auto& e) { return e.contentId == contentId; });
    EXPECT_EQ(downloaded(*nodes[2], contentId), contents);
    // Member 1 keeps its copy for the others, but nothing it holds opens it.
    ASSERT_EQ(vaultFiles(*nodes[1], ".shard").size(), 1u);
    EXPECT_EQ(readAll(vaultFiles(*nodes[1], ".shard")[0]).find(contents.substr(0, 4096)), std::string::npos);
    const auto held = nlohmann::json::parse(readAll(vaultFiles(*nodes[1], "held.json").at(0)));
    EXPECT_EQ(held["files"][contentId].value("key", std::string("missing")), "");
    try {
        nodes[1]->call<ops::VaultDownloadFile>({serverId, contentId});
        ADD_FAILURE() << "a member who may not read the channel opened its file";
    } catch (const DriverCallError& e) {
        EXPECT_STREQ(e.what(), "the vault file belongs to a channel this member may not read");
    }
    // The same contents in the server's other channel are another vault file, open to all.
    const auto general = upload();
    EXPECT_NE(general, contentId);
    nodes[1]->waitFor<ev::NetworkEvent_ShardStored>([&](const auto& e) { return e.contentId == general; });
    EXPECT_EQ(downloaded(*nodes[1], general), contents);
}

TEST_F(VaultBetweenInstallationsTest, WithTooFewMembersOnlineTheFileGoesAsWholeCopies) {
    // The away member's download must end with its copy, however slowly the holders answer on a
    // busy machine: it waits for the completion, with the product's own fetch deadline, not the
    // short one the cases that watch a download fail use.
    unsetenv("TARVEX_VAULT_FETCH_TIMEOUT_MS");
    startServer(6, 2);
    const auto contentId = upload();
    const auto fallback = nodes[0]->waitFor<ev::NetworkEvent_VaultUploadReplicationFallback>(
        [&](const auto& e) { return e.contentId == contentId; });
    EXPECT_EQ(fallback->online, 4u);
    EXPECT_EQ(fallback->needed, 6u);
    for (std::size_t i = 1; i < 4; ++i)
        nodes[i]->waitFor<ev::NetworkEvent_ShardStored>(
            [&](const auto& e) { return e.contentId == contentId; });
    const auto s = status(*nodes[0], contentId);
    EXPECT_EQ(s.totalShards, 4u);
    EXPECT_EQ(s.neededShards, 1u);
    // A member online holds a whole copy, and one of those away can still open the file.
    EXPECT_GE(fs::file_size(vaultFiles(*nodes[1], ".shard").at(0)), contents.size());
    EXPECT_EQ(downloaded(*nodes[5], contentId), contents);
}

TEST_F(VaultBetweenInstallationsTest, ARecoveryPoolGivesTheUploaderItsLostFileBack) {
    startServer(3);
    const auto contentId = upload();
    nodes[1]->waitFor<ev::NetworkEvent_ShardStored>([&](const auto& e) { return e.contentId == contentId; });
    // The uploader loses its whole vault (its server key stays, as a restored backup or shard
    // bundle would give it back).
    fs::remove_all(vaultFiles(*nodes[0], contentId + ".sealed").at(0).parent_path());
    EXPECT_THROW(nodes[0]->call<ops::VaultDownloadFile>({serverId, contentId}), DriverCallError);

    const auto link = nodes[0]->call<ops::InitiateRecoveryPool>({serverId});
    nodes[1]->call<ops::JoinRecoveryPool>({link});
    nodes[0]->waitFor<ev::NetworkEvent_RecoveryPoolShardTransferred>(
        [&](const auto& e) { return e.contentId == contentId; });
    const auto recovered = nodes[0]->waitFor<ev::NetworkEvent_RecoveryPoolFileRecovered>(
        [&](const auto& e) { return e.contentId == contentId; });
    EXPECT_EQ(readAll(recovered->diskPath), contents);
    // Its sealed copy is back in its vault and opens to contents that match the content id.
    nodes[0]->call<ops::ClearVaultCache>();
    const auto path = nodes[0]->call<ops::VaultDownloadFile>({serverId, contentId});
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(readAll(path), contents);
}

TEST_F(VaultBetweenInstallationsTest, AHolderThatRestartsWhileAShardArrivesTakesItUpWhereItStopped) {
    startServer(2);
    const auto put = makePut("restarted", 10 * kChunk + 123);
    const auto& contentId = put.contentId;
    nodes[0]->reportKind("vault-shard-ack");
    for (std::size_t c = 0; c < 5; ++c) sendChunk(put, c);
    ASSERT_TRUE(eventually([&] {
        const auto parts = vaultFiles(*nodes[1], ".part");
        return parts.size() == 1 && fs::file_size(parts[0]) == 5 * kChunk;
    }));

    // The rest arrives while the holder is away, after the last chunk it had once more.
    nodes[1]->restart();
    for (std::size_t c = 4; c < put.chunks; ++c) sendChunk(put, c);
    nodes[1]->startOnLoopback({nodes[0]->port()});
    nodes[1]->waitFor<ev::NetworkEvent_ShardStored>([&](const auto& e) { return e.contentId == contentId; });
    const auto ack = nlohmann::json::parse(nodes[0]->waitForPayloads(1).at(0).body);
    EXPECT_EQ(ack["ok"], true) << ack.dump();
    const auto kept = vaultFiles(*nodes[1], ".shard");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readAll(kept[0]), put.shard);
    EXPECT_TRUE(vaultFiles(*nodes[1], ".part").empty());
    EXPECT_TRUE(vaultFiles(*nodes[1], ".part.json").empty());
}

// The bytes of shards still arriving count against the holder's pledge from their first chunk:
// many started at once before any is complete fill it once, and no further.
TEST_F(VaultBetweenInstallationsTest, ShardsStartedAtOnceNeverHoldMoreThanThePledge) {
    startServer(2);
    constexpr std::uint64_t kPledge = 1 << 20;
    setPledge(*nodes[1], kPledge);
    std::vector<Put> puts;
    for (int i = 0; i < 80; ++i) puts.push_back(makePut("burst " + std::to_string(i), 60 * 1024));
    const auto shardBytes = puts[0].shard.size();  // 64 KiB in 3 chunks
    nodes[0]->reportKind("vault-shard-ack");
    for (std::size_t c = 0; c < puts[0].chunks; ++c)
        for (const auto& put : puts) sendChunk(put, c);

    std::size_t kept = 0;
    for (const auto& put : puts) {
        const auto answer = answerTo(put);
        if (answer["ok"] == true)
            ++kept;
        else
            EXPECT_EQ(answer["error"], "the pledge of this member is full") << answer.dump();
    }
    EXPECT_EQ(kept, kPledge / shardBytes);
    EXPECT_EQ(vaultFiles(*nodes[1], ".shard").size(), kept);
    EXPECT_LE(heldShardBytes(*nodes[1]), kPledge);
    EXPECT_TRUE(vaultFiles(*nodes[1], ".part").empty());
}

// A shard that fits the pledge beside what is held and what is arriving is kept; one that does
// not is refused; and a shard that failed or stopped arriving gives its share back.
TEST_F(VaultBetweenInstallationsTest, AShardWithinThePledgeIsKeptBesideTheShardsStillArriving) {
    setenv("TARVEX_VAULT_INCOMING_TIMEOUT_MS", "5000", 1);
    startServer(2);
    constexpr std::uint64_t kPledge = 1 << 20;
    setPledge(*nodes[1], kPledge);
    // Shards of 384 KiB: two fit the pledge, three do not.
    constexpr std::uint64_t kSealed = 384 * 1024 - 100;
    nodes[0]->reportKind("vault-shard-ack");
    std::vector<Put> damaged{makePut("damaged 1", kSealed), makePut("damaged 2", kSealed)};
    for (auto& put : damaged) {
        put.shard[7] ^= 1;
        sendWhole(put);
        EXPECT_EQ(answerTo(put)["error"], "the shard does not match its hash");
    }
    const auto stalled = makePut("stalled", kSealed);
    sendChunk(stalled, 0);
    const auto within = makePut("within", kSealed);
    sendWhole(within);
    EXPECT_EQ(answerTo(within)["ok"], true) << "the damaged shards still count against the pledge";
    const auto over = makePut("over", kSealed);
    sendWhole(over);
    EXPECT_EQ(answerTo(over)["error"], "the pledge of this member is full");

    EXPECT_EQ(answerTo(stalled)["error"], "the shard stopped arriving");
    const auto after = makePut("after the stalled one", kSealed);
    sendWhole(after);
    EXPECT_EQ(answerTo(after)["ok"], true);
    EXPECT_EQ(vaultFiles(*nodes[1], ".shard").size(), 2u);
    EXPECT_LE(heldShardBytes(*nodes[1]), kPledge);
    EXPECT_TRUE(vaultFiles(*nodes[1], ".part").empty());
}

TEST_F(VaultBetweenInstallationsTest, AnUploaderStoppedBeforeAShardWentOutSendsItAtItsNextStart) {
    startServer(3);
    const auto contentId = upload();
    for (std::size_t i = 1; i < 3; ++i)
        nodes[i]->waitFor<ev::NetworkEvent_ShardStored>(
            [&](const auto& e) { return e.contentId == contentId; });
    // As if the uploader had stopped before the shard of one holder went to its node: that holder
    // neither has it nor answered for it.
    nodes[0]->call<ops::StopNode>();
    const auto held = vaultFiles(*nodes[0], "held.json").at(0);
    auto index = nlohmann::json::parse(readAll(held));
    auto& entry = index["files"][contentId];
    const auto& holders = entry["manifest"]["holders"];
    const auto slot =
        static_cast<unsigned>(std::find(holders.begin(), holders.end(), ids[2]) - holders.begin());
    ASSERT_LT(slot, holders.size());
    for (const char* list : {"queued", "answered"})
        std::erase(entry[list].get_ref<nlohmann::json::array_t&>(), slot);
    std::erase(entry["confirmed"].get_ref<nlohmann::json::array_t&>(), ids[2]);
    writeAll(held, index.dump());
    fs::remove(vaultFiles(*nodes[2], ".shard").at(0));

    nodes[0]->restart();
    nodes[0]->startOnLoopback({nodes[1]->port()});
    nodes[2]->waitFor<ev::NetworkEvent_ShardStored>(
        [&](const auto& e) { return e.contentId == contentId && e.fromPeer == ids[0]; });
    nodes[0]->waitFor<ev::NetworkEvent_VaultUploadComplete>(
        [&](const auto& e) { return e.contentId == contentId; });
    EXPECT_EQ(vaultFiles(*nodes[2], ".shard").size(), 1u);
    EXPECT_EQ(status(*nodes[0], contentId).availableShards, 3u);
}

}  // namespace vault_between_installations_test
}  // namespace tarvex::testing
