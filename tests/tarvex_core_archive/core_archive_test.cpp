// Archive exports, loading and verification through the real bridge and
// the real core library, each case in its own process with its own data folder. Messages reach
// the store through the node, so the cases prepare "messages.db" with the store class first.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "await_task.h"
#include "core_error_of.h"
#include "base64.h"
#include "bridge/api/archive.h"
#include "bridge/api/identity.h"
#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "bridge/core_errors.h"
#include "identity/peer_id.h"
#include "messaging/message_proofs.h"
#include "store/message_store.h"

namespace tarvex {
namespace core_archive_test {

using nlohmann::json;
using tarvex::testing::awaitTask;
using tarvex::testing::errorOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Prepares a message database on disk, starts the bridge on it, and checks archives by exporting
// them and reading them back. SetUp fills the store before the bridge starts, and ready() then
// creates the identity and opens the store, which the exports need. To test tampering, the cases
// parse an exported file, change its envelope or the payload nested in it as a string, write it
// out again and load the result. What is verified falls into three layers: the exporter's
// signature over the payload, each message's own signature, and the hash of each carried file.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An output stream truncates by default, so a file name can be reused from case to case without
// leftovers of a longer text.
void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Every message belongs to the conversation with "peer-b", and isOwn alone tells the direction. No
// signature is set here.
wire::StoredMessage dm(std::string text, std::int64_t at, std::string id, bool own) {
    wire::StoredMessage m{};
    m.peerId = "peer-b";
    m.text = std::move(text);
    m.timestamp = at;
    m.messageId = std::move(id);
    m.isOwn = own;
    return m;
}

// Holds the data folder that the bridge, the store and the archive files share; _peerId stays
// empty until ready() has run.
class CoreArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        // Has to be set before the bridge is initialised below, so that the core works in this
        // temporary folder.
        setenv("TARVEX_DATA_DIR", _dir.path().toUtf8().constData(), 1);
        {
            // The inner scope destroys this store, and so ends its use of the database, before the
            // bridge starts.
            corelib::MessageStore store(dataDir() / "messages.db");
            store.insertDirectMessages(
                std::vector{dm("hello", 100, "m1", false), dm("hi back", 200, "m2", true)});
            // Changes "hi back" to "hi again", so an export should show the new text in the
            // message and the old one in its list of edits.
            store.editDirectMessage("peer-b", {"m2", "hi again", 300, std::nullopt, std::nullopt});
            store.addReaction({"m1", "👍", "me", 150});
            wire::StoredChannelMessage c{};
            c.serverId = "srv";
            c.channelId = "general";
            c.senderId = "peer-c";
            c.text = "in the channel";
            c.timestamp = 50;
            c.messageId = "c1";
            store.insertChannelMessages(std::vector{c});
        }
        awaitTask(CoreBridge::instance().init());
    }

    // Kept apart from SetUp so that a test can try an export before the identity exists or add
    // rows to the store first.
    void ready() {
        _peerId = awaitTask(api::loadOrCreateIdentity()).peerId;
        awaitTask(api::openMessageStore());
    }

    fs::path dataDir() const { return _dir.path().toStdString(); }

    QTemporaryDir _dir;
    std::string _peerId;
};

