// Messaging through the real bridge and the test build of the core: the user's own actions come
// back as events, peers' payloads (handed to the core's PeerRouter as the node would) become
// messages and events, and the history lies sealed on disk.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>

#include "await_task.h"
#include "core_error_of.h"
#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "bridge/core_errors.h"
#include "identity/identity_service.h"
#include "identity/peer_id.h"
#include "messaging/message_proofs.h"
#include "sodium_text.h"
#include "store/message_store.h"
#include "store/store_registry.h"
#include "store_test_support.h"
#include "wait_for.h"

namespace tarvex {
namespace core_messaging_test {

using tarvex::testing::awaitTask;
using tarvex::testing::errorOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using wire::NetworkEventRef;

// Used both for the bridge and for the handle in SetUp. The two must name the same library, or
// payloads would be delivered to a core the bridge is not using.
constexpr const char* kTestLibrary = "libtarvex_core_testing.so";

// Runs one core on a temporary data folder. Tests act on it from two sides: through the bridge API
// as the user, and through deliver() as a peer. What the core announces is collected in _events,
// and what it stored can be read through the API or straight from disk.
class CoreMessagingTest : public ::testing::Test {
  protected:
    // The order matters. The environment and library name are set before the bridge starts the
    // core, and the identity is loaded before the message store, whose key is derived from it.
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        setenv("TARVEX_DATA_DIR", _dir.path().toUtf8().constData(), 1);
        setenv("TARVEX_PASSWORD_HASH_COST", "interactive", 1);
        CoreBridge::setInstanceLibraryFileName(kTestLibrary);
        awaitTask(CoreBridge::instance().init());
        const std::string path = std::string(std::getenv("TARVEX_CORE_LIBRARY_DIR")) + "/" + kTestLibrary;
        // Opening a library that is already loaded returns the loaded copy, so deliver() reaches
        // the same state as the bridge.
        _handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(_handle, nullptr);
        _self = awaitTask(api::loadOrCreateIdentity()).peerId;
        awaitTask(api::openMessageStore());
        _stream = api::watchNetworkEvents();
        // Events are kept in their text form, so that tests can compare them by prefix. Errors and
        // the end of the stream are ignored.
        _stream->listen([this](const NetworkEventRef& e) { _events.push_back(e->toString()); },
                        [](const std::exception&) {}, [] {});
    }

    // Hands a payload to the core as if `peer` had sent it. True means the core accepted it, which
    // includes a duplicate it drops; false means it was refused.
    bool deliver(const std::string& peer, const std::string& kind, const std::string& json) {
        using Fn = std::int32_t (*)(const char*, const char*, const std::uint8_t*, std::int32_t);
        auto fn = reinterpret_cast<Fn>(dlsym(_handle, "tarvex_core_testing_deliver_inbound"));
        // The payload goes with its length, not as a terminated string, and only a result of
        // exactly 1 counts as accepted.
        return fn(peer.c_str(), kind.c_str(), reinterpret_cast<const std::uint8_t*>(json.data()),
                  static_cast<std::int32_t>(json.size())) == 1;
    }

    // Waits for an event whose text form begins with `prefix`.
    bool sawEvent(const std::string& prefix) {
        // Events arrive on their own time, so this polls until one matches or the wait gives up.
        // The list is not cleared between calls and an earlier event can satisfy a later check, so
        // prefixes should carry a message id or something else that tells events apart.
        return testing::waitUntil([&] {
            return std::any_of(_events.begin(), _events.end(),
                               [&](const auto& e) { return e.rfind(prefix, 0) == 0; });
        });
    }

    std::filesystem::path dataDir() const { return _dir.path().toStdString(); }

