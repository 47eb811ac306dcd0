// A server's vault and recovery pool through the real bridge and core library, each case in its
// own process with its own data folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "await_task.h"
#include "core_error_of.h"
#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "bridge/core_errors.h"
#include "identity/identity_service.h"
#include "store/message_store.h"
#include "store/store_registry.h"
#include "store_test_support.h"
#include "wait_for.h"

namespace tarvex {
namespace core_vault_test {

namespace fs = std::filesystem;
using testing::awaitTask;
using testing::errorOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Drives uploads, downloads, cache limits and recovery pool links through the api calls, and
// compares the returned values with the event texts on the network stream and the files on disk.
// The fixture prepares one identity, one server and one file record, and fills clip.mp4 with known
// contents. Several cases then read or rewrite files under the data folder directly, so they
// depend on its layout as well as on the api. Events pile up in one list for the length of a case,
// so a match may also come from an earlier step.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are written out before the next call reads them.
void writeAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

class CoreVaultTest : public ::testing::Test {
  protected:
    // The order matters: the environment is set before the first core call, and the file record is
    // written by a store of its own that closes with its block before the bridge opens the message
    // store.
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        setenv("TARVEX_DATA_DIR", _dir.path().toUtf8().constData(), 1);
        setenv("TARVEX_PASSWORD_HASH_COST", "interactive", 1);
        {
            // The record of the file a channel message carries, as the file transfer side keeps it.
            corelib::IdentityService::instance().loadOrCreate();
            // The record goes into messages.db under the key derived for the message store, so
            // that the store the bridge opens later can read it.
            const auto key = corelib::IdentityService::instance().derivedKey(
                corelib::StoreRegistry::kMessageStoreKeyContext);
            corelib::MessageStore store(dataDir() / "messages.db", key);
            auto file = corelib::testing::completeFile("f1", (dataDir() / "clip.mp4").string());
            file.contextType = "channel";
            file.messageId = "m1";
            store.saveFile(file);
        }
        awaitTask(CoreBridge::instance().init());
        awaitTask(api::loadOrCreateIdentity());
        awaitTask(api::openMessageStore());
        _stream = api::watchNetworkEvents();
        _stream->listen([this](const wire::NetworkEventRef& event) { _events.push_back(event->toString()); });
        _server = awaitTask(api::createServer("Lantern Club"));
        const auto channels = awaitTask(api::getServerChannels(_server));
        for (const auto& c : channels.items()) _channel = c.channelId;
        // Spans several sealed messages and ends inside one.
        _contents = std::string(200 * 1024 + 7, 'v');
        // Breaks up the run of 'v' so that lost or misplaced pieces show in a comparison: offset 0
        // gets 0x00, offset 997 gets 0xE5, offset 1994 gets 0xCA.
        for (std::size_t i = 0; i < _contents.size(); i += 997) _contents[i] = static_cast<char>(i);
        writeAll(dataDir() / "clip.mp4", _contents);
    }

    // Waits for an event whose whole text equals the argument, since events may arrive after the
    // call that caused them has returned.
    bool sawEvent(const std::string& text) {
        return testing::waitUntil(
            [&] { return std::find(_events.begin(), _events.end(), text) != _events.end(); });
    }

    // Passes the file id of the record saved in SetUp, so a successful upload also links that
    // record to the returned content id.
    std::string upload() {
        return awaitTask(api::vaultUploadFile(_server, _channel, (dataDir() / "clip.mp4").string(), "f1"));
    }

    // Searches by name, so callers need not know the folders in between. Gives an empty path if no
    // file matches, and throws if the vault folder does not exist.
    fs::path sealedFile(const std::string& contentId) {
        for (const auto& entry : fs::recursive_directory_iterator(dataDir() / "archive" / "vault"))
            if (entry.path().filename() == contentId + ".sealed") return entry.path();
        return {};
    }

    fs::path dataDir() const { return _dir.path().toStdString(); }