TEST_F(CoreArchiveTest, ADirectArchiveRoundTripsAndVerifies) {
    ready();
    const fs::path file = dataDir() / "chat.tarvex-archive";
    const auto size = awaitTask(api::exportDmArchive("peer-b", file.string(), "full"));
    EXPECT_EQ(size, fs::file_size(file));

    const auto summary = awaitTask(api::verifyArchive(file.string()));
    EXPECT_EQ(summary.kind, "dm");
    EXPECT_EQ(summary.signerPeerId, _peerId);
    EXPECT_TRUE(summary.signatureValid);
    EXPECT_EQ(summary.messageCount, 2u);
    // The conversation is named by the other side's id, while the signer is this device's own
    // identity.
    EXPECT_EQ(summary.dmPeerId, "peer-b");

    const auto data = awaitTask(api::loadArchive(file.string()));
    EXPECT_EQ(data.exporterPeerId, _peerId);
    EXPECT_TRUE(data.verification.signatureValid);
    EXPECT_EQ(data.verification.messageCount, 2u);
    const auto messages = data.messages.items();
    ASSERT_EQ(messages.size(), 2u);
    // A received message is exported under the peer's id and an own one under the exporter's,
    // although the store kept only the isOwn flag.
    EXPECT_EQ(messages[0].senderPeerId, "peer-b");
    EXPECT_EQ(messages[1].senderPeerId, _peerId);
    EXPECT_EQ(messages[1].text, "hi again");
    // Each message's own signature is checked as the archive is read.
    EXPECT_EQ(data.verification.failedCount, 0u);
    // A verdict is present exactly when the message has a signature. An unsigned message is
    // therefore neither valid nor failed, and the failed count above stays 0.
    for (const auto& m : messages)
        EXPECT_EQ(m.signatureValid.has_value(), m.signature.has_value()) << m.messageId;
    ASSERT_EQ(messages[0].reactions.items().size(), 1u);
    EXPECT_EQ(messages[0].reactions.items()[0].emoji, "👍");
    ASSERT_EQ(data.edits.items().size(), 1u);
    EXPECT_EQ(data.edits.items()[0].oldText, "hi back");
}

TEST_F(CoreArchiveTest, ChannelAndServerArchivesCarryTheirChannels) {
    ready();
    const fs::path channel = dataDir() / "general.tarvex-archive";
    // The display name is passed by the caller and is distinct from the id "general" by which the
    // messages are stored.
    awaitTask(api::exportChannelArchive("srv", "general", std::optional<std::string>("General"),
                                        channel.string(), "placeholder"));
    const auto one = awaitTask(api::verifyArchive(channel.string()));
    EXPECT_EQ(one.kind, "channel");
    EXPECT_EQ(one.channelName, "General");
    EXPECT_EQ(one.messageCount, 1u);

    const fs::path server = dataDir() / "srv.tarvex-archive";
    // The channels to export are given as a JSON list of ids and names; only those listed go into
    // the archive, as the empty list below shows.
    awaitTask(api::exportServerArchive("srv", "The Server",
                                       R"([{"channel_id":"general","channel_name":"General"}])",
                                       server.string(), "images_only"));
    const auto data = awaitTask(api::loadArchive(server.string()));
    EXPECT_EQ(data.serverName, "The Server");
    ASSERT_EQ(data.channels.items().size(), 1u);
    EXPECT_EQ(data.channels.items()[0].channelName, "General");
    EXPECT_EQ(data.messages.items()[0].channelId, "general");

    const fs::path empty = dataDir() / "empty.tarvex-archive";
    // An empty channel list is allowed and gives an archive of 0 messages, whereas exporting a
    // single channel or conversation without messages is an error.
    awaitTask(api::exportServerArchive("srv", "The Server", "[]", empty.string(), "full"));
    EXPECT_EQ(awaitTask(api::verifyArchive(empty.string())).messageCount, 0u);
}

TEST_F(CoreArchiveTest, ExportsRefuseBadInput) {
    const fs::path file = dataDir() / "x.tarvex-archive";
    // Must come before ready(), since it relies on there being no identity yet.
    EXPECT_THAT(errorOf(api::exportDmArchive("peer-b", file.string(), "full")), HasSubstr("not unlocked"));
    ready();
    EXPECT_THAT(errorOf(api::exportDmArchive("nobody", file.string(), "full")), HasSubstr("no messages"));
    EXPECT_THAT(errorOf(api::exportDmArchive("peer-b", file.string(), "everything")),
                HasSubstr("unknown file mode"));
    EXPECT_THAT(errorOf(api::exportChannelArchive("srv", "nope", std::nullopt, file.string(), "full")),
                HasSubstr("no messages"));
    // The text is valid JSON but an object, so it is the outer type that is refused.
    EXPECT_THAT(errorOf(api::exportServerArchive("srv", "S", R"({"channel_id":1})", file.string(), "full")),
                HasSubstr("JSON array"));
    // The parent folders don't exist. The wording of this error isn't fixed by the test, only that
    // there is one.
    EXPECT_THAT(errorOf(api::exportDmArchive("peer-b", (dataDir() / "no" / "such" / "x").string(), "full")),
                ::testing::Not("no error"));
    // Covers all the refused exports above that were aimed at this path: none may leave a file
    // behind.
    EXPECT_FALSE(fs::exists(file));
    // The store has a message of "srv", but that doesn't make it a server the vault knows.
    EXPECT_THAT(errorOf(api::exportServerShards("srv", file.string())), HasSubstr("unknown server"));
}