    // The store opened again from disk in this process, with the key of the same identity, as the
    // next start of the core opens it.
    std::unique_ptr<corelib::MessageStore> reopenFromDisk() {
        // The test process has an identity service of its own, so the identity must be loaded from
        // disk here before a key can be derived.
        corelib::IdentityService::instance().loadOrCreate();
        // The context has to be the one the core uses for this store. Another context would derive
        // another key, and the file could not be read.
        const auto key =
            corelib::IdentityService::instance().derivedKey(corelib::StoreRegistry::kMessageStoreKeyContext);
        return std::make_unique<corelib::MessageStore>(dataDir() / "messages.db", key);
    }

    QTemporaryDir _dir;
    void* _handle = nullptr;
    std::string _self;
    decltype(api::watchNetworkEvents()) _stream;
    std::vector<std::string> _events;
};

TEST_F(CoreMessagingTest, OwnActionsAreStoredAndComeBackAsEvents) {
    awaitTask(api::sendMessage("peer-b", "hello", "m1", std::nullopt, std::nullopt));
    EXPECT_TRUE(sawEvent("NetworkEvent.messageSent(toPeer: peer-b, messageId: m1"));
    awaitTask(api::editDmMessage("peer-b", "m1", "hello there"));
    EXPECT_TRUE(sawEvent("NetworkEvent.dmMessageEdited(peerId: peer-b, messageId: m1, newText: hello there"));
    awaitTask(api::addDmReaction("peer-b", "m1", "👍"));
    // The user's own reaction names the user's peer id as the reactor.
    EXPECT_TRUE(
        sawEvent("NetworkEvent.dmReactionAdded(peerId: peer-b, messageId: m1, emoji: 👍, reactor: " + _self));
    awaitTask(api::removeDmReaction("peer-b", "m1", "👍"));
    EXPECT_TRUE(sawEvent("NetworkEvent.dmReactionRemoved(peerId: peer-b, messageId: m1"));
    awaitTask(api::sendMessage("peer-b", "oops", "m2", std::optional<std::string>("m1"), std::nullopt));
    awaitTask(api::deleteDmMessage("peer-b", "m2"));
    EXPECT_TRUE(sawEvent("NetworkEvent.dmMessageDeleted(peerId: peer-b, messageId: m2"));

    // Channel messages go to a server this user belongs to.
    const std::string srv = awaitTask(api::createServer("Home"));
    // Servers and channels are known by the ids these calls return, not by the names passed in, so
    // all later calls use the ids.
    const std::string gen = awaitTask(api::createChannel(srv, "gen", std::nullopt, "text"));
    const std::string where = "serverId: " + srv + ", channelId: " + gen;
    awaitTask(api::sendChannelMessage(srv, gen, "hi all", "c1", std::nullopt, std::nullopt));
    EXPECT_TRUE(sawEvent("NetworkEvent.channelMessageSent(" + where + ", messageId: c1"));
    awaitTask(api::editChannelMessage(srv, gen, "c1", "hi everyone"));
    EXPECT_TRUE(sawEvent("NetworkEvent.channelMessageEdited(" + where + ", messageId: c1"));
    awaitTask(api::addChannelReaction(srv, gen, "c1", "🎉"));
    EXPECT_TRUE(sawEvent("NetworkEvent.channelReactionAdded(" + where + ", messageId: c1"));
    EXPECT_THAT(
        errorOf(api::sendChannelMessage("no-such-server", gen, "x", "c8", std::nullopt, std::nullopt)),
        HasSubstr("unknown server"));

    // A message id can be used only once in a conversation; sending under "m1" again is an error
    // and not an overwrite, as the texts read from disk below confirm.
    EXPECT_THAT(errorOf(api::sendMessage("peer-b", "again", "m1", std::nullopt, std::nullopt)),
                HasSubstr("already sent"));
    // An id that does not exist gets the same refusal as a message of someone else.
    EXPECT_THAT(errorOf(api::editDmMessage("peer-b", "nope", "x")), HasSubstr("only your own messages"));
    // An id beginning with "conf:" is refused with an error about conferences rather than as an
    // unknown server.
    EXPECT_THAT(errorOf(api::sendChannelMessage("conf:1", "gen", "x", "c9", std::nullopt, std::nullopt)),
                HasSubstr("conference"));

    // What the next start of the core finds on disk.
    auto disk = reopenFromDisk();
    // Deleting m2 hides it but keeps its row: loadAllDmMessages still returns "oops", while
    // loadMessages, which serves the conversation, leaves it out. The edit of m1 has replaced its
    // text in both.
    EXPECT_THAT(corelib::testing::textsOf(disk->loadAllDmMessages("peer-b")),
                ElementsAre("hello there", "oops"));
    EXPECT_THAT(corelib::testing::textsOf(disk->loadMessages("peer-b", 50)), ElementsAre("hello there"));
    EXPECT_THAT(corelib::testing::textsOf(disk->loadChannelMessages(srv, gen, 50)),
                ElementsAre("hi everyone"));
    EXPECT_EQ(disk->loadReactions(std::vector<std::string>{"c1"}).size(), 1u);
}

TEST_F(CoreMessagingTest, PeerPayloadsBecomeMessagesOnceAndOnlyTheirAuthorChangesThem) {
    // The message "m0" it replies to is not in the store. That does not stop it from being
    // accepted, and the id is passed on in the event.
    const std::string dm = R"({"id":"p1","text":"from b","ts":1000,"replyTo":"m0"})";
    EXPECT_TRUE(deliver("peer-b", "dm", dm));
    EXPECT_TRUE(sawEvent(
        "NetworkEvent.messageReceived(fromPeer: peer-b, text: from b, timestamp: 1000, messageId: p1, "
        "replyToMid: m0"));
    EXPECT_TRUE(deliver("peer-b", "dm", dm));  // a duplicate: dropped quietly
    EXPECT_EQ(awaitTask(api::countDmMessages("peer-b")), 1u);
    // The duplicate must not be announced either, or the user would see the same message twice.
    EXPECT_EQ(std::count_if(_events.begin(), _events.end(),
                            [](const auto& e) { return e.rfind("NetworkEvent.messageReceived", 0) == 0; }),
              1);

    // Peer c cannot edit or delete b's message, nor b the user's own.
    awaitTask(api::sendMessage("peer-b", "mine", "m1", std::nullopt, std::nullopt));
    // The payload is well formed and names an existing message; only the sender is wrong. The two
    // lines after it try the same on a message the user wrote.
    EXPECT_FALSE(deliver("peer-c", "dm-edit", R"({"id":"p1","text":"forged","editedAt":2000})"));
    EXPECT_FALSE(deliver("peer-b", "dm-edit", R"({"id":"m1","text":"forged","editedAt":2000})"));
    EXPECT_FALSE(deliver("peer-b", "dm-delete", R"({"id":"m1","deletedAt":2000})"));
    // Here the sender is entitled to write, but the text is a number. A wrong type is refused just
    // like input that is not JSON at all.
    EXPECT_FALSE(deliver("peer-b", "dm", R"({"id":"p2","text":5})"));
    EXPECT_FALSE(deliver("peer-b", "dm", "not json"));
    // None of the refused payloads left a trace. The peer's message comes first because its time
    // of 1000 is far older than that of the message just sent.
    EXPECT_THAT(corelib::testing::textsOf(awaitTask(api::loadMessages("peer-b", 10u)).items()),
                ElementsAre("from b", "mine"));

    // The same kind of edit that was refused from peer c is accepted from the author.
    EXPECT_TRUE(deliver("peer-b", "dm-edit", R"({"id":"p1","text":"from b, edited","editedAt":2000})"));
    EXPECT_TRUE(
        sawEvent("NetworkEvent.dmMessageEdited(peerId: peer-b, messageId: p1, newText: from b, edited"));
    // Unlike edits, reactions are allowed on messages of others: m1 is the user's, and the reactor
    // in the event is the sending peer.
    EXPECT_TRUE(deliver("peer-b", "dm-reaction", R"({"id":"m1","emoji":"❤","op":"add","at":3000})"));
    EXPECT_TRUE(
        sawEvent("NetworkEvent.dmReactionAdded(peerId: peer-b, messageId: m1, emoji: ❤, reactor: peer-b"));
    EXPECT_TRUE(deliver("peer-b", "dm-delete", R"({"id":"p1","deletedAt":4000})"));
    EXPECT_TRUE(sawEvent("NetworkEvent.dmMessageDeleted(peerId: peer-b, messageId: p1, deletedAt: 4000)"));
    EXPECT_TRUE(deliver("peer-b", "typing", "{}"));
    // A typing notice without server and channel is about the direct conversation, so both ids
    // come out empty.
    EXPECT_TRUE(sawEvent("NetworkEvent.typingStarted(peerId: peer-b, serverId: , channelId: )"));
}

TEST_F(CoreMessagingTest, ChannelPayloadsForAServerTheUserIsNotInAreRefused) {
    // Who may post where is checked against the user's own copy of the server (real members on
    // loopback: tests/tarvex_core_node/access_rules_test.cpp).
    const std::string message = R"({"server":"srv","channel":"gen","id":"x1","text":"hey","ts":10})";
    // The user has no server "srv", so there is nothing to check the sender against and the
    // message is refused.
    EXPECT_FALSE(deliver("peer-b", "channel-message", message));
    const std::string srv = awaitTask(api::createServer("Home"));
    const std::string gen = awaitTask(api::createChannel(srv, "gen", std::nullopt, "text"));
    // This server and channel exist, but peer-b has not joined, so knowing the right ids is not
    // enough.
    EXPECT_FALSE(
        deliver("peer-b", "channel-message",
                R"({"server":")" + srv + R"(","channel":")" + gen + R"(","id":"x2","text":"hey","ts":10})"));
    // Refused means not stored as well: the channel is still empty.
    EXPECT_TRUE(awaitTask(api::loadChannelMessages(srv, gen, 10u)).items().empty());
}

TEST_F(CoreMessagingTest, ADeeplyNestedPayloadIsRefusedAndTheCoreGoesOn) {
    // 30000 brackets deep, 60000 characters in all. A parser that calls itself for each level
    // could run out of stack on this, which would end the process and not just the message.
    const std::string deep = std::string(30000, '[') + std::string(30000, ']');
    // All the fields a message needs are present and valid, so the depth of the extra field is the
    // only ground for refusal.
    EXPECT_FALSE(deliver("peer-b", "dm", R"({"id":"d1","text":"x","ts":1,"preview":)" + deep + "}"));
    // Nested a little is fine.
    EXPECT_TRUE(deliver("peer-b", "dm", R"({"id":"d2","text":"still here","ts":2,"extra":[[[1]]]})"));
    // Only d2 is counted; d1 left nothing behind.
    EXPECT_EQ(awaitTask(api::countDmMessages("peer-b")), 1u);
}

TEST_F(CoreMessagingTest, OnlyTheOwnIdentityMirrorsChangesAndTheyAreStoredAsOwn) {
    // A mirrored change wraps an ordinary payload: "kind" and "body" are what a peer would send,
    // and "peer" names the conversation it belongs to.
    const std::string sent =
        R"({"kind":"dm","peer":"peer-b","body":{"id":"o1","text":"from my phone","ts":1000}})";
    EXPECT_FALSE(deliver("peer-b", "device.mirror", sent));  // a peer cannot write as the user
    EXPECT_EQ(awaitTask(api::countDmMessages("peer-b")), 0u);
    // Comes from the right identity but with a kind that is not mirrored, so the sender alone does
    // not make a mirror acceptable.
    EXPECT_FALSE(deliver(_self, "device.mirror", R"({"kind":"typing","body":{}})"));
    EXPECT_FALSE(
        deliver(_self, "device.mirror", R"({"kind":"dm","body":{"id":"o2","text":"x","ts":1}})"));  // no peer

    // The same bytes that peer-b could not deliver are accepted when they come from the user's own
    // id.
    EXPECT_TRUE(deliver(_self, "device.mirror", sent));
    // The event names the conversation's peer in fromPeer although the user wrote the message, so
    // authorship has to be read from isOwn in the stored message.
    EXPECT_TRUE(sawEvent("NetworkEvent.messageReceived(fromPeer: peer-b, text: from my phone"));
    const auto stored = awaitTask(api::loadMessages("peer-b", 10u));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].isOwn);
    // The user's own message, so a mirrored edit applies and the peer's does not.
    EXPECT_FALSE(deliver("peer-b", "dm-edit", R"({"id":"o1","text":"forged","editedAt":2000})"));
    EXPECT_TRUE(
        deliver(_self, "device.mirror",
                R"({"kind":"dm-edit","peer":"peer-b","body":{"id":"o1","text":"edited","editedAt":2000}})"));
    EXPECT_TRUE(sawEvent("NetworkEvent.dmMessageEdited(peerId: peer-b, messageId: o1, newText: edited"));

    // A channel message mirrored needs no member list: its author is the user.
    EXPECT_TRUE(deliver(
        _self, "device.mirror",
        R"({"kind":"channel-message","body":{"server":"srv","channel":"gen","id":"c1","text":"hi","ts":5}})"));
    // The server "srv" was not created in this test, yet the message is stored under it.
    const auto channel = awaitTask(api::loadChannelMessages("srv", "gen", 10u));
    ASSERT_EQ(channel.size(), 1u);
    EXPECT_TRUE(channel[0].isOwn);
    EXPECT_EQ(channel[0].senderId, _self);
}