    // Declared first and so destroyed last: the folder outlives the other members of the fixture.
    QTemporaryDir _dir;
    std::shared_ptr<CoreStreamSink<wire::NetworkEventRef>> _stream;
    std::vector<std::string> _events;
    std::string _server;
    std::string _channel;
    std::string _contents;
};

TEST_F(CoreVaultTest, AnUploadedFileIsListedCountedAndOpensToTheSameBytes) {
    const auto contentId = upload();
    ASSERT_THAT(contentId, MatchesRegex("[0-9a-f]{64}"));
    EXPECT_TRUE(sawEvent("NetworkEvent.vaultUploadComplete(serverId: " + _server +
                         ", contentId: " + contentId + ", channelId: " + _channel + ")"));
    // Sealed at rest: the contents appear nowhere in the vault's file.
    EXPECT_EQ(readAll(sealedFile(contentId)).find(_contents.substr(0, 4096)), std::string::npos);
    // The same contents again are the same vault file, and the file's record names it.
    EXPECT_EQ(upload(), contentId);
    EXPECT_EQ(awaitTask(api::getContentIdForFile("f1")), contentId);

    // Two uploads of the same contents must leave one entry, not two.
    const auto files = awaitTask(api::getVaultFileStatuses(_server)).items();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].contentId, contentId);
    EXPECT_EQ(files[0].fileName, "clip.mp4");
    EXPECT_EQ(files[0].sizeBytes, _contents.size());
    EXPECT_EQ(files[0].availableShards, files[0].totalShards);
    EXPECT_TRUE(files[0].recoverable);

    awaitTask(api::setStoragePledge(_server, 512u * 1048576u));
    const auto stats = awaitTask(api::getStorageStats(_server));
    EXPECT_EQ(stats.myPledgeBytes, 512u * 1048576u);
    // Just a lower bound, because what is stored is the sealed form and not the 204807 plain bytes
    // themselves.
    EXPECT_GE(stats.myUsedBytes, _contents.size());

    const auto path = awaitTask(api::vaultDownloadFile(_server, contentId));
    EXPECT_EQ(readAll(path), _contents);
    EXPECT_TRUE(sawEvent("NetworkEvent.vaultDownloadComplete(serverId: " + _server +
                         ", contentId: " + contentId + ", diskPath: " + path + ")"));
    // The cache holds the opened file, so here the count is exactly the plain size.
    EXPECT_EQ(awaitTask(api::getStorageBreakdown()).vaultCacheBytes, _contents.size());
    // A cap of 1 MiB keeps it; a cap of 0 lets it go, like clearing the cache.
    EXPECT_EQ(awaitTask(api::enforceStorageCaps(5120u, 1u, 512u, wire::List<std::string>())), 0u);
    // The return value is the number of bytes freed: 204807 is under 1 MiB, so the call before
    // freed 0, while this one frees the whole file.
    EXPECT_EQ(awaitTask(api::enforceStorageCaps(5120u, 0u, 512u, wire::List<std::string>())),
              _contents.size());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(readAll(awaitTask(api::vaultDownloadFile(_server, contentId))), _contents);
    EXPECT_EQ(awaitTask(api::clearVaultCache()), _contents.size());
    EXPECT_FALSE(fs::exists(path));
    // Opened again on demand.
    EXPECT_EQ(readAll(awaitTask(api::vaultDownloadFile(_server, contentId))), _contents);

    // A send names the file by its message.
    const auto serverWide =
        awaitTask(api::vaultUploadFile(_server, std::string(), (dataDir() / "clip.mp4").string(), "m1"));
    // The record saved in SetUp has message id m1, so this upload finds it without its file id.
    // The channel is empty this time, which gives another content id, so the record must have been
    // rewritten to match.
    EXPECT_EQ(awaitTask(api::getContentIdForFile("f1")), serverWide);
}

