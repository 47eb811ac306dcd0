// The storage operations through the real bridge and the real core library, each case in its
// own process with its own data folder. Messages reach the store through the node, so the cases
// that read them prepare "messages.db" with the store class before the core opens it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>

#include "await_task.h"
#include "core_error_of.h"
#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "bridge/core_errors.h"
#include "bridge/api/identity.h"
#include "identity/identity_service.h"
#include "store/message_store.h"
#include "store/settings_store.h"
#include "store/store_registry.h"
#include "store_test_support.h"

namespace tarvex {
namespace core_store_test {

using corelib::testing::channelMessage;
using corelib::testing::dm;
using tarvex::testing::awaitTask;
using tarvex::testing::errorOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Returns the vector by value, so a case can keep the elements after the awaited list is gone and
// compare them with plain container matchers.
template <typename T>
std::vector<T> itemsOf(const wire::List<T>& list) {
    return list.items();
}

// Reduces a list to its texts in list order, so one comparison checks content and order together.
// The call inside is fully qualified because an unqualified textsOf would find this template,
// which takes no vector.
template <typename Message>
std::vector<std::string> textsOf(const wire::List<Message>& list) {
    return corelib::testing::textsOf(list.items());
}

// Gives each case an empty folder and points the core at it, but starts nothing. The steps stay
// apart because some cases must place files in the folder before init(), and others test the time
// between init() and openStore().
class CoreStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no case goes on without a
        // folder of its own.
        ASSERT_TRUE(_dir.isValid());
        // Has to happen before init(). The 1 replaces a value inherited from the environment, and
        // setenv copies the text, so the temporary byte array may end with this line.
        setenv("TARVEX_DATA_DIR", _dir.path().toUtf8().constData(), 1);
    }

    void init() { awaitTask(CoreBridge::instance().init()); }
    // The message store opens for the unlocked identity, whose key seals it.
    void openStore() {
        awaitTask(api::loadOrCreateIdentity());
        awaitTask(api::openMessageStore());
    }
    // The same store opened here, in the test's own process, with the key of the same identity.
    std::unique_ptr<corelib::MessageStore> reopenHere() {
        // Call this after openStore(): the identity then already exists in the data folder and is
        // loaded here, so the derived key fits the file. In a folder without one, a new identity
        // would be created instead.
        corelib::IdentityService::instance().loadOrCreate();
        const auto key =
            corelib::IdentityService::instance().derivedKey(corelib::StoreRegistry::kMessageStoreKeyContext);
        // This is a second connection to the file beside the core's own; the caller owns it, and
        // it closes with the pointer.
        return std::make_unique<corelib::MessageStore>(dataDir() / "messages.db", key);
    }
    std::filesystem::path dataDir() const { return _dir.path().toStdString(); }

    // Deletes the folder and all its contents when the fixture is destroyed.
    QTemporaryDir _dir;
};

TEST_F(CoreStoreTest, ASettingIsAbsentUntilWrittenAndEmptyWhenClearedWithEmptyText) {
    init();
    EXPECT_EQ(awaitTask(api::loadSetting("gif_proxy_url")), std::nullopt);
    awaitTask(api::saveSetting("gif_proxy_url", "https://proxy.example"));
    EXPECT_EQ(awaitTask(api::loadSetting("gif_proxy_url")), "https://proxy.example");
    awaitTask(api::saveSetting("gif_proxy_url", ""));
    EXPECT_EQ(awaitTask(api::loadSetting("gif_proxy_url")), std::string());
    // Lookup goes by the whole key: the stored key is a prefix of this one and must not answer for
    // it.
    EXPECT_EQ(awaitTask(api::loadSetting("gif_proxy_url_other")), std::nullopt);
    // Empty text is a legal value, as shown above, but an empty key is refused.
    EXPECT_THAT(errorOf(api::saveSetting("", "x")), HasSubstr("must not be empty"));
    // Settings work after init() alone; no identity or message store has been opened in this case.
    EXPECT_TRUE(std::filesystem::exists(dataDir() / "settings.db"));
}