TEST_F(CoreMessagingTest, MessagesAreSignedAndTheirProofsHoldOnlyForTheirOwnWords) {
    // A key pair for a pretended peer. Its id is derived from the public key, because a signature
    // counts only if its key belongs to the id of the sender.
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secretKey{};
    crypto_sign_keypair(publicKey.data(), secretKey.data());
    const auto peer = corelib::peerIdFromPublicKey(publicKey);
    awaitTask(api::sendMessage("peer-b", "signed words", "s1", std::nullopt, std::nullopt));
    auto proof = awaitTask(api::verifyMessageProofV2("dm", "peer-b", _self, "s1"));
    EXPECT_TRUE(proof.signed_);
    EXPECT_TRUE(proof.verified);
    // The signed text joins its fields with colons. Four optional fields stand between the id and
    // the words; all are empty here, which gives the five colons in "s1:::::signed words".
    EXPECT_EQ(proof.canonicalPayload, "tarvex-msg2:dm:peer-b:" + _self + ":" +
                                          std::to_string(proof.timestampMs) + ":s1:::::signed words");
    // Both are optional and are dereferenced below, so the test has to stop here if either is
    // missing.
    ASSERT_TRUE(proof.signatureBase64 && proof.publicKeyBase64);
    // A pasted proof holds for its payload and signer only.
    EXPECT_TRUE(awaitTask(api::verifyMessageProof(_self, *proof.signatureBase64, *proof.publicKeyBase64,
                                                  proof.canonicalPayload)));
    // One added character must be enough to make the check fail.
    EXPECT_FALSE(awaitTask(api::verifyMessageProof(_self, *proof.signatureBase64, *proof.publicKeyBase64,
                                                   proof.canonicalPayload + "!")));
    // The signature and key match each other, but the key does not belong to this peer id.
    EXPECT_FALSE(awaitTask(api::verifyMessageProof(peer, *proof.signatureBase64, *proof.publicKeyBase64,
                                                   proof.canonicalPayload)));
    // Unreadable input is simply a proof that does not hold: the answer is false, not an error.
    EXPECT_FALSE(awaitTask(
        api::verifyMessageProof(_self, "not base64", *proof.publicKeyBase64, proof.canonicalPayload)));
    // An edit is signed at its own time.
    awaitTask(api::editDmMessage("peer-b", "s1", "better words"));
    proof = awaitTask(api::verifyMessageProofV2("dm", "peer-b", _self, "s1"));
    EXPECT_TRUE(proof.verified);
    EXPECT_EQ(proof.text, "better words");
    ASSERT_TRUE(proof.editedAt);
    // The time in the signed text moves from sending to editing, so the old signature cannot stand
    // for the new words.
    EXPECT_EQ(proof.timestampMs, *proof.editedAt);

    // A peer's message signed by its key is kept with the signature; words it did not sign are refused.
    const corelib::proofs::Fields fields{
        "dm", _self, peer, 1000, "p1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "from a peer"};
    const auto payload = corelib::proofs::canonicalPayload(fields);
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const std::uint8_t*>(payload.data()),
                         payload.size(), secretKey.data());
    // The key is sent as a four-byte prefix followed by the raw public key, then base64.
    std::string wrapped =
        std::string("\x08\x01\x12\x20", 4) + std::string(publicKey.begin(), publicKey.end());
    const auto sig = testing::base64Of(std::string(signature.begin(), signature.end()));
    const auto key = testing::base64Of(wrapped);
    // Only the id and the words vary, while the time, signature and key stay fixed, so a body
    // verifies just for "p1" with "from a peer". The words are put in without escaping and must
    // not contain quotes.
    auto body = [&](const std::string& id, const std::string& text) {
        return R"({"id":")" + id + R"(","text":")" + text + R"(","ts":1000,"sig":")" + sig + R"(","key":")" +
               key + R"("})";
    };
    EXPECT_FALSE(deliver(peer, "dm", body("p1", "altered")));
    EXPECT_FALSE(deliver("peer-b", "dm", body("p1", "from a peer")));  // someone else's signature
    // The id p1 was used in both refused payloads and is still free, so a forged message cannot
    // block the real one.
    EXPECT_TRUE(deliver(peer, "dm", body("p1", "from a peer")));
    EXPECT_TRUE(awaitTask(api::verifyMessageProofV2("dm", _self, peer, "p1")).verified);
    // A message that came unsigned shows as such.
    EXPECT_TRUE(deliver("peer-b", "dm", R"({"id":"u1","text":"plain","ts":5})"));
    // Unsigned messages are accepted, but signed_ tells them apart from those with a proof.
    EXPECT_FALSE(awaitTask(api::verifyMessageProofV2("dm", _self, "peer-b", "u1")).signed_);
    // A message that does not exist is an error, unlike an unsigned one, which gets an ordinary
    // answer. An unknown context such as "xx" is an error too.
    EXPECT_THAT(errorOf(api::verifyMessageProofV2("dm", _self, "peer-b", "nope")),
                HasSubstr("no such message"));
    EXPECT_THAT(errorOf(api::verifyMessageProofV2("xx", _self, "peer-b", "u1")), HasSubstr("context"));
}

