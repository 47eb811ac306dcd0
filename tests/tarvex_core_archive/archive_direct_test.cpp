// Shard bundles, used directly: a server of six members whose file is cut into six shards (four
// needed), each member's data folder holding the shard of its slot. A bundle carries the held
// shard itself; importing it adds it to the vault of another member, whose file then counts one
// shard more, and the fourth shard makes the file recoverable. The reader refuses every bundle
// that is not exactly as written, and an import that cannot be kept writes nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <QTemporaryDir>
#include <fstream>
#include <nlohmann/json.hpp>

#include "archive/server_shards.h"
#include "core_failure.h"
#include "core_paths.h"
#include "sodium_text.h"
#include "vault/erasure_code.h"
#include "vault/vault_files.h"
#include "vault/vault_network.h"
#include "vault/vault_store.h"

namespace tarvex::corelib {
namespace archive_direct_test {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

// Exercises export and import of shard bundles by acting as several members in one process. SetUp
// installs the member list in the VaultNetwork singleton and prepares one file's shards and
// manifest; become() then points CorePaths at a fresh folder and changes _own, so later vault
// calls run as that member. Bundles are written to _work, outside the members' folders, and so can
// pass from one member to the next. The tests edit a bundle's JSON or the member's own vault
// files, import, and then check both the reported error and what is left on disk.
constexpr const char* kServer = "srv-bundles";
// The position in this list is the shard's slot: the manifest names these as its holders, and
// become(slot) takes its id from here.
const std::vector<std::string> kMembers = {"12D3KooWup", "12D3KooWm1", "12D3KooWm2",
                                           "12D3KooWm3", "12D3KooWm4", "12D3KooWm5"};
const std::string kContent(64, 'c');

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so the text is flushed and the file closed before the function
// returns and the next call can read it.
void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Catches CoreFailure alone; an exception of another type escapes and fails the test. The text
// returned when nothing is thrown matches none of the expected errors, so an import that wrongly
// succeeds also fails its check.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CoreFailure& e) {
        return e.what();
    }
    return "no error";
}

class ShardBundles : public ::testing::Test {
  protected:
    void SetUp() override {
        VaultNetwork::instance().setMembers(
            [](const std::string& serverId) {
                // Knowing one server alone is what lets the tests provoke "unknown server" with
                // any other id.
                if (serverId != kServer) throw CoreFailure("unknown server: " + serverId);
                return kMembers;
            },
            [this] { return _own; });
        // The uploader's sealed file (random bytes stand for it), cut into its six shards.
        std::string sealed(300 * 1024 + 11, '\0');
        randombytes_buf(sealed.data(), sealed.size());
        writeText(fs::path(_work.path().toStdString()) / "sealed", sealed);
        std::vector<fs::path> outputs;
        for (unsigned i = 0; i < kMembers.size(); ++i)
            outputs.push_back(fs::path(_work.path().toStdString()) / std::to_string(i));
        // Four shards are needed, and the total of six comes from the number of output paths.
        // Output i becomes the shard of slot i.
        erasure::encode(fs::path(_work.path().toStdString()) / "sealed", 4, outputs);
        json hashes = json::array();
        for (const auto& o : outputs) {
            _shards.push_back(readText(o));
            // Hashes are added in slot order, since a shard is checked against the hash at its own
            // index.
            hashes.push_back(testing::sha256Hex(_shards.back()));
        }
        // The shard size is derived from the sealed size, which is 11 bytes more than the plain
        // size given as "size". No key is stored here, so no member made by become() can read the
        // file.
        _manifest = {{"content", kContent},
                     {"name", "talk.mp4"},
                     {"size", 300 * 1024},
                     {"sealedSize", sealed.size()},
                     {"uploadedAt", 1},
                     {"channel", "general"},
                     {"version", 3},
                     {"uploader", kMembers[0]},
                     {"needed", 4u},
                     {"total", 6u},
                     {"shardBytes", erasure::shardBytes(sealed.size(), 4)},
                     {"hashes", hashes},
                     {"holders", kMembers}};
    }