// A readable archive whose signature fails is read and summed up with it marked invalid (a viewer
// shows it under its warning); one that cannot be read fails both.
TEST_F(CoreArchiveTest, ATamperedOrForeignArchiveFailsVerification) {
    ready();
    const fs::path file = dataDir() / "chat.tarvex-archive";
    awaitTask(api::exportDmArchive("peer-b", file.string(), "full"));
    // Every case starts from this one valid export, which is itself never overwritten.
    const json original = json::parse(readText(file));

    // Nobody signs with this key pair; it only supplies a well-formed peer id that is not the
    // signer's.
    std::uint8_t otherKey[32], otherSecret[64];
    crypto_sign_keypair(otherKey, otherSecret);
    const std::string stranger =
        corelib::peerIdFromPublicKey(std::span<const std::uint8_t, 32>(otherKey, 32));

    auto edited = [&](auto change) {
        json j = original;
        change(j);
        return j.dump();
    };
    // The payload is JSON text held as a string inside the envelope, so it has to be parsed,
    // changed and dumped back into a string. The old signature is left in place and no longer fits
    // the new text.
    auto payloadEdited = [&](auto change) {
        return edited([&](json& j) {
            json payload = json::parse(j["payload"].get<std::string>());
            change(payload);
            j["payload"] = payload.dump();
        });
    };
    struct Case {
        const char* what;
        std::string text;
        std::string error;
        bool loads;  // still readable, shown with an invalid signature
    };
    // The first five cases leave the structure readable and break only the proof, so they load
    // with an invalid signature and their empty error text is not looked at. The others can't be
    // read as an archive of this version, and both calls must give the error named.
    const std::vector<Case> cases = {
        {"a message rewritten", payloadEdited([](json& p) { p["messages"][0]["text"] = "forged"; }), "",
         true},
        {"another signer named", edited([&](json& j) { j["signer"] = stranger; }), "", true},
        {"exporter changed", payloadEdited([&](json& p) { p["exporterPeerId"] = stranger; }), "", true},
        {"signature damaged", edited([](json& j) { j["signature"] = std::string(128, '0'); }), "", true},
        {"signer not a peer id", edited([](json& j) { j["signer"] = "../../etc"; }), "", true},
        {"not JSON", "{\"format\": \"tarvex-arch", "not a Tarvex archive", false},
        {"another format", edited([](json& j) { j["format"] = "zip"; }), "not a Tarvex archive", false},
        {"newer version", edited([](json& j) { j["version"] = 7; }), "newer version", false},
        {"no payload", edited([](json& j) { j.erase("payload"); }), "damaged: no payload", false},
        {"payload field of the wrong type", payloadEdited([](json& p) { p["messages"] = "many"; }),
         "archive.messages is not a list", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path bad = dataDir() / "bad.tarvex-archive";
        writeText(bad, c.text);
        // Verification doesn't throw on a bad signature but reports it, so a caller has to look at
        // signatureValid.
        if (c.loads) {
            EXPECT_FALSE(awaitTask(api::verifyArchive(bad.string())).signatureValid);
            const auto read = awaitTask(api::loadArchive(bad.string()));
            EXPECT_FALSE(read.verification.signatureValid);
            EXPECT_FALSE(read.filesDir.has_value());
        } else {
            EXPECT_THAT(errorOf(api::verifyArchive(bad.string())), HasSubstr(c.error));
            EXPECT_THAT(errorOf(api::loadArchive(bad.string())), HasSubstr(c.error));
        }
    }
    EXPECT_THAT(errorOf(api::verifyArchive((dataDir() / "missing").string())), HasSubstr("does not exist"));
    // The untouched export still verifies, so the failures above come from the edits.
    EXPECT_TRUE(awaitTask(api::verifyArchive(file.string())).signatureValid);
}

// A signing key of someone else's, with its peer id.
struct Keys {
    std::uint8_t publicKey[crypto_sign_PUBLICKEYBYTES];
    std::uint8_t secretKey[crypto_sign_SECRETKEYBYTES];
    std::string peerId;
    Keys() {
        crypto_sign_keypair(publicKey, secretKey);
        // A peer id is derived from the public key, which ties a sender's name to the key that
        // must have signed.
        peerId = corelib::peerIdFromPublicKey(std::span<const std::uint8_t, 32>(publicKey, 32));
    }
    // Makes a detached signature. Its length is fixed at crypto_sign_BYTES, so the length output
    // can be null.
    std::vector<std::uint8_t> sign(std::string_view message) const {
        std::vector<std::uint8_t> signature(crypto_sign_BYTES);
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const std::uint8_t*>(message.data()),
                             message.size(), secretKey);
        return signature;
    }
};