TEST_F(CoreStoreTest, LocalNicknamesAreSetListedClearedAndSurviveARestart) {
    // The nickname holders keep their whole map as compact JSON under one key, texts untrimmed.
    init();
    const std::string both = R"({"12D3KooWada":"  Ada  ","12D3KooWbee":"Bee \u2764"})";
    const std::string one = R"({"12D3KooWada":"  Ada  "})";
    EXPECT_EQ(awaitTask(api::loadSetting("local_nicknames")), std::nullopt);
    awaitTask(api::saveSetting("local_nicknames", both));
    EXPECT_EQ(awaitTask(api::loadSetting("local_nicknames")), both);
    // One nickname is cleared by saving the shorter map: a save replaces the whole value and
    // merges nothing.
    awaitTask(api::saveSetting("local_nicknames", one));
    EXPECT_EQ(awaitTask(api::loadSetting("local_nicknames")), one);

    // Another data folder and back reopens the store; the file itself holds the map.
    QTemporaryDir other;
    // The new folder has no settings, so nullopt is due. Getting the map here would mean the first
    // folder's store was still answering.
    awaitTask(api::setDataDir(other.path().toStdString()));
    EXPECT_EQ(awaitTask(api::loadSetting("local_nicknames")), std::nullopt);
    awaitTask(api::setDataDir(dataDir().string()));
    EXPECT_EQ(awaitTask(api::loadSetting("local_nicknames")), one);
    // Reads past the bridge with a connection of its own, which shows that the value is in the
    // file and not just in the core's memory.
    EXPECT_EQ(corelib::SettingsStore(dataDir() / "settings.db").load("local_nicknames"), one);

    awaitTask(api::saveSetting("local_nicknames", "{}"));
    EXPECT_EQ(awaitTask(api::loadSetting("local_nicknames")), "{}");
}

TEST_F(CoreStoreTest, PrefixQueriesReturnWholeKeysAndTakeWildcardsLiterally) {
    init();
    // The keys are near misses. "seenx" lacks the colon, and "notif%" or "notif_" read as a LIKE
    // pattern would match all three notif keys instead of one.
    for (const char* key : {"seen:dm:peer1", "seen:ch:srv:gen", "seenx", "notif:srv", "notif%:x", "notif_y"})
        awaitTask(api::saveSetting(key, std::string("v-") + key));
    const auto seen = itemsOf(awaitTask(api::loadSettingsWithPrefix("seen:")));
    // Sorted by key, not by time of writing: seen:ch comes first although seen:dm was saved before
    // it.
    EXPECT_EQ(seen, (std::vector<wire::SettingEntry>{{"seen:ch:srv:gen", "v-seen:ch:srv:gen"},
                                                     {"seen:dm:peer1", "v-seen:dm:peer1"}}));
    EXPECT_THAT(itemsOf(awaitTask(api::loadSettingsWithPrefix("notif%"))),
                ElementsAre(wire::SettingEntry{"notif%:x", "v-notif%:x"}));
    EXPECT_THAT(itemsOf(awaitTask(api::loadSettingsWithPrefix("notif_"))),
                ElementsAre(wire::SettingEntry{"notif_y", "v-notif_y"}));
    EXPECT_THAT(itemsOf(awaitTask(api::loadSettingsWithPrefix("nothing:"))), IsEmpty());
}

TEST_F(CoreStoreTest, MessageStoreOperationsWaitForTheStoreToOpen) {
    init();
    // After init() a read and a write are both refused with the same text, which callers can tell
    // from an empty result.
    EXPECT_EQ(errorOf(api::loadMessages("p", 200u)), "the message store is not open");
    EXPECT_EQ(errorOf(api::blockPeer("p")), "the message store is not open");
    openStore();
    awaitTask(api::openMessageStore());  // a second open keeps the store
    EXPECT_TRUE(std::filesystem::exists(dataDir() / "messages.db"));
    // Once open, an empty store answers with empty lists, zero or nullopt and raises no error.
    EXPECT_THAT(textsOf(awaitTask(api::loadMessages("p", 200u))), IsEmpty());
    EXPECT_EQ(awaitTask(api::countAllDmMessages()), 0u);
    EXPECT_EQ(awaitTask(api::getProfileLight("p")), std::nullopt);
    EXPECT_THAT(itemsOf(awaitTask(api::loadReactions(wire::List<std::string>{"m1"}))), IsEmpty());
}