TEST_F(CoreMessagingTest, APreviewIsAttachedOnlyByTheMessagesAuthor) {
    awaitTask(api::sendMessage("peer-b", "see https://example.org", "m1", std::nullopt, std::nullopt));
    wire::LinkPreviewRef preview{};
    preview.url = "https://example.org";
    preview.title = "Example";
    awaitTask(api::attachDmLinkPreview("peer-b", "m1", preview));
    EXPECT_TRUE(sawEvent("NetworkEvent.dmLinkPreviewUpdated(peerId: peer-b, messageId: m1, preview: "));
    auto stored = awaitTask(api::loadMessages("peer-b", 10u));
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_TRUE(stored[0].linkPreview);
    EXPECT_EQ(stored[0].linkPreview->title, "Example");
    // Passing no preview removes the one attached before.
    awaitTask(api::attachDmLinkPreview("peer-b", "m1", std::nullopt));
    EXPECT_FALSE(awaitTask(api::loadMessages("peer-b", 10u))[0].linkPreview);

    // A peer sets the preview of its own message, never of the user's.
    EXPECT_TRUE(deliver("peer-b", "dm", R"({"id":"p1","text":"look","ts":1000})"));
    // The payload would be fine for p1, but m1 is the user's message, so the peer may not touch
    // its preview.
    EXPECT_FALSE(deliver("peer-b", "dm-preview", R"({"id":"m1","preview":{"url":"https://evil.example"}})"));
    EXPECT_FALSE(awaitTask(api::loadMessages("peer-b", 10u))[0].linkPreview);
    // The rule holds in the other direction too: the user cannot attach a preview to a message the
    // peer wrote.
    EXPECT_THAT(errorOf(api::attachDmLinkPreview("peer-b", "p1", preview)),
                HasSubstr("only your own messages"));
}

TEST_F(CoreMessagingTest, NotificationLookupsFollowTheSavedLevelsAndReportsAreKept) {
    const auto server = awaitTask(api::createServer("Guild"));
    const auto channel = awaitTask(api::createChannel(server, "general", std::nullopt, "text"));
    // Reads the level afresh on each call, so every saved setting is seen at once. It uses EXPECT
    // because ASSERT returns without a value and cannot be used in a function that returns one.
    const auto level = [&] {
        const auto meta = awaitTask(api::getPushChannelMeta(server, channel));
        EXPECT_TRUE(meta);
        EXPECT_EQ(meta->serverName, "Guild");
        EXPECT_EQ(meta->channelName, "general");
        return meta->notifyLevel;
    };
    // With nothing saved the level is "all". A setting for the server replaces it, and one for the
    // channel wins over the server's: "all", then "mentions", then "nothing".
    EXPECT_EQ(level(), "all");
    awaitTask(api::saveSetting("notif:" + server, "mentions"));
    EXPECT_EQ(level(), "mentions");
    awaitTask(api::saveSetting("notif:" + server + ":" + channel, "nothing"));
    EXPECT_EQ(level(), "nothing");
    EXPECT_THAT(errorOf(api::getPushChannelMeta(server, "no-such-channel")), HasSubstr("unknown channel"));
    // An unknown peer has no profile, which is an empty answer, whereas an unknown channel above
    // is an error.
    EXPECT_FALSE(awaitTask(api::getPushProfile("peer-nobody-knows")));

    awaitTask(api::subscribeChannels(server, wire::List<std::string>{channel}));
    // One unknown channel fails the call even though the other one in the list is valid.
    EXPECT_THAT(errorOf(api::subscribeChannels(server, wire::List<std::string>{channel, "no-such-channel"})),
                HasSubstr("unknown channel"));

    awaitTask(api::reportUser("peer-b", "spam"));
    // Categories come from a fixed set, so free text is refused and, as checked below, does not
    // reach the file.
    EXPECT_THAT(errorOf(api::reportUser("peer-b", "rude")), HasSubstr("not a report category"));
    std::ifstream in(dataDir() / "reports.json");
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_THAT(kept, HasSubstr(R"("category":"spam")"));
    EXPECT_THAT(kept, Not(HasSubstr("rude")));
}

TEST_F(CoreMessagingTest, TheStoreOnDiskIsUnreadableWithoutItsKey) {
    awaitTask(api::sendMessage("peer-b", "a secret harbour", "m1", std::nullopt, std::nullopt));
    sqlite3* db = nullptr;
    // Opening succeeds even on a sealed file, because SQLite does not read the content until the
    // first statement. The real test is the query below.
    ASSERT_EQ(sqlite3_open_v2((dataDir() / "messages.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    char* error = nullptr;
    EXPECT_NE(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &error), SQLITE_OK);
    EXPECT_STREQ(error, "file is not a database");
    // SQLite allocated the error text, so it has to be released with SQLite's own function.
    sqlite3_free(error);
    sqlite3_close(db);
    // Recent writes may still be in the write-ahead log and not in the main file, so both are
    // searched. A log that does not exist reads as empty and passes.
    for (const char* suffix : {"", "-wal"}) {
        std::ifstream in(dataDir().string() + "/messages.db" + suffix, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("harbour"), std::string::npos) << suffix;
    }
}

TEST_F(CoreMessagingTest, APendingWipeErasesTheIdentityAndStoresAtTheNextStart) {
    awaitTask(api::sendMessage("peer-b", "hello", "m1", std::nullopt, std::nullopt));
    // A file the application keeps in the same folder. It does not belong to the identity, so the
    // wipe has to leave it alone.
    std::ofstream(dataDir() / "tarvex.lock") << "app";
    for (const char* folder : {"archive/server_keys", "vault_cache/c1", "media/images", "downloads/shares/ab",
                               "shares", "archive_files/s1"}) {
        std::filesystem::create_directories(dataDir() / folder);
        std::ofstream(dataDir() / folder / "secret") << "held for a server";
    }
    // The other stores and files of the identity, as a node and its servers leave them.
    for (const char* file : {"servers.db", "servers.db-wal", "node.db", "node.db-shm", "node.device",
                             "reports.json", "link.device", "link.pending"})
        std::ofstream(dataDir() / file) << "the identity's";
    EXPECT_FALSE(awaitTask(api::hasPendingWipe()));
    // This only records that a wipe is wanted. The identity is still there until
    // performPendingWipe does the work and clears the record.
    awaitTask(api::stashPendingWipe());
    EXPECT_TRUE(awaitTask(api::hasPendingWipe()));
    EXPECT_TRUE(awaitTask(api::hasIdentity()));
    awaitTask(api::performPendingWipe());
    EXPECT_FALSE(awaitTask(api::hasPendingWipe()));
    EXPECT_FALSE(awaitTask(api::hasIdentity()));
    EXPECT_FALSE(std::filesystem::exists(dataDir() / "messages.db"));
    EXPECT_FALSE(std::filesystem::exists(dataDir() / "archive"));
    EXPECT_FALSE(std::filesystem::exists(dataDir() / "vault_cache"));
    EXPECT_TRUE(std::filesystem::exists(dataDir() / "tarvex.lock"));  // the application's own file
    // Nothing of the identity is left: only the application's file (and the core's log of lines
    // written since).
    std::vector<std::string> left;
    // Looks at the top level only, which is enough: a folder that survived would show up by its
    // own name.
    for (const auto& entry : std::filesystem::directory_iterator(dataDir()))
        if (entry.path().filename() != "core_debug.log") left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"tarvex.lock"});
    // The core is running but its store is closed, so loading fails with this exact error and does
    // not return an empty list.
    EXPECT_EQ(errorOf(api::loadMessages("peer-b", 1u)), "the message store is not open");
}

TEST_F(CoreMessagingTest, TheRecoveryPhraseIsTheIdentitysOwn) {
    const auto phrase = awaitTask(api::getMnemonic());
    ASSERT_TRUE(phrase.has_value());
    // Saving the phrase the identity already has is accepted; the call fails if the phrase is not
    // its own.
    awaitTask(api::saveMnemonic(*phrase));
    // A well-formed phrase of 24 words, so it is refused for belonging to another identity and not
    // for its form.
    const std::string other =
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abandon art";
    EXPECT_THAT(errorOf(api::saveMnemonic(other)), HasSubstr("does not belong"));
    // The phrase is kept only inside "identity.key", which a password seals.
    awaitTask(api::enablePasswordProtection("pw"));
    for (const auto& entry : std::filesystem::directory_iterator(dataDir())) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Searches for the opening words of the phrase, cut at the first space from position 20
        // on. With "abandon abandon abandon abandon" the spaces are at 7, 15 and 23, so the search
        // text would be the first three words. At 20 characters or more it is unlikely to turn up
        // in a file by chance.
        EXPECT_EQ(bytes.find(phrase->substr(0, phrase->find(' ', 20))), std::string::npos) << entry.path();
    }
}

}  // namespace core_messaging_test
}  // namespace tarvex
