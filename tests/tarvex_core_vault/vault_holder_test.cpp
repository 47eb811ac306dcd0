// What a member keeps of the shards others send it, in one process: only a server member's own
// upload, only for the slot the manifest gives this member, and only a shard that matches its hash;
// and what it keeps of the same carried by a device link push.

#include <gtest/gtest.h>
#include <sodium.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "sodium_text.h"
#include "transport/peer_transport.h"
#include "vault/erasure_code.h"
#include "vault/link_shards.h"
#include "vault/vault_files.h"
#include "vault/vault_network.h"

namespace tarvex::corelib {
namespace vault_holder_test {

using testing::base64Of;

using nlohmann::json;

// Accepts whatever the router hands over and drops it, so installing it empties the router's queue
// without a network.
struct Drain : PeerTransport {
    void send(PeerPayload) override {}
};

// What the router holds for peers while no node runs, and forgets it.
std::vector<std::pair<std::string, json>> sent() {
    // The queue is copied before the drain goes in, because installing a transport is what empties
    // it. Each entry pairs the peer id and message kind, joined by a space, with the parsed body,
    // so an ack to the uploader reads "12D3KooWuploader vault-shard-ack".
    std::vector<std::pair<std::string, json>> out;
    for (const auto& p : PeerRouter::instance().pending())
        out.emplace_back(p.peerId + " " + p.kind, json::parse(p.body.begin(), p.body.end()));
    PeerRouter::instance().installTransport(std::make_shared<Drain>());
    // Going back to no transport makes the router hold messages again, so the next call returns
    // just what was sent since this one.
    PeerRouter::instance().installTransport(nullptr);
    return out;
}

// This member stands second in the holders of both fixtures' manifests, so its slot is index 1.
constexpr const char* kMe = "12D3KooWme";
constexpr const char* kUploader = "12D3KooWuploader";
constexpr const char* kServer = "srv-held";

// Plays both sides of an upload in one process: put() injects messages as if a peer had sent them,
// and the answers are read from the router's queue. The network and router objects are shared by
// the whole process, so SetUp points them at this test's directory and members each time.
class VaultHolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the vault is used, so that its files land in this test's own directory; the
        // final 1 replaces the value an earlier test left.
        setenv("TARVEX_DATA_DIR", _dir.path().toUtf8().constData(), 1);
        VaultNetwork::instance().attachToRouter();
        // The first callback lists a server's members and throws for an unknown server; the second
        // gives this member's own id.
        VaultNetwork::instance().setMembers(
            [](const std::string& serverId) {
                if (serverId != kServer) throw CoreFailure("unknown server: " + serverId);
                return std::vector<std::string>{kMe, kUploader};
            },
            [] { return std::string(kMe); });
        // Drops messages queued before the test, since the tests count answers exactly.
        sent();
        // The length comes from the numbers the manifest states below, sealedSize 1000 and needed
        // 1, so manifest and shard agree.
        _shard = std::string(erasure::shardBytes(1000, 1), 's');
        const auto hash = testing::sha256Hex(_shard);
        // Both slots carry the same hash, so a shard sent for a slot that belongs to someone else
        // still matches it, and the refusal has to come from the holders list.
        _manifest = {{"content", std::string(64, 'c')},
                     {"name", "a.bin"},
                     {"size", 900u},
                     {"sealedSize", 1000u},
                     {"uploadedAt", 1},
                     {"channel", "general"},
                     {"uploader", kUploader},
                     {"needed", 1u},
                     {"total", 2u},
                     {"shardBytes", _shard.size()},
                     {"hashes", {hash, hash}},
                     {"holders", {kUploader, kMe}}};
    }

    // Sends shard `index` as `from` would, in chunks; returns what this member answered.
    std::vector<std::pair<std::string, json>> put(const std::string& from, const json& manifest,
                                                  unsigned index, const std::string& shard) {
        // Rounds up so that a partial last chunk is sent too: one byte more than two full chunks
        // gives three. An empty shard would give zero chunks and send nothing, not even the
        // manifest.
        const auto chunks = (shard.size() + VaultNetwork::kChunkBytes - 1) / VaultNetwork::kChunkBytes;
        for (std::size_t c = 0; c < chunks; ++c) {
            json body{
                {"server", kServer},
                {"content", manifest["content"]},
                {"index", index},
                {"chunk", c},
                {"chunks", chunks},
                {"data", base64Of(shard.substr(c * VaultNetwork::kChunkBytes, VaultNetwork::kChunkBytes))}};
            // Manifest and file key travel with the first chunk only, and the loop sends that one
            // first.
            if (c == 0) {
                body["manifest"] = manifest;
                body["key"] = std::string(64, 'e');
            }
            const auto text = body.dump();
            PeerRouter::instance().deliverInbound({from, "vault-shard-put", {text.begin(), text.end()}});
        }
        return sent();
    }