TEST_F(CoreStoreTest, ReadsAStoredDirectConversation) {
    {
        // The inner scope closes this connection before the core starts. The file is written
        // without a key, and the core still has to read it when it opens the store for an
        // identity.
        corelib::MessageStore store(dataDir() / "messages.db");
        store.insertDirectMessages(
            std::vector{dm("peer", "hello there", 100, "m1"), dm("peer", "my reply", 200, "m2", true),
                        dm("peer", "a lantern please", 300, "m3"), dm("other", "elsewhere", 50, "o1")});
        // The edit is dated 400 while the message was sent at 300; the checks below expect the new
        // text in the old place.
        store.editDirectMessage("peer", {"m3", "the lantern please", 400, "sig", "key"});
        store.addReaction({"m1", "👍", "me", 10});
        store.saveProfile({"peer", "Peer", "", "", 1, wire::Bytes{9}, std::nullopt, "", "", "", "", ""});
        store.saveFriend({"peer", "accepted", "outgoing", 1, 2});
    }
    init();
    openStore();

    // A limit of 1 takes the newest message, m3, already with its edited text.
    EXPECT_THAT(textsOf(awaitTask(api::loadMessages("peer", 1u))), ElementsAre("the lantern please"));
    EXPECT_THAT(textsOf(awaitTask(api::loadAllDmMessages("peer"))),
                ElementsAre("hello there", "my reply", "the lantern please"));
    EXPECT_EQ(awaitTask(api::countDmMessages("peer")), 3u);
    EXPECT_EQ(awaitTask(api::countAllDmMessages()), 4u);
    // Only received messages count: m1 and m3, not the user's own m2. With m1 seen, m3 alone is
    // left.
    EXPECT_EQ(awaitTask(api::countAllUnreadDm("peer")), 2u);
    EXPECT_EQ(awaitTask(api::countUnreadDm("peer", "m1")), 1u);
    // The peer with the newest message comes first: 300 against 50, although "other" was inserted
    // last.
    EXPECT_THAT(itemsOf(awaitTask(api::getDmPeerIds())), ElementsAre("peer", "other"));
    // Quotes, OR and the star have no special meaning, so "or" is a word to find and no message
    // has it. Obeyed as operators, they would have found the lantern message.
    EXPECT_THAT(textsOf(awaitTask(api::searchDmMessages("peer", "\"a\" OR lantern*", 20u))), IsEmpty());
    EXPECT_THAT(textsOf(awaitTask(api::searchDmMessages("peer", "lant", 20u))),
                ElementsAre("the lantern please"));
    EXPECT_THAT(itemsOf(awaitTask(api::loadReactions(wire::List<std::string>{"m1", "m2"}))),
                ElementsAre(wire::StoredReaction{"m1", "👍", "me", 10}));
    const auto edits = itemsOf(awaitTask(api::loadMessageEdits(wire::List<std::string>{"m3"})));
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].oldText, "a lantern please");
    // A first edit points back to the time the message was sent, 300, and not to its own 400.
    EXPECT_EQ(edits[0].prevTimestamp, 300);

    const auto profile = awaitTask(api::getProfileLight("peer"));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->displayName, "Peer");
    // The light profile omits image bytes even though an avatar is stored; getAvatar below fetches
    // them.
    EXPECT_FALSE(profile->avatarBytes);
    EXPECT_EQ(awaitTask(api::getAllProfilesLight()).size(), 1u);
    const auto avatar = awaitTask(api::getAvatar("peer"));
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->items(), std::vector<std::uint8_t>{9});
    EXPECT_THAT(itemsOf(awaitTask(api::loadFriends(std::optional<std::string>{}))),
                ElementsAre(wire::FriendFfi{"peer", "accepted", "outgoing", 1, 2}));
}