TEST_F(CoreVaultTest, ADamagedOrWronglyKeyedVaultFileIsRefusedAndLeavesNothingOpened) {
    const auto contentId = upload();
    const auto sealed = sealedFile(contentId);
    const auto original = readAll(sealed);
    constexpr const char* kDamaged = "the vault file is damaged or was altered";
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string error;
    };
    // The cases run in order on the same sealed file. The first three build their damage from the
    // original bytes, so it does not add up; the replaced key stays in place for the last case.
    const Case cases[] = {
        {"a changed byte",
         [&] {
             auto b = original;
             b[b.size() / 2] ^= 1;
             writeAll(sealed, b);
         },
         kDamaged},
        {"cut at a message boundary", [&] { writeAll(sealed, original.substr(0, 29 + 65553)); }, kDamaged},
        {"bytes after the end", [&] { writeAll(sealed, original + "x"); }, kDamaged},
        {"another server key",
         [&] {
             // Puts the undamaged file back first, so that the key is the one thing wrong.
             writeAll(sealed, original);
             for (const auto& e : fs::directory_iterator(dataDir() / "archive" / "server_keys"))
                 writeAll(e.path(), std::string(32, 'k'));
         },
         kDamaged},
        {"the vault copy gone", [&] { fs::remove(sealed); }, "this device holds no copy of the vault file"},
    };
    for (const auto& c : cases) {
        c.damage();
        EXPECT_THAT(errorOf(api::vaultDownloadFile(_server, contentId)), HasSubstr(c.error)) << c.what;
        // No download has succeeded in this test, so a file here could only come from an open that
        // was refused.
        EXPECT_FALSE(fs::exists(dataDir() / "vault_cache" / contentId / "clip.mp4")) << c.what;
    }
    EXPECT_TRUE(sawEvent("NetworkEvent.vaultDownloadFailed(serverId: " + _server +
                         ", contentId: " + contentId + ", error: " + kDamaged + ")"));
    // The entry stays listed after its sealed file is removed; it just stops being recoverable.
    EXPECT_FALSE(awaitTask(api::getVaultFileStatuses(_server)).items()[0].recoverable);

    // Sixty-four 'a' characters have the form of a content id and fail at the lookup, while the
    // relative path below fails on its form and gets a different error.
    EXPECT_THAT(errorOf(api::vaultDownloadFile(_server, std::string(64, 'a'))),
                HasSubstr("unknown vault file"));
    EXPECT_THAT(errorOf(api::vaultDownloadFile(_server, "../../identity")),
                HasSubstr("not a vault content id"));
    EXPECT_THAT(errorOf(api::vaultUploadFile(_server, _channel, (dataDir() / "missing.bin").string(), "f2")),
                HasSubstr("not a file"));
    // The file exists and the server is known, so the channel is the one thing to refuse.
    EXPECT_THAT(errorOf(api::vaultUploadFile(_server, "nowhere", (dataDir() / "clip.mp4").string(), "f2")),
                HasSubstr("unknown channel"));
    EXPECT_THAT(
        errorOf(api::vaultUploadFile("elsewhere", "general", (dataDir() / "clip.mp4").string(), "f2")),
        HasSubstr("unknown server: elsewhere"));
    EXPECT_THAT(errorOf(api::getStorageStats("elsewhere")), HasSubstr("unknown server: elsewhere"));
}

TEST_F(CoreVaultTest, AFileSealedBeforeChannelKeysStillOpensAndAChannelFileOnlyAsItsChannels) {
    // A file of no channel is sealed as every file was before channel keys; given a channel in
    // the index, as those files were, it still opens.
    const auto earlier = awaitTask(
        api::vaultUploadFile(_server, std::string(), (dataDir() / "clip.mp4").string(), std::string()));
    const auto current = upload();
    EXPECT_NE(current, earlier);  // the same contents in a channel are a vault file of their own
    const auto index = sealedFile(current).parent_path() / "index.json";
    // Rewrites the channel the index gives for a file and leaves the sealed bytes alone. Clearing
    // the cache makes the next download open the sealed file again instead of finding an opened
    // copy.
    const auto withChannel = [&](const std::string& contentId, const std::string& channel) {
        auto entries = nlohmann::json::parse(readAll(index));
        entries["files"][contentId]["channel"] = channel;
        writeAll(index, entries.dump());
        awaitTask(api::clearVaultCache());
    };
    struct Case {
        std::string contentId;
        char version;
        std::string channel;
        bool opens;
    };
    // The third case gives the second one's file its own channel back: that it opens again shows
    // the refusal came from the channel name and not from the file.
    const Case cases[] = {
        {earlier, 2, _channel, true}, {current, 3, "another", false}, {current, 3, _channel, true}};
    for (const auto& c : cases) {
        // The fifth byte of a sealed file is its version, stored as the number 2 or 3 and not as a
        // digit character.
        EXPECT_EQ(readAll(sealedFile(c.contentId)).at(4), c.version);
        withChannel(c.contentId, c.channel);
        if (c.opens) {
            EXPECT_EQ(readAll(awaitTask(api::vaultDownloadFile(_server, c.contentId))), _contents)
                << c.channel;
        } else {
            EXPECT_THAT(errorOf(api::vaultDownloadFile(_server, c.contentId)),
                        HasSubstr("the vault file is damaged or was altered"));
        }
    }
}

