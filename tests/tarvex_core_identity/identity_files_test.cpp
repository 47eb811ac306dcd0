/*
 * Checks the identity key file, the security alert store and the verified peer store against a
 * real folder on disk. The fixture starts libsodium and then draws fresh random entropy, so the
 * order in its set-up matters. The tests write through the production classes, spoil or replace
 * the raw bytes with two small helpers, and read the result back, in the persistence tests through
 * a newly built object, so that a value held in memory cannot pass for one that was saved.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core_failure.h"
#include "identity/identity_key_file.h"
#include "identity/security_alert_store.h"
#include "identity/verified_peer_store.h"

namespace tarvex::corelib {
namespace identity_files_test {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole file or creates it. The stream is a temporary, so it is flushed and closed at
// the end of the statement and the next step of a test already reads the new bytes.
void overwrite(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class IdentityFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // sodium_init returns 0 the first time, 1 when the library is already set up and -1 on
        // failure, so several tests in one process pass this check.
        ASSERT_GE(sodium_init(), 0);
        randombytes_buf(_entropy.data(), _entropy.size());
    }

    fs::path folder() const { return _dir.path().toStdString(); }
    fs::path keyFile() const { return folder() / IdentityKeyFile::kFileName; }

    QTemporaryDir _dir;
    SecretBytes _entropy{32};
};

TEST_F(IdentityFilesTest, ASealedFileOpensOnlyWithItsPassword) {
    IdentityKeyFile::writeProtected(folder(), _entropy, "correct horse", kInteractivePasswordHashCost);
    const auto file = IdentityKeyFile::readFrom(folder());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->protection(), IdentityKeyFile::Protection::password);
    EXPECT_TRUE(file->open(std::string("correct horse")) == _entropy);
    EXPECT_FALSE(file->tryOpen(std::string("correct horsE")));
    EXPECT_FALSE(file->tryOpen(std::nullopt));
    try {
        file->open(std::string("wrong"));
        FAIL();
    } catch (const CoreFailure& e) {
        EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fs::status(keyFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Only the file itself is left: no temporary file survives the write.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(IdentityFilesTest, AChangedByteAnywhereInASealedFileStopsItOpening) {
    IdentityKeyFile::writeProtected(folder(), _entropy, "pw", kInteractivePasswordHashCost);
    const std::string original = contentsOf(keyFile());
    // The cost, the salt, the nonce and the sealed bytes; a cost changed within the accepted
    // range is caught by the authentication of the header.
    for (std::size_t offset :
         {std::size_t{6}, std::size_t{22}, std::size_t{38}, std::size_t{62}, original.size() - 1}) {
        std::string changed = original;
        // Flipping the lowest bit changes the byte whatever its value was, and each round starts
        // again from the original, so exactly one byte is wrong at a time.
        changed[offset] = static_cast<char>(changed[offset] ^ 0x01);
        overwrite(keyFile(), changed);
        try {
            const auto file = IdentityKeyFile::readFrom(folder());
            EXPECT_FALSE(file->tryOpen(std::string("pw"))) << offset;
        } catch (const CoreFailure&) {
            // refused as damaged before any key derivation: as good
        }
    }
}

TEST_F(IdentityFilesTest, DamagedFilesAreRefusedWithAClearText) {
    // The explicit length of 6 keeps the zero byte that would otherwise end the literal. Measured
    // against TVXK, 1, 0 and 32 payload bytes, the middle cases change one thing each: a fifth
    // byte of 2, a payload of 31 bytes, a sixth byte of 7.
    const std::string cases[] = {"",
                                 "TVXK",
                                 std::string("TVXK\x02\x00", 6) + std::string(32, 'a'),
                                 std::string("TVXK\x01\x00", 6) + std::string(31, 'a'),
                                 std::string("TVXK\x01\x07", 6) + std::string(32, 'a'),
                                 "not a key file at all"};
    for (const auto& bytes : cases) {
        overwrite(keyFile(), bytes);
        try {
            IdentityKeyFile::readFrom(folder());
            FAIL() << bytes.size();
        } catch (const CoreFailure& e) {
            EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
        }
    }
    // A sealed file asking for a cost beyond what the core would use is refused before deriving.
    IdentityKeyFile::writeProtected(folder(), _entropy, "pw", kInteractivePasswordHashCost);
    std::string huge = contentsOf(keyFile());
    // The limit starts at offset 14 with its lowest byte first, so offset 21 holds its highest
    // byte and 0x7f there asks for about 9.2e18 bytes.
    huge[14 + 7] = 0x7f;  // memory limit far above the "sensitive" level
    overwrite(keyFile(), huge);
    EXPECT_THROW(IdentityKeyFile::readFrom(folder()), CoreFailure);
}

TEST_F(IdentityFilesTest, CreatingNewNeverReplacesAnExistingFile) {
    ASSERT_TRUE(IdentityKeyFile::writeUnprotected(folder(), _entropy, /*createNew=*/true));
    SecretBytes other(32);
    randombytes_buf(other.data(), other.size());
    // A refusal is a plain false, not an exception. The checks below show that the first entropy
    // is still there and that no temporary file was left.
    EXPECT_FALSE(IdentityKeyFile::writeUnprotected(folder(), other, /*createNew=*/true));
    EXPECT_TRUE(IdentityKeyFile::readFrom(folder())->open(std::nullopt) == _entropy);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(IdentityFilesTest, AcknowledgingStampsOnlyThatIdentitysOpenAlertsAndPersists) {
    SecurityAlertStore store(folder());
    EXPECT_TRUE(store.list().empty());
    store.raise({"a1", "peerA", "new_device", "a new device", 100, std::nullopt});
    store.raise({"b1", "peerB", "rekeyed", "", 110, std::nullopt});
    store.raise({"a0", "peerA", "rekeyed", "", 50, 60});
    store.acknowledgeForPeer("peerA", 500);

    // A second store on the same folder has to read the file, which proves that the
    // acknowledgement was saved and not just held by the first object.
    const auto alerts = SecurityAlertStore(folder()).list();
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[0], (SecurityAlert{"a1", "peerA", "new_device", "a new device", 100, 500}));
    EXPECT_EQ(alerts[1].acknowledgedAt, std::nullopt);
    EXPECT_EQ(alerts[2].acknowledgedAt, 60);  // an earlier acknowledgement stays
}