TEST_F(CoreStoreTest, ReadsAStoredChannelWithItsUnreadMentions) {
    {
        corelib::MessageStore store(dataDir() / "messages.db");
        store.insertChannelMessages(std::vector{channelMessage("srv", "gen", "morning", 1, "c1"),
                                                channelMessage("srv", "gen", "@Ada look", 2, "c2"),
                                                channelMessage("srv", "gen", "@everyone meeting", 3, "c3")});
    }
    init();
    openStore();
    EXPECT_THAT(textsOf(awaitTask(api::loadChannelMessages("srv", "gen", 2u))),
                ElementsAre("@Ada look", "@everyone meeting"));
    EXPECT_EQ(awaitTask(api::loadAllChannelMessages("srv", "gen")).size(), 3u);
    EXPECT_EQ(awaitTask(api::countChannelMessagesFfi("srv", "gen")), 3u);
    EXPECT_EQ(awaitTask(api::countChannelMessagesFfi("srv", "other")), 0u);
    const wire::List<std::string> tokens{"@everyone", "@Ada"};
    const auto all =
        awaitTask(api::countUnreadChannelWithMentions("srv", "gen", std::optional<std::string>{}, tokens));
    // With nothing seen, all three are unread, and c2 and c3 each hold a token.
    EXPECT_EQ(all, (wire::UnreadMentionCount{3, 2}));
    const auto after = awaitTask(
        api::countUnreadChannelWithMentions("srv", "gen", std::optional<std::string>{"c2"}, tokens));
    // Counting starts after c2, so its own mention drops out and just c3 remains.
    EXPECT_EQ(after, (wire::UnreadMentionCount{1, 1}));
    EXPECT_THAT(textsOf(awaitTask(api::searchChannelMessages("srv", "gen", "meeting", 20u))),
                ElementsAre("@everyone meeting"));
}

TEST_F(CoreStoreTest, BlockingIsStoredAndIdempotent) {
    init();
    openStore();
    awaitTask(api::blockPeer("a"));
    awaitTask(api::blockPeer("b"));
    awaitTask(api::blockPeer("a"));
    // The bridge call takes no time, so this checks who is blocked and leaves the order open.
    EXPECT_THAT(itemsOf(awaitTask(api::loadBlockedPeers())), ::testing::UnorderedElementsAre("a", "b"));
    awaitTask(api::unblockPeer("a"));
    awaitTask(api::unblockPeer("a"));
    EXPECT_THAT(itemsOf(awaitTask(api::loadBlockedPeers())), ElementsAre("b"));
    EXPECT_THAT(errorOf(api::blockPeer("")), HasSubstr("must not be empty"));
    // Written through to disk, where the next start finds it.
    EXPECT_THAT(reopenHere()->blockedPeers(), ElementsAre("b"));
}

TEST_F(CoreStoreTest, AStoreThatCannotBeReadAnswersWithAnErrorAndStaysIntact) {
    const std::string junk(2048, 'x');
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the core looks at it.
    std::ofstream(dataDir() / "messages.db", std::ios::binary) << junk;
    init();
    awaitTask(api::loadOrCreateIdentity());
    EXPECT_THAT(errorOf(api::openMessageStore()), HasSubstr("file is not a database"));
    // A failed opening leaves the same state as no opening at all.
    EXPECT_EQ(errorOf(api::loadMessages("p", 1u)), "the message store is not open");
    EXPECT_EQ(std::filesystem::file_size(dataDir() / "messages.db"), junk.size());
}

TEST_F(CoreStoreTest, AnUnknownFileHasNoRecord) {
    init();
    openStore();
    // Reading an unknown id is plain absence, but marking it complete is an error: that call
    // updates a record and never creates one here.
    EXPECT_EQ(awaitTask(api::getFileMetadata("f1")), std::nullopt);
    EXPECT_THAT(errorOf(api::markFileComplete("f1", "/tmp/x")), HasSubstr("no such file"));
}

}  // namespace core_store_test
}  // namespace tarvex