TEST_F(CoreVaultTest, AnUploadThatCannotBeWrittenIsReportedFailed) {
    // The vault's folder is a plain file: sealing has nowhere to go.
    fs::create_directories(dataDir() / "archive");
    fs::remove_all(dataDir() / "archive" / "vault");
    writeAll(dataDir() / "archive" / "vault", "not a folder");
    EXPECT_NE(errorOf(api::vaultUploadFile(_server, _channel, (dataDir() / "clip.mp4").string(), "f1")), "");
    // Stops before the content id, because the failed call returned none to compare with; the
    // match below is therefore on the start of the event text.
    const auto prefix = "NetworkEvent.vaultUploadFailed(serverId: " + _server + ", contentId: ";
    EXPECT_TRUE(testing::waitUntil([&] {
        return std::any_of(_events.begin(), _events.end(),
                           [&](const auto& e) { return e.rfind(prefix, 0) == 0; });
    }));
}

TEST_F(CoreVaultTest, ARecoveryPoolGivesAnInviteLinkAndRefusesLinksItCannotUse) {
    const auto link = awaitTask(api::initiateRecoveryPool(_server));
    ASSERT_THAT(link, MatchesRegex("tarvex://recovery\\?server=[A-Za-z0-9._~%-]+&token=[0-9a-f]{32}"));
    EXPECT_TRUE(
        sawEvent("NetworkEvent.recoveryPoolCreated(serverId: " + _server + ", inviteLink: " + link + ")"));
    // Starting a pool that already runs returns the same link, so a link handed out earlier keeps
    // its token.
    EXPECT_EQ(awaitTask(api::initiateRecoveryPool(_server)), link);
    EXPECT_EQ(errorOf(api::joinRecoveryPool(link)), "this is your own recovery pool");

    const std::string token(32, 'a');
    // Each link has one flaw: no token, a short token, another scheme, an extra parameter, an
    // empty server, and a percent sign followed by a single digit.
    const std::vector<std::string> bads{"tarvex://recovery?server=s",
                                        "tarvex://recovery?server=s&token=abc",
                                        "https://recovery?server=s&token=" + token,
                                        "tarvex://recovery?server=s&token=" + token + "&extra=1",
                                        "tarvex://recovery?server=&token=" + token,
                                        "tarvex://recovery?server=s%2&token=" + token};
    for (const auto& bad : bads) {
        EXPECT_EQ(errorOf(api::joinRecoveryPool(bad)), "this is not a recovery pool invite link") << bad;
    }
    // A server of which this device knows no other member has nobody to ask.
    EXPECT_EQ(errorOf(api::joinRecoveryPool("tarvex://recovery?server=other&token=" + token)),
              "no member of this server is known to this device");

    awaitTask(api::stopRecoveryPool(_server));
    EXPECT_TRUE(sawEvent("NetworkEvent.recoveryPoolStopped(serverId: " + _server + ")"));
    EXPECT_EQ(errorOf(api::stopRecoveryPool(_server)), "there is no recovery pool for this server");
}

}  // namespace core_vault_test
}  // namespace tarvex