    // Becomes member `slot`, with its own data folder holding the shard of its slot (or nothing).
    fs::path become(unsigned slot, bool holding = true) {
        // Each call makes a new empty folder, so becoming the same member twice starts over.
        // Earlier folders stay on disk until the fixture is destroyed.
        _folders.push_back(std::make_unique<QTemporaryDir>());
        const fs::path folder = _folders.back()->path().toStdString();
        CorePaths::instance().setDataDir(folder);
        _own = kMembers[slot];
        if (holding) {
            fs::create_directories(vault::heldFolder(kServer, kContent));
            // The vault state is made by hand in two parts that must agree: the shard's bytes at
            // its slot's path, and the held.json entry that lists the slot with the manifest.
            writeText(vault::shardPath(kServer, kContent, slot), _shards[slot]);
            vault::writeJson(
                kServer, "held.json",
                {{"files",
                  {{kContent, {{"manifest", _manifest}, {"shards", {slot}}, {"confirmed", {_own}}}}}},
                 {"peers", json::object()}});
        }
        return folder;
    }

    // Leaves the process acting as the exporting member, so a test must call become() for the
    // importer afterwards.
    fs::path exportFrom(unsigned slot) {
        const auto folder = become(slot);
        const auto bundle =
            fs::path(_work.path().toStdString()) / ("m" + std::to_string(slot) + ".tarvex-shards");
        const auto size = exportServerShardBundle(kServer, bundle);
        EXPECT_EQ(size, fs::file_size(bundle));
        return bundle;
    }

    // Expects exactly one known file, so it can't be used where the vault should be empty. The
    // fallback value avoids indexing an empty list after the expectation has failed.
    wire::VaultFileStatusFfi status() {
        const auto all = VaultStore::instance().statuses(kServer);
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? wire::VaultFileStatusFfi{} : all[0];
    }

    QTemporaryDir _work;
    std::vector<std::unique_ptr<QTemporaryDir>> _folders;
    std::string _own;
    std::vector<std::string> _shards;
    json _manifest;
};

TEST_F(ShardBundles, ABundleCarriesTheHeldShardAndAnotherMembersVaultKeepsIt) {
    // All three exports come first because each one changes the current member.
    const auto fromM1 = exportFrom(1);
    const auto fromM3 = exportFrom(3);
    const auto fromM4 = exportFrom(4);

    // The bundle is the held shard with its manifest, and no key.
    const auto bundle = json::parse(readText(fromM1));
    ASSERT_EQ(bundle["files"].size(), 1u);
    EXPECT_EQ(bundle["files"][0]["shards"][0]["index"], 1);
    EXPECT_EQ(bundle["files"][0]["shards"][0]["data"], testing::base64Of(_shards[1]));
    // A quarter of the 307211 sealed bytes would be about 76803, yet a shard has 131072: shard
    // sizes are rounded up, which matters for the pledge arithmetic further down.
    EXPECT_EQ(_shards[1].size(), 128u * 1024);
    EXPECT_FALSE(bundle["files"][0].contains("key"));

    // Member 2 holds one shard of six; each bundle adds one, the fourth makes the file whole.
    become(2);
    EXPECT_EQ(status().availableShards, 1u);
    // The four counts are files new to this member, shards added, shards it already held, and
    // files that became recoverable through this import.
    EXPECT_EQ(importServerShardBundle(fromM1), (wire::ShardImportResultFfi{kServer, 0u, 1u, 0u, 0u}));
    EXPECT_EQ(status().availableShards, 2u);
    EXPECT_EQ(readText(vault::shardPath(kServer, kContent, 1)), _shards[1]);
    // Importing the same bundle again is no error: the shard is counted as already held and
    // nothing is added.
    EXPECT_EQ(importServerShardBundle(fromM1), (wire::ShardImportResultFfi{kServer, 0u, 0u, 1u, 0u}));
    EXPECT_EQ(importServerShardBundle(fromM3), (wire::ShardImportResultFfi{kServer, 0u, 1u, 0u, 0u}));
    // Slots 2, 1 and 3 are held now, three of the four needed.
    EXPECT_FALSE(status().recoverable);
    EXPECT_EQ(importServerShardBundle(fromM4), (wire::ShardImportResultFfi{kServer, 0u, 1u, 0u, 1u}));
    EXPECT_EQ(status().availableShards, 4u);
    EXPECT_TRUE(status().recoverable);

    // Its own bundle now carries the four.
    const auto bundle2 = fs::path(_work.path().toStdString()) / "m2.tarvex-shards";
    exportServerShardBundle(kServer, bundle2);
    EXPECT_EQ(json::parse(readText(bundle2))["files"][0]["shards"].size(), 4u);

    // A member that knew nothing of the file keeps its manifest and shard, without a key.
    become(5, false);
    // This member has no held.json, so the manifest can come only from the bundle, and the first
    // count is 1.
    EXPECT_EQ(importServerShardBundle(fromM1), (wire::ShardImportResultFfi{kServer, 1u, 1u, 0u, 0u}));
    EXPECT_EQ(status().availableShards, 1u);
    EXPECT_EQ(status().fileName, "talk.mp4");
    // One shard of four is held, yet the error is about the right to read and not about missing
    // shards.
    EXPECT_THAT(errorOf([&] { VaultNetwork::instance().download(kServer, kContent); }),
                HasSubstr("may not read"));
}