    // Counts files, not shards: a file known by its manifest alone, with no shard stored, counts
    // as one too.
    std::size_t heldFiles() { return VaultNetwork::instance().held(kServer).size(); }

    QTemporaryDir _dir;
    std::string _shard;
    json _manifest;
};

// Each refused case differs from the valid upload in one respect, so a failure points to one
// check. The refusals run first, while the store is empty, because the valid upload leaves a file
// behind.
TEST_F(VaultHolderTest, AMemberKeepsOnlyItsOwnSlotOfAMembersUploadWhenItMatchesItsHash) {
    auto altered = _shard;
    // Flips the lowest bit of one byte, turning 's' (0x73) into 'r' (0x72), and keeps the length,
    // so only the hash can tell. Offset 5000 must lie inside the shard, whose length shardBytes()
    // sets, not the 1000 sealed bytes.
    altered[5000] ^= 1;
    auto notMine = _manifest;
    notMine["holders"] = {kUploader, "12D3KooWother"};
    auto notTheUploaders = _manifest;
    // This id is a real member and holder, so the manifest fails only because the uploader it
    // names is not the sender.
    notTheUploaders["uploader"] = kMe;
    struct Case {
        const char* what;
        std::string from;
        json manifest;
        std::string shard;
        std::string answer;  // empty: no answer at all
    };
    const Case cases[] = {
        {"from someone outside the server", "12D3KooWstranger", _manifest, _shard, ""},
        {"a slot the manifest gives another member", kUploader, notMine, _shard,
         "the shard's manifest is not valid for this member"},
        {"a file its sender did not upload", kUploader, notTheUploaders, _shard,
         "the shard's manifest is not valid for this member"},
        {"a shard that does not match its hash", kUploader, _manifest, altered,
         "the shard does not match its hash"},
    };
    for (const auto& c : cases) {
        const auto answers = put(c.from, c.manifest, 1, c.shard);
        // An outsider gets no ack at all, not even a refusal, while a member is told the reason.
        if (c.answer.empty()) {
            EXPECT_TRUE(answers.empty()) << c.what;
        } else {
            // One ack answers the whole put, not each chunk. ASSERT ends the test here before
            // answers[0] could be read from an empty vector.
            ASSERT_EQ(answers.size(), 1u) << c.what;
            EXPECT_EQ(answers[0].first, std::string(kUploader) + " vault-shard-ack") << c.what;
            EXPECT_EQ(answers[0].second["ok"], false) << c.what;
            EXPECT_EQ(answers[0].second["error"], c.answer) << c.what;
        }
        EXPECT_EQ(heldFiles(), 0u) << c.what;
    }

    // Uses the same content id and slot as the refused attempts, so it also shows that none of
    // them left state that blocks a good upload.
    const auto answers = put(kUploader, _manifest, 1, _shard);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].second["ok"], true);
    const auto held = VaultNetwork::instance().held(kServer);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held.begin()->second.shards, std::set<unsigned>{1});

    // A content id that is not one is refused before anything is read from it.
    const auto text = json{{"server", kServer}, {"content", "../../identity"}, {"index", 1}}.dump();
    EXPECT_FALSE(
        PeerRouter::instance().deliverInbound({kUploader, "vault-shard-put", {text.begin(), text.end()}}));
}

TEST_F(VaultHolderTest, AMemberWithoutASlotLearnsTheFileAndFetchesItFromItsHolders) {
    auto elsewhere = _manifest;
    elsewhere["holders"] = {kUploader, "12D3KooWother"};
    auto tell = [&](const std::string& from, bool withKey) {
        json body{{"server", kServer}, {"content", elsewhere["content"]}, {"manifest", elsewhere}};
        if (withKey) body["key"] = std::string(64, 'e');
        const auto text = body.dump();
        PeerRouter::instance().deliverInbound({from, "vault-manifest", {text.begin(), text.end()}});
    };
    // The stranger brings the key but is no member; the uploader is a member but brings no key.
    // Either lack leaves the file unknown.
    tell("12D3KooWstranger", true);
    tell(kUploader, false);
    EXPECT_EQ(heldFiles(), 0u);

    tell(kUploader, true);
    const auto held = VaultNetwork::instance().held(kServer);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(held.begin()->second.shards.empty());
    sent();
    // No peer replies here, so the download comes back empty, but its requests stay in the queue
    // and can be inspected.
    EXPECT_FALSE(VaultNetwork::instance().download(kServer, elsewhere["content"]).has_value());
    // A set, because the order and repetition of requests do not matter. Both holders must be
    // asked, although one shard would be enough to rebuild the file.
    std::set<std::string> asked;
    for (const auto& [to, body] : sent())
        if (to.ends_with(" vault-shard-get")) asked.insert(to);
    EXPECT_EQ(asked, (std::set<std::string>{std::string(kUploader) + " vault-shard-get",
                                            "12D3KooWother vault-shard-get"}));
}