TEST_F(CoreArchiveTest, EveryArchivedMessagesOwnSignatureIsChecked) {
    ready();
    const fs::path file = dataDir() / "chat.tarvex-archive";
    awaitTask(api::exportDmArchive("peer-b", file.string(), "full"));
    json archive = json::parse(readText(file));
    json payload = json::parse(archive["payload"].get<std::string>());

    // An archive of E's conversation with P, whose first message P signed when it sent it.
    const Keys exporter, peer;
    // Both sides get ids derived from real keys, because "peer-b" belongs to no key a signature
    // could be checked against.
    payload["exporterPeerId"] = exporter.peerId;
    payload["dmPeerId"] = peer.peerId;
    // A reference into payload: later changes through it alter the payload that is dumped next.
    // Adding to or replacing the message list would leave it dangling.
    json& message = payload["messages"][0];
    message["senderPeerId"] = peer.peerId;
    // These fields must equal what the reader rebuilds from the archived message, so they are
    // taken from the payload itself; a difference in any signed field would make the honest
    // message fail.
    corelib::proofs::Fields fields;
    fields.type = "dm";
    fields.context = exporter.peerId;  // the side that received it
    fields.sender = peer.peerId;
    fields.timestampMs = message["timestamp"].get<std::int64_t>();
    fields.messageId = message["messageId"].get<std::string>();
    fields.text = message["text"].get<std::string>();
    message["signature"] = corelib::base64Of(peer.sign(corelib::proofs::canonicalPayload(fields)));
    std::vector<std::uint8_t> key{0x08, 0x01, 0x12, 0x20};
    // The field holds four leading bytes followed by the 32 of the key, 36 in all, and not the
    // bare key.
    key.insert(key.end(), std::begin(peer.publicKey), std::end(peer.publicKey));
    message["publicKey"] = corelib::base64Of(key);

    // E signs the whole archive as its exporter, as an export does.
    const auto signedByExporter = [&](const json& content) {
        json out = archive;
        out["payload"] = content.dump();
        out["signer"] = exporter.peerId;
        // Signs a fixed prefix and then the very string stored as the payload. Signing another
        // dump of the same content could differ in its bytes and fail.
        const auto signature = exporter.sign("tarvex-archive-v1\n" + out["payload"].get<std::string>());
        // The hex writer needs two digits a byte and a closing zero byte: 64 bytes take 129
        // characters, and pop_back leaves the 128 digits.
        std::string hex(signature.size() * 2 + 1, '\0');
        sodium_bin2hex(hex.data(), hex.size(), signature.data(), signature.size());
        hex.pop_back();
        out["signature"] = hex;
        const fs::path path = dataDir() / "signed.tarvex-archive";
        writeText(path, out.dump());
        return awaitTask(api::loadArchive(path.string()));
    };
    const auto honest = signedByExporter(payload);
    EXPECT_TRUE(honest.verification.signatureValid);
    EXPECT_EQ(honest.verification.failedCount, 0u);
    EXPECT_EQ(honest.messages.items()[0].signatureValid, std::optional<bool>(true));

    // E rewrites P's words and signs the archive again: the archive holds, P's message does not.
    message["text"] = "I owe E a hundred";
    const auto rewritten = signedByExporter(payload);
    EXPECT_TRUE(rewritten.verification.signatureValid);
    EXPECT_EQ(rewritten.verification.failedCount, 1u);
    EXPECT_EQ(rewritten.messages.items()[0].signatureValid, std::optional<bool>(false));
}