TEST_F(ShardBundles, NothingHeldIsNothingToExport) {
    become(2, false);
    const auto bundle = fs::path(_work.path().toStdString()) / "none.tarvex-shards";
    EXPECT_THAT(errorOf([&] { exportServerShardBundle(kServer, bundle); }), HasSubstr("holds no shards"));
    // The error comes from the member callback, which throws for every id but kServer.
    EXPECT_THAT(errorOf([&] { exportServerShardBundle("elsewhere", bundle); }), HasSubstr("unknown server"));
    EXPECT_FALSE(fs::exists(bundle));
}

TEST_F(ShardBundles, TheReaderRefusesEveryBundleThatIsNotAsWritten) {
    const auto good = json::parse(readText(exportFrom(1)));
    const auto edited = [&](const std::function<void(json&)>& edit) {
        // Each case edits its own copy of a valid bundle, so the refusal is due to that one edit.
        json b = good;
        edit(b);
        return b.dump();
    };
    // The explicit reference return type lets the edits reach the bundle; without it the lambda
    // would change a copy.
    const auto& shard = [](json& b) -> json& { return b["files"][0]["shards"][0]; };
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    // The cases keep bare pointers into these two strings, so both must outlive the list.
    const std::string malformed = "not a valid shard bundle";
    const std::string mismatch = "does not match its vault file";
    // Errors of structure are told apart from shard data that disagrees with the manifest. With
    // versions 1 and 3 both refused, only 2 is left; with a total of 6 the slots run from 0 to 5,
    // so index 6 is the first one out of range. The shard of slot 2 has the right length for slot
    // 1, so only its hash gives it away.
    const std::vector<Case> cases = {
        {"not JSON", "[[", malformed.c_str()},
        {"another format", edited([](json& b) { b["format"] = "tarvex-pack"; }), malformed.c_str()},
        {"the earlier kind", edited([](json& b) { b["version"] = 1; }), "earlier kind"},
        {"a newer version", edited([](json& b) { b["version"] = 3; }), "newer version"},
        {"no server", edited([](json& b) { b.erase("server"); }), malformed.c_str()},
        {"an empty server", edited([](json& b) { b["server"] = ""; }), malformed.c_str()},
        {"files that are no list", edited([](json& b) { b["files"] = json::object(); }), malformed.c_str()},
        {"a content id that is a path", edited([](json& b) { b["files"][0]["content"] = "../../x"; }),
         malformed.c_str()},
        {"a manifest of another file",
         edited([](json& b) { b["files"][0]["manifest"]["content"] = std::string(64, 'd'); }),
         malformed.c_str()},
        {"a manifest without holders", edited([](json& b) { b["files"][0]["manifest"].erase("holders"); }),
         malformed.c_str()},
        {"no shards", edited([](json& b) { b["files"][0]["shards"] = json::array(); }), malformed.c_str()},
        {"a slot beyond the total", edited([&](json& b) { shard(b)["index"] = 6; }), malformed.c_str()},
        {"a repeated slot",
         edited([&](json& b) { b["files"][0]["shards"].push_back(b["files"][0]["shards"][0]); }),
         malformed.c_str()},
        {"a repeated file", edited([](json& b) { b["files"].push_back(b["files"][0]); }), malformed.c_str()},
        {"data that is not base64", edited([&](json& b) { shard(b)["data"] = "%%%"; }), mismatch.c_str()},
        {"a shard cut short", edited([&](json& b) { shard(b)["data"] = testing::base64Of("short"); }),
         mismatch.c_str()},
        {"a shard of other bytes", edited([&](json& b) { shard(b)["data"] = testing::base64Of(_shards[2]); }),
         mismatch.c_str()},
    };
    // Member 2 holds its own shard but not that of slot 1, so any trace of a refused import would
    // show in the two checks at the end.
    become(2);
    const auto file = fs::path(_work.path().toStdString()) / "bad.tarvex-shards";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(file, c.text);
        EXPECT_THAT(errorOf([&] { importServerShardBundle(file); }), HasSubstr(c.error));
    }
    // Larger than a bundle may be.
    writeText(file, "");
    // The file is grown by one byte past the limit without real content. Its bytes are no JSON
    // either, so getting the size error shows that the size is checked before the text is parsed.
    fs::resize_file(file, kMaxShardBundleBytes + 1);
    EXPECT_THAT(errorOf([&] { importServerShardBundle(file); }), HasSubstr("at most 64 MB"));
    EXPECT_EQ(status().availableShards, 1u);
    EXPECT_FALSE(fs::exists(vault::shardPath(kServer, kContent, 1)));
}