// What a new device keeps of the vault data a device link push carries: only its own slots of
// valid manifests, only shards that match their hash, within the pledge, for the user's servers,
// with the file key sealed again under this device's vault key.
class LinkShardsInstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // No members are registered in this fixture: install() passes the own id and the user's
        // servers as arguments.
        setenv("TARVEX_DATA_DIR", _dir.path().toUtf8().constData(), 1);
        _shard = std::string(erasure::shardBytes(1000, 1), 's');
        const auto hash = testing::sha256Hex(_shard);
        _manifest = {{"content", std::string(64, 'c')},
                     {"name", "a.bin"},
                     {"size", 900u},
                     {"sealedSize", 1000u},
                     {"uploadedAt", 1},
                     {"channel", "general"},
                     {"uploader", "12D3KooWuploader"},
                     {"needed", 1u},
                     {"total", 2u},
                     {"shardBytes", _shard.size()},
                     {"hashes", {hash, hash}},
                     {"holders", {"12D3KooWuploader", kMe}}};
    }

    // Builds one file as the push carries it: the manifest, the key as plain hex and one whole
    // shard in base64, not cut into chunks.
    json heldFile(const json& manifest, const std::string& shard, unsigned index = 1) {
        return {{"content", manifest["content"]},
                {"manifest", manifest},
                {"key", _key},
                {"shards", json::array({{{"index", index}, {"data", base64Of(shard)}}})}};
    }

    // Wraps the file in a section for one server and returns how many shards were kept, here 0 or
    // 1. The default pledge of 0 does not refuse a shard, as the valid install below shows.
    std::uint32_t install(const json& file, std::uint64_t pledge = 0, const std::string& server = kServer) {
        const auto text = json{{"servers", json::array({{{"server", server},
                                                         {"pledge", pledge},
                                                         {"own", json::array()},
                                                         {"held", json::array({file})}}})}}
                              .dump();
        return vault::installLinkShardSection(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), kMe, {kServer});
    }

    QTemporaryDir _dir;
    std::string _shard;
    std::string _key = std::string(64, 'e');
    json _manifest;
};

TEST_F(LinkShardsInstallTest, KeepsOnlyCheckedShardsOfItsOwnSlotsAndSealsTheirKeysAgain) {
    auto altered = _shard;
    altered[100] ^= 1;
    auto notMine = _manifest;
    notMine["holders"] = {"12D3KooWuploader", "12D3KooWother"};
    auto outside = _manifest;
    outside["content"] = "../../../../escape";
    struct Case {
        const char* what;
        json file;
        std::uint64_t pledge;
        std::string server;
    };
    // Slot 7 lies past the manifest's two holders and two hashes. The last case names a server
    // that is not in the list install() passes.
    const Case cases[] = {
        {"a shard that does not match its hash", heldFile(_manifest, altered), 0, kServer},
        {"a slot the manifest gives another member", heldFile(notMine, _shard), 0, kServer},
        {"a slot the manifest does not have", heldFile(_manifest, _shard, 7), 0, kServer},
        {"a content id that is a path", heldFile(outside, _shard), 0, kServer},
        {"a server that is not the user's", heldFile(_manifest, _shard), 0, "srv-other"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(install(c.file, c.pledge, c.server), 0u) << c.what;
        EXPECT_TRUE(VaultNetwork::instance().held(kServer).empty()) << c.what;
    }
    // A count of 0 would not reveal a stray write, so the disk is checked for the name the
    // climbing id ends in.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(_dir.path().toStdString()) / "escape"));

    ASSERT_EQ(install(heldFile(_manifest, _shard)), 1u);
    const auto held = VaultNetwork::instance().held(kServer);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held.begin()->second.shards, std::set<unsigned>{1});
    std::ifstream in(vault::shardPath(kServer, std::string(64, 'c'), 1), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), _shard);
    // This copy is const, so operator[] cannot add a missing entry and needs the keys to exist.
    const auto index = vault::readJson(kServer, "held.json", json{{"files", json::object()}});
    const auto wrapped = index["files"][std::string(64, 'c')]["key"].get<std::string>();
    // The stored text must not contain the key's hex digits, yet unwrapping it must give the same
    // key back: 64 digits 'e' stand for 32 bytes of 0xee.
    EXPECT_EQ(wrapped.find(_key), std::string::npos);
    const auto key = VaultNetwork::unwrapFileKey(kServer, wrapped);
    ASSERT_TRUE(key);
    EXPECT_EQ(vault::hexOf(key->data(), key->size()), _key);

    // A second file no longer fits the pledge the push carries.
    auto second = _manifest;
    second["content"] = std::string(64, 'd');
    // With a shard of S bytes already held, another S makes 2S, which exceeds the pledge of S + 1,
    // although the new shard alone would fit.
    EXPECT_EQ(install(heldFile(second, _shard), _shard.size() + 1), 0u);
    EXPECT_EQ(VaultNetwork::instance().held(kServer).size(), 1u);
}

}  // namespace vault_holder_test
}  // namespace tarvex::corelib