TEST_F(CoreArchiveTest, TheFileModeDecidesWhichFilesCarryTheirBytes) {
    const auto image = dataDir() / "photo.png";
    const auto doc = dataDir() / "notes.txt";
    const auto script = dataDir() / "setup.sh";  // no kind of file an archive carries
    writeText(image, "png bytes");
    writeText(doc, "some notes");
    writeText(script, "echo hello");
    {
        // SetUp has already initialised the bridge, but the message store is opened only by
        // ready(), so the rows are added before that call.
        corelib::MessageStore store(dataDir() / "messages.db");
        auto withFile = [](std::string id, std::string fileId) {
            auto m = dm("a file", 400, std::move(id), true);
            // The message points to its file by id; the matching file record is saved separately
            // below.
            m.fileId = std::move(fileId);
            return m;
        };
        store.insertDirectMessages(
            std::vector{withFile("m3", "f-img"), withFile("m4", "f-doc"), withFile("m5", "f-run")});
        for (const auto& [id, name, ext, isImage, file] :
             {std::tuple{"f-img", "photo.png", "png", true, image},
              std::tuple{"f-doc", "notes.txt", "txt", false, doc},
              std::tuple{"f-run", "setup.sh", "sh", false, script}}) {
            wire::StoredFileInfo f{};
            f.fileId = id;
            f.fileName = name;
            f.extension = ext;
            f.isImage = isImage;
            f.sizeBytes = fs::file_size(file);
            f.contextType = "dm";
            f.contextId = "peer-b";
            store.saveFile(f);
            // Records where the finished file lies on disk, which is where an export can find its
            // bytes.
            store.markFileComplete(id, file.string(), 1);
        }
    }
    ready();
    struct Case {
        const char* mode;
        bool image, doc;
    };
    // The flags say which files should carry bytes: both in full, just the image in images_only,
    // none in placeholder.
    for (const auto& c :
         {Case{"full", true, true}, Case{"images_only", true, false}, Case{"placeholder", false, false}}) {
        const fs::path file = dataDir() / (std::string(c.mode) + ".tarvex-archive");
        awaitTask(api::exportDmArchive("peer-b", file.string(), c.mode));
        const auto data = awaitTask(api::loadArchive(file.string()));
        const auto files = data.files.items();
        // All three files are listed in every mode; the mode affects only whether their bytes come
        // along.
        ASSERT_EQ(files.size(), 3u) << c.mode;
        EXPECT_EQ(files[0].fileName, "photo.png");
        EXPECT_EQ(files[0].included, c.image) << c.mode;
        EXPECT_EQ(files[1].included, c.doc) << c.mode;
        // The script is left out even in full mode, so its kind is decided apart from the mode.
        EXPECT_FALSE(files[2].included) << c.mode;
        // A folder of extracted files is given only if at least one file was included, so callers
        // must test it before use.
        EXPECT_EQ(data.filesDir.has_value(), c.image || c.doc) << c.mode;
        if (c.image) {
            // Extracted files are named by file id and extension, here f-img.png, and not by the
            // name they were sent with.
            EXPECT_EQ(readText(fs::path(*data.filesDir) / "f-img.png"), "png bytes");
        }
        if (c.doc) {
            EXPECT_EQ(readText(fs::path(*data.filesDir) / "f-doc.txt"), "some notes");
            EXPECT_FALSE(fs::exists(fs::path(*data.filesDir) / "f-run.sh"));
        }
    }

    // Bytes changed after signing no longer match their signed hash: listed, not included.
    const fs::path full = dataDir() / "full.tarvex-archive";
    // File bytes sit in the envelope beside the payload, outside the signed text. Changing them
    // leaves the archive signature valid, and only the file's hash inside the payload exposes the
    // change.
    auto envelope = json::parse(readText(full));
    envelope["files"]["f-doc"] = "b3RoZXIgYnl0ZXM=";
    writeText(dataDir() / "changed.tarvex-archive", envelope.dump());
    const auto changed = awaitTask(api::loadArchive((dataDir() / "changed.tarvex-archive").string()));
    EXPECT_TRUE(changed.verification.signatureValid);
    // The damage stays with the one file: the image is still included, and the archive as a whole
    // still loads.
    EXPECT_TRUE(changed.files.items()[0].included);
    EXPECT_FALSE(changed.files.items()[1].included);
}

}  // namespace core_archive_test
}  // namespace tarvex