TEST_F(ShardBundles, AnImportThatCannotBeKeptWritesNothing) {
    const auto fromM1 = exportFrom(1);
    auto bundle = json::parse(readText(fromM1));
    const auto file = fs::path(_work.path().toStdString()) / "other.tarvex-shards";

    // A file nobody of the server uploaded, for a member that does not know it.
    auto stranger = bundle;
    // Only the uploader changes; the shard still matches its hash, so membership is the one thing
    // left to refuse.
    stranger["files"][0]["manifest"]["uploader"] = "12D3KooWstranger";
    writeText(file, stranger.dump());
    become(5, false);
    EXPECT_THAT(errorOf([&] { importServerShardBundle(file); }),
                HasSubstr("no member of the server uploaded"));
    EXPECT_TRUE(VaultStore::instance().statuses(kServer).empty());

    // A shard that matches the bundle's manifest but not the one this member holds.
    become(2);
    auto held = vault::readJson(kServer, "held.json", {});
    // The bundle agrees with itself, so the refusal shows that the manifest already held decides,
    // not the one that arrives.
    held["files"][kContent]["manifest"]["hashes"][1] = std::string(64, 'e');
    vault::writeJson(kServer, "held.json", held);
    EXPECT_THAT(errorOf([&] { importServerShardBundle(fromM1); }),
                HasSubstr("does not match its vault file"));
    EXPECT_FALSE(fs::exists(vault::shardPath(kServer, kContent, 1)));

    // More than this member pledged.
    become(2);
    // One held shard of 131072 bytes fits the pledge of 204800, but a second would bring the total
    // to 262144.
    vault::writeJson(kServer, "index.json", {{"files", json::object()}, {"pledge", 200 * 1024}});
    EXPECT_THAT(errorOf([&] { importServerShardBundle(fromM1); }), HasSubstr("pledged"));
    EXPECT_FALSE(fs::exists(vault::shardPath(kServer, kContent, 1)));
    EXPECT_EQ(status().availableShards, 1u);

    // A bundle of a server this device is not in.
    bundle["server"] = "elsewhere";
    writeText(file, bundle.dump());
    EXPECT_THAT(errorOf([&] { importServerShardBundle(file); }), HasSubstr("unknown server"));
}

}  // namespace archive_direct_test
}  // namespace tarvex::corelib