TEST_F(IdentityFilesTest, AnAlertFileOfTheEarlierFormIsReadAndGoesOnInLines) {
    const fs::path file = folder() / SecurityAlertStore::kFileName;
    overwrite(file, R"({
  "alerts": [
    {"acknowledgedAt": null, "createdAt": 5, "detail": "d", "id": "old", "kind": "new_device", "peerId": "peerA"}
  ],
  "version": 1
})");
    SecurityAlertStore store(folder());
    ASSERT_EQ(store.list().size(), 1u);
    store.raise({"new", "peerB", "rekeyed", "", 7, std::nullopt});
    store.acknowledgeForPeer("peerA", 9);
    const auto alerts = SecurityAlertStore(folder()).list();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0], (SecurityAlert{"old", "peerA", "new_device", "d", 5, 9}));
    EXPECT_EQ(alerts[1], (SecurityAlert{"new", "peerB", "rekeyed", "", 7, std::nullopt}));
    const auto text = contentsOf(file);
    // The replaced document had five line breaks, so three shows that it was rewritten as lines,
    // not appended to.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);  // two alerts, one acknowledgement
}

TEST_F(IdentityFilesTest, ADamagedTrustFileFailsAndIsLeftAsItWas) {
    const fs::path alerts = folder() / SecurityAlertStore::kFileName;
    const fs::path peers = folder() / VerifiedPeerStore::kFileName;
    overwrite(alerts, "{\"alerts\": [ {\"id\": 1");
    overwrite(peers, "[]");
    // The stores are built inside the macro, so the refusal may come from the constructor or from
    // the call. The peers file is valid JSON of the wrong shape, while the alerts file is cut
    // short.
    EXPECT_THROW(SecurityAlertStore(folder()).acknowledgeForPeer("p", 1), CoreFailure);
    EXPECT_THROW(VerifiedPeerStore(folder()).add("p", 1), CoreFailure);
    EXPECT_EQ(contentsOf(alerts), "{\"alerts\": [ {\"id\": 1");
    EXPECT_EQ(contentsOf(peers), "[]");
}

}  // namespace identity_files_test
}  // namespace tarvex::corelib
