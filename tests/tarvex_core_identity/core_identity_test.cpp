// The identity service as the application reaches it: through the bridge and the real core
// library, with the data folder in a temporary directory. Every case runs in its own process.

#include <gtest/gtest.h>
#include <sodium.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <qcoro/qcorotask.h>

#include "await_task.h"
#include "bridge/api/identity.h"
#include "bridge/api/verification.h"
#include "bridge/core_bridge.h"
#include "bridge/core_errors.h"
#include "identity/bip39.h"
#include "identity/bip39_wordlist.h"
#include "identity/identity_key_file.h"
#include "identity/identity_key_pair.h"
#include "identity/password_hash_cost.h"
#include "identity/security_alert_store.h"

namespace tarvex {
namespace core_identity_test {

namespace fs = std::filesystem;
using corelib::IdentityKeyFile;
using corelib::SecretBytes;

// Awaits a call that is expected to fail and returns the text of its CoreError. A call that
// succeeds gives "(no error)", which holds none of the words the tests look for, so a missing
// failure is noticed. Other exceptions pass through and fail the test.
template <typename T>
std::string coreErrorOf(QCoro::Task<T> task) {
    try {
        testing::awaitTask(std::move(task));
    } catch (const CoreError& e) {
        return e.what();
    }
    return "(no error)";
}

std::string contentsOf(const fs::path& path) {
    // Binary mode keeps the bytes unchanged, which comparing key files needs. A file that cannot
    // be opened reads as an empty string, so equal contents alone do not prove that the file
    // exists.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t wordCount(const std::string& text) {
    std::size_t count = 0;
    // Adds one where a word starts, at a character that is not a space and stands first or after a
    // space: "ab  cd" gives 2, at indexes 0 and 4. Testing i == 0 first keeps text[i - 1] from
    // reading before the start.
    for (std::size_t i = 0; i < text.size(); ++i) count += text[i] != ' ' && (i == 0 || text[i - 1] == ' ');
    return count;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

fs::perms permissionsOf(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::all;
}

// Gives a test two temporary data folders, which can stand for two installations or two people. A
// test starts in home(); one that moves to other() has to switch back itself before it checks
// home() through the bridge again.
class CoreIdentityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(_home.isValid());
        // The environment is set before init(), so the core already finds the temporary folder
        // when it starts. The last argument replaces a value inherited from the shell.
        setenv("TARVEX_DATA_DIR", home().c_str(), 1);
        setenv("TARVEX_PASSWORD_HASH_COST", "interactive", 1);
        testing::awaitTask(CoreBridge::instance().init());
    }

    fs::path home() const { return _home.path().toStdString(); }
    fs::path other() const { return _other.path().toStdString(); }

    // Works in another folder for one call and comes back: the core forgets an unlocked identity
    // once it serves another folder, so the next call reads the identity from disk.
    void reloadFromDisk() {
        testing::awaitTask(api::setDataDir(other().string()));
        // This is the one request made while the other folder is set. Without it the path would
        // change and change back with nothing served from the other folder, and the identity could
        // stay unlocked in memory.
        testing::awaitTask(api::getIdentityProtectionStatus());
        testing::awaitTask(api::setDataDir(home().string()));
    }

    QTemporaryDir _home;
    QTemporaryDir _other;
};

// Follows one identity through creation, a second call in the same run and a reload from disk. The
// peer id and the device key's text must stay the same throughout, and the phrase may appear in
// the first result only.
TEST_F(CoreIdentityTest, CreatesAnIdentityOnceAndHandsOutItsPhraseOnlyThen) {
    const auto created = testing::awaitTask(api::loadOrCreateIdentity());
    ASSERT_TRUE(created.mnemonic);
    EXPECT_EQ(wordCount(*created.mnemonic), 24u) << *created.mnemonic;
    EXPECT_EQ(created.peerId.rfind("12D3KooW", 0), 0u) << created.peerId;
    // The phrase is the identity: its key pair has the peer id the core reports.
    EXPECT_EQ(corelib::IdentityKeyPair::fromEntropy(corelib::bip39PhraseToEntropy(*created.mnemonic).view())
                  .peerId(),
              created.peerId);
    // The second text names this installation's device key, which is not the identity's.
    EXPECT_EQ(created.extraText.rfind("12D3KooW", 0), 0u);
    EXPECT_NE(created.extraText, created.peerId);

    for (const char* name : {"identity.key", "identity.device"}) {
        ASSERT_TRUE(fs::exists(home() / name)) << name;
        EXPECT_EQ(permissionsOf(home() / name), fs::perms::owner_read | fs::perms::owner_write) << name;
    }
    // Taken before the reload, so that the comparison further down shows that unlocking and
    // loading do not rewrite the device file.
    const std::string deviceFile = contentsOf(home() / "identity.device");

    const auto again = testing::awaitTask(api::loadOrCreateIdentity());
    EXPECT_EQ(again.peerId, created.peerId);
    EXPECT_FALSE(again.mnemonic);

    reloadFromDisk();
    const auto unlocked = testing::awaitTask(api::unlockIdentity());
    EXPECT_EQ(unlocked.peerId, created.peerId);
    EXPECT_EQ(unlocked.extraText, created.extraText);
    EXPECT_FALSE(unlocked.mnemonic);
    const auto reloaded = testing::awaitTask(api::loadOrCreateIdentity());
    EXPECT_EQ(reloaded.peerId, created.peerId);
    EXPECT_FALSE(reloaded.mnemonic);
    EXPECT_EQ(contentsOf(home() / "identity.device"), deviceFile);

    const auto status = testing::awaitTask(api::getIdentityProtectionStatus());
    EXPECT_EQ(status, (wire::ProtectionStatus{false, false, false, false}));
}

// Unlocking, unlike loadOrCreateIdentity, must not make an identity; otherwise a wrong data folder
// would quietly yield a new peer id.
TEST_F(CoreIdentityTest, UnlockingAnEmptyFolderFailsAndCreatesNothing) {
    const auto text = coreErrorOf(api::unlockIdentity());
    EXPECT_TRUE(contains(text, "no identity")) << text;
    EXPECT_FALSE(fs::exists(home() / "identity.key"));
    EXPECT_FALSE(fs::exists(home() / "identity.device"));
    EXPECT_EQ(testing::awaitTask(api::getIdentityProtectionStatus()),
              (wire::ProtectionStatus{false, false, false, false}));
}

TEST_F(CoreIdentityTest, RestoringThePhraseElsewhereGivesTheSamePeerId) {
    const auto created = testing::awaitTask(api::loadOrCreateIdentity());
    testing::awaitTask(api::setDataDir(other().string()));

    // The way a user might type it: other spacing, capitals.
    std::string typed = "  " + *created.mnemonic + "\n";
    // Turns the leading spaces and those between the words into tabs. The last two characters, a
    // letter and the newline, are outside the range. Index 3 is then the second letter of the
    // first word, so "abandon" would become "aBandon".
    std::replace(typed.begin(), typed.end() - 2, ' ', '\t');
    typed[3] = static_cast<char>(std::toupper(typed[3]));
    const auto restored = testing::awaitTask(api::restoreIdentityFromMnemonic(typed));
    EXPECT_EQ(restored.peerId, created.peerId);
    EXPECT_FALSE(restored.mnemonic);
    EXPECT_NE(restored.extraText, created.extraText);  // another installation, another device key
    EXPECT_EQ(testing::awaitTask(api::unlockIdentity()).peerId, created.peerId);
    EXPECT_EQ(testing::awaitTask(api::loadOrCreateIdentity()).peerId, created.peerId);
}

TEST_F(CoreIdentityTest, RestoringABadPhraseSaysWhyAndKeepsTheIdentity) {
    const auto created = testing::awaitTask(api::loadOrCreateIdentity());
    const std::string phrase = *created.mnemonic;
    const auto firstSpace = phrase.find(' ');
    // The last word with its lowest bit flipped: every word known, the same entropy, and one bit
    // of the checksum wrong. (Swapping two words would leave the checksum right one time in 256.)
    const auto lastSpace = phrase.rfind(' ');
    const auto& words = corelib::bip39EnglishWords();
    const auto last = std::find(words.begin(), words.end(), phrase.substr(lastSpace + 1));
    ASSERT_NE(last, words.end());
    // The list has 2048 words, so an index is 11 bits and flipping the lowest stays in range: 6
    // becomes 7 and 7 becomes 6. In a 24-word phrase the last word carries 3 bits of entropy and
    // then the 8 checksum bits, so the flipped bit belongs to the checksum.
    const std::string wrongSum = phrase.substr(0, lastSpace + 1) +
                                 std::string(words[static_cast<std::size_t>(last - words.begin()) ^ 1]);
    // The cases drop the first word, replace it with an unknown one, and break the checksum. The
    // space at the end of "word 1 " keeps the check from passing on a message about word 12.
    const std::pair<std::string, std::string> cases[] = {
        {phrase.substr(firstSpace + 1), "24 words, not 23"},
        {"qwertyuiop" + phrase.substr(firstSpace), "word 1 "},
        {wrongSum, "checksum"},
    };
    const std::string keyFile = contentsOf(home() / "identity.key");
    for (const auto& [bad, expected] : cases) {
        const auto text = coreErrorOf(api::restoreIdentityFromMnemonic(bad));
        EXPECT_TRUE(contains(text, expected)) << text;
    }
    // A refused phrase must leave the key file untouched. The reload that follows shows that the
    // file still gives the identity, and not just the copy in memory.
    EXPECT_EQ(contentsOf(home() / "identity.key"), keyFile);
    reloadFromDisk();
    EXPECT_EQ(testing::awaitTask(api::loadOrCreateIdentity()).peerId, created.peerId);
}

// Takes one key file through enabling, changing and removing a password. The reloads matter: while
// the identity is unlocked in memory, loading works without a password, so only a fresh read shows
// what the file demands.
TEST_F(CoreIdentityTest, APasswordSealsTheKeyFileAndIsNeededToUnlock) {
    const auto created = testing::awaitTask(api::loadOrCreateIdentity());
    const auto entropy = corelib::bip39PhraseToEntropy(*created.mnemonic);
    const auto keys = corelib::IdentityKeyPair::fromEntropy(entropy.view());
    testing::awaitTask(api::enablePasswordProtection("first secret"));
    EXPECT_EQ(testing::awaitTask(api::getIdentityProtectionStatus()),
              (wire::ProtectionStatus{true, true, false, false}));

    // Neither the entropy, nor the signing seed, nor the phrase lies in the file.
    const std::string file = contentsOf(home() / "identity.key");
    const std::string rawEntropy(reinterpret_cast<const char*>(entropy.data()), entropy.size());
    // libsodium stores an Ed25519 secret key as the 32-byte seed followed by the public key, so
    // the first 32 bytes are the seed.
    const std::string rawSeed(reinterpret_cast<const char*>(keys.secretKey().data()), 32);
    EXPECT_FALSE(contains(file, rawEntropy));
    EXPECT_FALSE(contains(file, rawSeed));
    // Cuts at the first space from index 12 on, so whole words are searched for. A BIP39 word has
    // at most 8 letters, which makes this at least two words and 12 characters, too long to turn
    // up by chance.
    EXPECT_FALSE(contains(file, created.mnemonic->substr(0, created.mnemonic->find(' ', 12))));
    EXPECT_EQ(permissionsOf(home() / "identity.key"), fs::perms::owner_read | fs::perms::owner_write);

    reloadFromDisk();
    // Tries no password, one that differs only in the case of its last letter, and
    // loadOrCreateIdentity, which must refuse as well and not put a new identity in place of the
    // sealed one.
    const std::function<QCoro::Task<wire::IdentityInfo>()> refused[] = {
        [] { return api::unlockIdentity(); },
        [] { return api::unlockIdentity(std::string("first secreT")); },
        [] { return api::loadOrCreateIdentity(); },
    };
    for (const auto& call : refused) {
        const auto text = coreErrorOf(call());
        EXPECT_TRUE(contains(text, "password")) << text;
    }
    EXPECT_TRUE(contains(coreErrorOf(api::safetyNumberWith(created.peerId)), "not unlocked"));
    EXPECT_EQ(testing::awaitTask(api::unlockIdentity(std::string("first secret"))).peerId, created.peerId);
    EXPECT_EQ(testing::awaitTask(api::loadOrCreateIdentity()).peerId, created.peerId);
    EXPECT_TRUE(contains(coreErrorOf(api::enablePasswordProtection("again")), "already"));

    // Both refusals must leave the first password in force, since the change after them still
    // gives it as the old one.
    EXPECT_TRUE(contains(coreErrorOf(api::changePassword("nope", "second secret")), "password"));
    EXPECT_TRUE(contains(coreErrorOf(api::changePassword("first secret", "")), "empty"));
    testing::awaitTask(api::changePassword("first secret", "second secret"));
    EXPECT_NE(contentsOf(home() / "identity.key"), file);  // freshly salted
    reloadFromDisk();
    EXPECT_TRUE(contains(coreErrorOf(api::unlockIdentity(std::string("first secret"))), "password"));
    EXPECT_EQ(testing::awaitTask(api::unlockIdentity(std::string("second secret"))).peerId, created.peerId);

    EXPECT_TRUE(contains(coreErrorOf(api::removePasswordProtection("first secret")), "password"));
    testing::awaitTask(api::removePasswordProtection("second secret"));
    EXPECT_EQ(testing::awaitTask(api::getIdentityProtectionStatus()),
              (wire::ProtectionStatus{false, false, false, false}));
    reloadFromDisk();
    EXPECT_EQ(testing::awaitTask(api::unlockIdentity()).peerId, created.peerId);
    EXPECT_TRUE(contains(coreErrorOf(api::removePasswordProtection("second secret")), "no password"));
}

// The phrase alone is enough to replace a sealed key file. Restoring asks for no password and
// leaves the identity unprotected, so a password has to be enabled anew afterwards.
TEST_F(CoreIdentityTest, RestoringFromThePhraseRemovesAForgottenPassword) {
    const auto created = testing::awaitTask(api::loadOrCreateIdentity());
    testing::awaitTask(api::enablePasswordProtection("forgotten"));
    reloadFromDisk();
    ASSERT_TRUE(contains(coreErrorOf(api::unlockIdentity()), "password"));
    testing::awaitTask(api::restoreIdentityFromMnemonic(*created.mnemonic));
    EXPECT_EQ(testing::awaitTask(api::unlockIdentity()).peerId, created.peerId);
    EXPECT_FALSE(testing::awaitTask(api::getIdentityProtectionStatus()).isProtected);
}

TEST_F(CoreIdentityTest, ChecksTheIdentityOfAnotherProfileFolder) {
    // The test calls randombytes_buf itself, so libsodium has to be ready. sodium_init returns 0,
    // or 1 if it was already initialised, and -1 on failure.
    ASSERT_GE(sodium_init(), 0);
    const auto current = testing::awaitTask(api::loadOrCreateIdentity());
    QTemporaryDir sealedDir, openDir, emptyDir;
    SecretBytes entropy(32);
    randombytes_buf(entropy.data(), entropy.size());
    // Both folders get the same entropy and differ only in the sealing. The files are written
    // directly and not through the bridge, which keeps the running identity out of it.
    IdentityKeyFile::writeProtected(sealedDir.path().toStdString(), entropy, "theirs",
                                    corelib::kInteractivePasswordHashCost);
    IdentityKeyFile::writeUnprotected(openDir.path().toStdString(), entropy);
    const std::string sealed = sealedDir.path().toStdString();
    const std::string open = openDir.path().toStdString();

    EXPECT_EQ(testing::awaitTask(api::identityProtectionStatusAt(sealed)),
              (wire::ProtectionStatus{true, true, false, false}));
    EXPECT_EQ(testing::awaitTask(api::identityProtectionStatusAt(open)),
              (wire::ProtectionStatus{false, false, false, false}));
    // For a sealed folder a wrong or absent password is answered with false and is not an error. A
    // folder without a password answers true when none is given.
    EXPECT_TRUE(testing::awaitTask(api::verifyIdentityPasswordAt(sealed, std::string("theirs"))));
    EXPECT_FALSE(testing::awaitTask(api::verifyIdentityPasswordAt(sealed, std::string("Theirs"))));
    EXPECT_FALSE(testing::awaitTask(api::verifyIdentityPasswordAt(sealed)));
    EXPECT_TRUE(testing::awaitTask(api::verifyIdentityPasswordAt(open)));
    // Where there is no identity the calls must fail. An answer of false would read as a wrong
    // password. The second entry is an empty path.
    for (const std::string& folder : {emptyDir.path().toStdString(), std::string()}) {
        EXPECT_NE(coreErrorOf(api::identityProtectionStatusAt(folder)), "(no error)") << folder;
        EXPECT_NE(coreErrorOf(api::verifyIdentityPasswordAt(folder)), "(no error)") << folder;
    }
    // Looking at other folders leaves the running identity as it was.
    EXPECT_EQ(testing::awaitTask(api::loadOrCreateIdentity()).peerId, current.peerId);
    EXPECT_FALSE(fs::exists(emptyDir.path().toStdString() + "/identity.key"));
}

TEST_F(CoreIdentityTest, DeviceProtectionIsNotAvailableAndSaysSo) {
    testing::awaitTask(api::loadOrCreateIdentity());
    EXPECT_FALSE(testing::awaitTask(api::getIdentityProtectionStatus()).keychainAvailable);
    // Turning the password at launch off is refused with the same word in the error as the
    // keychain calls. Turning it on is accepted below, where a CoreError would fail the test.
    const std::function<QCoro::Task<wire::Unit>()> refused[] = {
        [] { return api::enableOsKeychainProtection(); },
        [] { return api::disableOsKeychainProtection(); },
        [] { return api::setRequirePasswordOnLaunch(false); },
    };
    for (const auto& call : refused) {
        const auto text = coreErrorOf(call());
        EXPECT_TRUE(contains(text, "keychain")) << text;
    }
    testing::awaitTask(api::setRequirePasswordOnLaunch(true));  // what happens here anyway
}

TEST_F(CoreIdentityTest, SafetyNumbersAgreeFromBothSides) {
    const auto mine = testing::awaitTask(api::loadOrCreateIdentity());
    testing::awaitTask(api::setDataDir(other().string()));
    const auto theirs = testing::awaitTask(api::loadOrCreateIdentity());
    const auto seenByThem = testing::awaitTask(api::safetyNumberWith(mine.peerId));
    testing::awaitTask(api::setDataDir(home().string()));
    // Back in the home folder the identity has to be loaded again, because safetyNumberWith fails
    // with "not unlocked" otherwise. The key file exists, so this is the same peer as mine.
    testing::awaitTask(api::loadOrCreateIdentity());
    const auto seenByMe = testing::awaitTask(api::safetyNumberWith(theirs.peerId));

    EXPECT_EQ(seenByMe, seenByThem);
    EXPECT_EQ(seenByMe.size(), 60u);
    EXPECT_TRUE(std::all_of(seenByMe.begin(), seenByMe.end(), [](char c) { return c >= '0' && c <= '9'; }));
    const auto formatted = api::formatSafetyNumber(seenByMe);
    // Sixty digits in groups of five make 12 groups with 11 spaces between them, 71 characters.
    EXPECT_EQ(formatted.size(), 60u + 11u);
    EXPECT_EQ(formatted.substr(0, 6), seenByMe.substr(0, 5) + " ");
    EXPECT_TRUE(api::safetyNumbersMatch(seenByMe, formatted));
    EXPECT_TRUE(api::safetyNumbersMatch(seenByMe, " " + seenByMe + "\n"));
    std::string oneOff = seenByMe;
    oneOff[59] = oneOff[59] == '0' ? '1' : '0';
    EXPECT_FALSE(api::safetyNumbersMatch(seenByMe, oneOff));

    EXPECT_NE(testing::awaitTask(api::safetyNumberWith(mine.peerId)), seenByMe);
    const auto text = coreErrorOf(api::safetyNumberWith("12D3KooWnot-an-id"));
    EXPECT_TRUE(contains(text, "not a valid peer id")) << text;
}

TEST_F(CoreIdentityTest, VerifiedPeersPersistPerDataFolder) {
    const auto x = testing::awaitTask(api::loadOrCreateIdentity()).peerId;
    testing::awaitTask(api::setDataDir(other().string()));
    const auto y = testing::awaitTask(api::loadOrCreateIdentity()).peerId;
    testing::awaitTask(api::setDataDir(home().string()));

    EXPECT_TRUE(testing::awaitTask(api::getVerifiedPeers()).items().empty());
    testing::awaitTask(api::setPeerVerified(x));
    testing::awaitTask(api::setPeerVerified(y));
    // Taken before x is verified a second time. The comparison below covers order and times, so a
    // repeat must neither move x nor renew its time.
    const auto first = testing::awaitTask(api::getVerifiedPeers()).items();
    testing::awaitTask(api::setPeerVerified(x));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].first, x);
    EXPECT_EQ(first[1].first, y);
    EXPECT_GT(first[0].second, 1'600'000'000'000);                          // milliseconds since the epoch
    EXPECT_EQ(testing::awaitTask(api::getVerifiedPeers()).items(), first);  // verifying again changes nothing

    testing::awaitTask(api::removePeerVerified(y));
    testing::awaitTask(api::removePeerVerified(y));  // not verified: nothing to do
    EXPECT_TRUE(contains(coreErrorOf(api::setPeerVerified("someone")), "not a valid peer id"));

    // The list belongs to the data folder: the other one shows no peers, and coming back finds x
    // with its first time.
    testing::awaitTask(api::setDataDir(other().string()));
    EXPECT_TRUE(testing::awaitTask(api::getVerifiedPeers()).items().empty());
    testing::awaitTask(api::setDataDir(home().string()));
    const auto kept = testing::awaitTask(api::getVerifiedPeers()).items();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], first[0]);
    EXPECT_TRUE(fs::exists(home() / "verified_peers.json"));
}

TEST_F(CoreIdentityTest, AcknowledgesTheStoredAlertsOfOneIdentity) {
    // The alerts are raised through this object but acknowledged through the bridge, so list() has
    // to show a change that the core made in the same folder.
    corelib::SecurityAlertStore store(home());
    store.raise({"1", "12D3KooWA", "new_device", "phone", 10, std::nullopt});
    store.raise({"2", "12D3KooWB", "new_device", "laptop", 20, std::nullopt});
    testing::awaitTask(api::acknowledgeSecurityAlertsForPeer("12D3KooWA"));
    const auto alerts = store.list();
    // An acknowledged alert is marked and stays in the list, and the other identity's alert stays
    // open.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_TRUE(alerts[0].acknowledgedAt);
    EXPECT_FALSE(alerts[1].acknowledgedAt);
    // Without any stored alert there is nothing to acknowledge, and no file appears.
    testing::awaitTask(api::setDataDir(other().string()));
    testing::awaitTask(api::acknowledgeSecurityAlertsForPeer("12D3KooWA"));
    EXPECT_FALSE(fs::exists(other() / "security_alerts.json"));
}

}  // namespace core_identity_test
}  // namespace tarvex
