// Files between installations on loopback, each core in its own process: a direct file that
// arrives whole and checked, one asked for while its post's bytes still arrive, sends refused with
// their reason, a share-backed file that carries no bytes, headers from a peer whose names, ids,
// sizes or hashes are wrong, a channel file on every member and refused to a non-member, a public
// channel's file served to a guest, and a transfer that goes on where it stopped when the
// receiver restarts.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "files/file_chunks.h"
#include "node_harness.h"
#include "sodium_text.h"

namespace tarvex::testing {
namespace file_transfer_test {

namespace fs = std::filesystem;
namespace ev = wire;
namespace ops = wire::ops;
using nlohmann::json;

// Drives file transfers between installations under one temporary folder and checks what the
// receiver reports, stores and writes to disk. A test starts its nodes, usually makes them friends
// with `meet`, then either sends through `ops::SendFile` or hands raw header and chunk payloads to
// `sendPayload` to control each field. Results are read from events, from the `downloads` folder
// and from the stored file record. The work runs concurrently, so tests wait for an event before a
// step that depends on it, and use a later message or file as a marker when they must show that
// something did not happen.
constexpr auto kChunk = corelib::chunked::kChunkBytes;

// A file that cannot be opened reads as an empty string, so a missing download shows up as a
// failed comparison and not as an exception.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const fs::path& file, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the caller sends the file.
    std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Fills with `seed` and overwrites each 97th byte with a value that depends on its position, so
// the contents are not one repeated character. With seed 'd' (100), byte 97 becomes 97 * 13 + 100
// = 1361, which is 81 modulo 256.
std::string contentsOf(std::size_t size, char seed) {
    std::string out(size, seed);
    for (std::size_t i = 0; i < out.size(); i += 97) out[i] = static_cast<char>(i * 13 + seed);
    return out;
}

// Leaves the server and channel unset, because a send that names both a peer and a channel is
// refused. The message id also serves as the file's id in the events and records.
ops::SendFile::Args directFile(const std::string& peerId, const fs::path& path,
                               const std::string& messageId) {
    ops::SendFile::Args a;
    a.peerId = peerId;
    a.filePath = path.string();
    a.messageId = messageId;
    return a;
}

// The channel counterpart of `directFile`: the peer stays unset for the same either-or rule.
ops::SendFile::Args channelFile(const std::string& serverId, const std::string& channelId,
                                const fs::path& path, const std::string& messageId) {
    ops::SendFile::Args a;
    a.serverId = serverId;
    a.channelId = channelId;
    a.filePath = path.string();
    a.messageId = messageId;
    return a;
}

// Holds the installations of one test. `nodes[i]` and `ids[i]` belong together, and tests address
// a node by the order in which it was started.
class FileTransferTest : public ::testing::Test {
  protected:
    fs::path folder(const std::string& name) { return fs::path(_root.path().toStdString()) / name; }

    // The first node starts without a port to join through; later ones are given the port of node
    // 0. The returned reference stays valid when more nodes are added, since the vector holds
    // pointers and moving them does not move the installations.
    Installation& start(const std::string& name, bool configured = true) {
        nodes.push_back(std::make_unique<Installation>(folder(name)));
        ids.push_back(nodes.back()->startOnLoopback(nodes.size() > 1 ? std::vector{nodes[0]->port()}
                                                                     : std::vector<std::uint16_t>{}));
        // As the application does at start: nothing downloads by itself before it has said how.
        if (configured) nodes.back()->call<ops::SetAutoDownloadConfig>({50, "{}"});
        return *nodes.back();
    }

    // The two see each other and become friends (a stranger's direct file never downloads by
    // itself).
    void meet(std::size_t i, std::size_t j) {
        nodes[i]->waitFor<ev::NetworkEvent_PeerDiscovered>(
            [&](const auto& e) { return e.peer.peerId == ids[j]; });
        nodes[j]->waitFor<ev::NetworkEvent_PeerDiscovered>(
            [&](const auto& e) { return e.peer.peerId == ids[i]; });
        nodes[i]->call<ops::SendFriendRequest>({ids[j]});
        nodes[j]->waitFor<ev::NetworkEvent_FriendRequestReceived>(
            [&](const auto& e) { return e.peerId == ids[i]; });
        nodes[j]->call<ops::AcceptFriendRequest>({ids[i]});
        nodes[i]->waitFor<ev::NetworkEvent_FriendRequestAccepted>(
            [&](const auto& e) { return e.peerId == ids[j]; });
    }

    // Node 0 creates a server with a channel; nodes 1 .. members-1 join it.
    void startServer(std::size_t members) {
        serverId = nodes[0]->call<ops::CreateServer>({"Files"});
        channelId = nodes[0]->call<ops::CreateChannel>({serverId, "pictures", std::nullopt, "text"});
        for (std::size_t i = 1; i < members; ++i) {
            nodes[i]->call<ops::JoinServer>({serverId, std::nullopt, false});
            nodes[i]->waitFor<ev::NetworkEvent_ServerJoined>(
                [&](const auto& e) { return e.serverId == serverId; }, 40000);
            nodes[0]->waitFor<ev::NetworkEvent_MemberJoined>(
                [&](const auto& e) { return e.peerId == ids[i]; });
        }
    }

    // Looks at completions and not at failures, so a transfer that fails is seen here as a wait
    // that is not met.
    std::string completedAt(Installation& at, const std::string& fileId) {
        return at.waitFor<ev::NetworkEvent_FileCompleted>([&](const auto& e) { return e.fileId == fileId; })
            ->diskPath;
    }

    std::string failedWith(Installation& at, const std::string& fileId) {
        return at.waitFor<ev::NetworkEvent_FileFailed>([&](const auto& e) { return e.fileId == fileId; })
            ->error;
    }

    // Declared before `nodes` and so destroyed after them: the folders still exist while the
    // installations are being torn down.
    QTemporaryDir _root;
    std::vector<std::unique_ptr<Installation>> nodes;
    std::vector<std::string> ids;
    std::string serverId, channelId;
};

TEST_F(FileTransferTest, ADirectFileArrivesWholeAndCheckedAndIsServedAgainToThePartner) {
    auto& a = start("a");
    auto& b = start("b");
    meet(0, 1);
    // Three full chunks and one of 517 bytes, which makes the 4 chunks expected in the progress
    // event below.
    const auto contents = contentsOf(3 * kChunk + 517, 'd');
    const auto path = a.dataDir() / "holiday photo.png";
    writeAll(path, contents);
    auto args = directFile(ids[1], path, "file-1");
    args.caption = "look";
    args.width = 640;
    args.height = 480;
    // The bytes 1, 2, 3 are "AQID" in base64, the text the receiver's header is compared with.
    args.posterBytes = wire::Bytes(std::vector<std::uint8_t>{1, 2, 3});
    a.call<ops::SendFile>(args);

    const auto message =
        b.waitFor<ev::NetworkEvent_MessageReceived>([](const auto& e) { return e.messageId == "file-1"; });
    EXPECT_EQ(message->fromPeer, ids[0]);
    EXPECT_EQ(message->text, "look");
    const auto header =
        b.waitFor<ev::NetworkEvent_FileHeaderReceived>([](const auto& e) { return e.fileId == "file-1"; });
    EXPECT_EQ(header->fileName, "holiday photo.png");
    EXPECT_EQ(header->sizeBytes, contents.size());
    EXPECT_TRUE(header->isImage);
    EXPECT_EQ(header->width, 640u);
    EXPECT_EQ(header->senderId, ids[0]);
    // An empty server id marks the header of a direct file.
    EXPECT_EQ(header->serverId, "");
    EXPECT_EQ(header->thumbB64, std::optional<std::string>("AQID"));
    const auto disk = completedAt(b, "file-1");
    // A received file lies in a folder named by its id, under its own name, so equal names from
    // different sends do not collide.
    EXPECT_EQ(fs::path(disk), b.dataDir() / "downloads" / "file-1" / "holiday photo.png");
    EXPECT_EQ(readAll(disk), contents);
    const auto last =
        b.waitFor<ev::NetworkEvent_FileProgress>([](const auto& e) { return e.chunksReceived == 4; });
    EXPECT_EQ(last->totalChunks, 4u);

    // Both stores hold the message with its file, complete.
    const auto history = b.call<ops::LoadMessages>({ids[0], 10});
    // The caption and the file are one message, not two.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].fileId, std::optional<std::string>("file-1"));
    const auto record = b.call<ops::GetFileMetadata>({"file-1"});
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->completedAt.has_value());
    EXPECT_EQ(record->contextType, "dm");
    EXPECT_EQ(record->contextId, ids[0]);
    // The sender's record counts as complete too, since it holds the bytes from the start.
    EXPECT_TRUE(a.call<ops::GetFileMetadata>({"file-1"})->completedAt.has_value());

    // Bytes lost on the receiver: the sender serves them again to its partner.
    fs::remove(disk);
    b.call<ops::RequestFileFromPeer>({"file-1", ids[0], {}});
    // This id has already completed once, so a completion event would not prove the second
    // arrival. The disk is polled until the file is back with its full contents.
    EXPECT_TRUE(eventually([&] { return fs::exists(disk) && readAll(disk) == contents; }));
}

TEST_F(FileTransferTest, AFileOverTheAutomaticLimitWaitsUntilTheUserAsksForIt) {
    auto& a = start("a");
    auto& b = start("b");
    meet(0, 1);
    // At most 1 MB automatically, but never from A; a second sender would still be fetched.
    b.call<ops::SetAutoDownloadConfig>({1, json{{ids[0], false}}.dump()});
    const auto small = a.dataDir() / "small.txt";
    writeAll(small, contentsOf(2 * kChunk, 's'));
    a.call<ops::SendFile>(directFile(ids[1], small, "declined-1"));
    EXPECT_EQ(failedWith(b, "declined-1"), "auto_download_off");
    EXPECT_FALSE(fs::exists(b.dataDir() / "downloads" / "declined-1"));

    // An explicit request is served in spite of the switch, and the id that was refused a moment
    // ago can still complete.
    b.call<ops::RequestFileFromPeer>({"declined-1", ids[0], {}});
    EXPECT_EQ(readAll(completedAt(b, "declined-1")), readAll(small));

    // Without the conversation's switch the size decides.
    b.call<ops::SetAutoDownloadConfig>({1, "{}"});
    const auto large = a.dataDir() / "large.bin";
    // 1024 * 1024 + 1 = 1048577 bytes, one more than the limit of 1 MB.
    writeAll(large, contentsOf(1024 * 1024 + 1, 'l'));
    a.call<ops::SendFile>(directFile(ids[1], large, "declined-2"));
    EXPECT_EQ(failedWith(b, "declined-2"), "auto_download_off");
    // The same small file that was declined above now comes by itself, which shows that the
    // refusal just before was due to size.
    a.call<ops::SendFile>(directFile(ids[1], small, "fetched-3"));
    completedAt(b, "fetched-3");
}

// Over a direct link the post's header reaches the receiver while the sender still sends the
// file's chunks, so a request can be answered meanwhile: the answer's chunks and the post's then
// arrive interleaved, and the file is made of one of the two runs, whole.
TEST_F(FileTransferTest, AFileAskedForWhileItsPostsBytesStillArriveComesWhole) {
    auto& a = start("a");
    auto& b = start("b");
    meet(0, 1);
    // 16 << 20 is 16777216 bytes: under the 50 MB limit, yet large enough that the sender is still
    // busy when the header arrives.
    const auto contents = contentsOf(16 << 20, 'p');
    const auto path = a.dataDir() / "big.bin";
    writeAll(path, contents);
    struct Case {
        const char* fileId;
        bool automatic;  // the post's bytes are taken too, else declined
    };
    for (const Case c : {Case{"asked-declined", false}, Case{"asked-taken", true}}) {
        SCOPED_TRACE(c.fileId);
        // The switch decides here whether the post's own chunks are taken. The requested answer is
        // expected in both cases.
        b.call<ops::SetAutoDownloadConfig>({50, json{{ids[0], c.automatic}}.dump()});
        // The send runs on its own thread so that this one can ask for the file meanwhile. The
        // lambda refers to `c`, `path` and the nodes; if an assertion returns early, the
        // destructor of the future waits for the call before these go away.
        auto sending = std::async(std::launch::async,
                                  [&] { a.call<ops::SendFile>(directFile(ids[1], path, c.fileId)); });
        // Asking before the header is there would not test the overlap: the request has to fall
        // between the header and the last chunk.
        b.waitFor<ev::NetworkEvent_FileHeaderReceived>([&](const auto& e) { return e.fileId == c.fileId; });
        b.call<ops::RequestFileFromPeer>({c.fileId, ids[0], {}});
        const auto end = b.waitForEvent(
            [&](const wire::NetworkEventRef& e) {
                const auto* done = dynamic_cast<const ev::NetworkEvent_FileCompleted*>(e.get());
                const auto* failed = dynamic_cast<const ev::NetworkEvent_FileFailed*>(e.get());
                // In the declined case the post itself reports "auto_download_off" for this id,
                // though the request is still under way. That failure is skipped; any other one
                // ends the wait and fails the test.
                return (done && done->fileId == c.fileId) ||
                       (failed && failed->fileId == c.fileId && failed->error != "auto_download_off");
            },
            60000, "the file's end");
        const auto* failed = dynamic_cast<const ev::NetworkEvent_FileFailed*>(end.get());
        ASSERT_FALSE(failed) << failed->error;
        EXPECT_EQ(readAll(dynamic_cast<const ev::NetworkEvent_FileCompleted&>(*end).diskPath), contents);
        // Rethrows an error from the sending thread, and makes sure that this send is over before
        // the next case changes the settings.
        sending.get();
    }
}

TEST_F(FileTransferTest, AFriendsFileWaitsWhileTheDownloadSettingsAreUnsetOrUnreadable) {
    auto& a = start("a");
    // Started without the download settings, the one node in these tests for which `start` does
    // not set a limit. The two are friends, so the missing settings are what holds the file back.
    auto& b = start("b", false);
    meet(0, 1);
    const auto path = a.dataDir() / "note.txt";
    writeAll(path, contentsOf(kChunk, 'n'));
    // Before the application has said how much may come by itself, nothing does.
    a.call<ops::SendFile>(directFile(ids[1], path, "unset-1"));
    EXPECT_EQ(failedWith(b, "unset-1"), "auto_download_off");
    // A limit that is not a number is no limit to take everything under.
    b.saveSetting("node_auto_download_threshold_mb", "plenty");
    a.call<ops::SendFile>(directFile(ids[1], path, "unreadable-1"));
    EXPECT_EQ(failedWith(b, "unreadable-1"), "auto_download_off");
    EXPECT_FALSE(fs::exists(b.dataDir() / "downloads" / "unreadable-1"));
}

// `meet` is left out on purpose: B has a limit of 50 MB and the file is one chunk, so only the
// missing friendship can stop it.
TEST_F(FileTransferTest, AStrangersDirectFileNeverDownloadsByItself) {
    auto& a = start("a");
    auto& b = start("b");
    nodes[1]->waitFor<ev::NetworkEvent_PeerDiscovered>(
        [&](const auto& e) { return e.peer.peerId == ids[0]; });
    const auto path = a.dataDir() / "gift.png";
    writeAll(path, contentsOf(kChunk, 'g'));
    a.call<ops::SendFile>(directFile(ids[1], path, "gift-1"));
    EXPECT_EQ(failedWith(b, "gift-1"), "auto_download_off");
}

TEST_F(FileTransferTest, ASendThatCannotGoIsRefusedWithItsReason) {
    auto& a = start("a");
    const auto path = a.dataDir() / "note.txt";
    writeAll(path, "note");
    // Must succeed, although no such peer is running: it uses up the id that a later case sends
    // again. An error here is outside the `try` and fails the test.
    a.call<ops::SendFile>(directFile("12D3KooWpeer", path, "sent-once"));
    auto both = directFile("12D3KooWpeer", path, "both");
    both.serverId = "server";
    both.channelId = "channel";
    struct Case {
        ops::SendFile::Args args;
        std::string error;
    };
    // Each case breaks one rule and is otherwise valid, so the message tells which check refused
    // it. The second names a peer and a channel, the first neither.
    const Case kCases[] = {
        {directFile("", path, "none"), "a file goes either to a peer or to a server's channel"},
        {both, "a file goes either to a peer or to a server's channel"},
        {directFile("12D3KooWpeer", path, "../up"), "the message id cannot name a file"},
        {directFile("12D3KooWpeer", a.dataDir() / "gone.txt", "gone"),
         "cannot read the file: " + (a.dataDir() / "gone.txt").string()},
        {directFile("12D3KooWpeer", path, "sent-once"), "a file with this id was already sent"},
        {channelFile("not-a-server", "channel", path, "nowhere"), "unknown server: not-a-server"},
    };
    for (const auto& c : kCases) {
        try {
            a.call<ops::SendFile>(c.args);
            // Reached when the call did not throw, that is, when a send that must be refused was
            // accepted.
            ADD_FAILURE() << "sent: " << c.args.messageId;
        } catch (const DriverCallError& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.args.messageId;
        }
    }
}

TEST_F(FileTransferTest, AShareOrVaultBackedFileSendsItsReferencesAndNoBytes) {
    auto& a = start("a");
    auto& b = start("b");
    meet(0, 1);
    const auto path = a.dataDir() / "talk.mp4.webp";
    writeAll(path, contentsOf(2 * kChunk, 'v'));
    auto args = directFile(ids[1], path, "shared-1");
    // The size is that of the video, not of the small picture being sent, so the two must not be
    // mixed up on the way.
    args.videoThumb = wire::VideoThumbRef{std::string(64, 'c'), "mp4", "talk.mp4", 123456789ull, 4200};
    args.shareRootHash = std::string(64, 'r');
    args.shareKeyHex = std::string(64, 'k');
    a.call<ops::SendFile>(args);
    const auto header =
        b.waitFor<ev::NetworkEvent_FileHeaderReceived>([](const auto& e) { return e.fileId == "shared-1"; });
    ASSERT_TRUE(header->videoThumb);
    EXPECT_EQ(header->videoThumb->name, "talk.mp4");
    EXPECT_EQ(header->videoThumb->sizeBytes, 123456789ull);
    EXPECT_EQ(header->shareRootHash, args.shareRootHash);
    EXPECT_EQ(header->shareKeyHex, args.shareKeyHex);
    const auto record = b.call<ops::GetFileMetadata>({"shared-1"});
    ASSERT_TRUE(record);
    EXPECT_EQ(record->shareRootHash, args.shareRootHash);
    // The record exists from the header on, but without a completion time, since no bytes have
    // come.
    EXPECT_FALSE(record->completedAt);
    // The bytes come through the share: nothing arrives before the sender's next message, and
    // nothing waits for them.
    a.call<ops::SendMessage>({ids[1], "after", "m-after", std::nullopt, std::nullopt});
    b.waitFor<ev::NetworkEvent_MessageReceived>([](const auto& e) { return e.messageId == "m-after"; });
    for (const auto& e : b.events())
        EXPECT_EQ(dynamic_cast<const ev::NetworkEvent_FileProgress*>(e.get()), nullptr);
    // Not even the folder for part files is made when no bytes are expected.
    EXPECT_FALSE(fs::exists(b.dataDir() / "downloads" / ".incoming"));
}

TEST_F(FileTransferTest, HeadersFromAPeerNeverSteerAPathAndWrongBytesAreRefused) {
    auto& a = start("a");
    auto& b = start("b");
    meet(0, 1);
    const auto contents = contentsOf(kChunk + 100, 'h');
    struct Case {
        const char* id;
        const char* name;
        std::uint64_t size;
        std::string sha256;
        const char* keptAs;  // under downloads/<id>/, or null when it fails
        const char* error;
    };
    // Two names that contain path separators are kept as plain "file", the second also without a
    // hash. The other two have harmless names and one wrong value each: the hash of other
    // contents, or a size 7 bytes too large with the correct hash.
    const Case kCases[] = {
        {"up-1", "../../escape.txt", contents.size(), sha256Hex(contents), "file", nullptr},
        {"up-2", "a\\b.txt", contents.size(), "", "file", nullptr},
        {"up-3", "plain.bin", contents.size(), sha256Hex("other"), nullptr,
         "the received file does not match its hash"},
        {"up-4", "short.bin", contents.size() + 7, sha256Hex(contents), nullptr,
         "the received file does not have the announced size"},
    };
    for (const auto& c : kCases) {
        json header{{"id", c.id},     {"name", c.name}, {"size", c.size},
                    {"image", false}, {"chunks", 2u},   {"ts", 1}};
        if (!c.sha256.empty()) header["sha256"] = c.sha256;
        // The header is written by hand because `SendFile` works out name, size and hash from a
        // real file and would not produce these.
        a.sendPayload(ids[1], "file-header", bytesOf(header.dump()));
        // `substr` stops at the end of the text: chunk 0 carries `kChunk` bytes and chunk 1 the
        // remaining 100.
        for (std::uint32_t chunk = 0; chunk < 2; ++chunk)
            a.sendPayload(ids[1], "file-chunk",
                          bytesOf(json{{"id", c.id},
                                       {"chunk", chunk},
                                       {"chunks", 2u},
                                       {"data", base64Of(contents.substr(chunk * kChunk, kChunk))}}
                                      .dump()));
        if (c.keptAs) {
            const auto disk = completedAt(b, c.id);
            EXPECT_EQ(fs::path(disk), b.dataDir() / "downloads" / c.id / c.keptAs) << c.id;
            EXPECT_EQ(readAll(disk), contents) << c.id;
        } else {
            EXPECT_EQ(failedWith(b, c.id), c.error) << c.id;
            // A refused file leaves no folder behind, not just no file.
            EXPECT_FALSE(fs::exists(b.dataDir() / "downloads" / c.id)) << c.id;
        }
    }
    // A post cannot take over the record of another conversation's file, nor can an id that is
    // no plain name be used; nothing is written for either.
    wire::StoredFileInfo taken{};
    taken.fileId = "taken";
    taken.fileName = "theirs.txt";
    taken.contextType = "dm";
    taken.contextId = "12D3KooWother";
    taken.senderId = "12D3KooWother";
    b.saveFileRecord(taken);
    a.sendPayload(ids[1], "file-header",
                  bytesOf(json{{"id", "taken"}, {"name", "mine.txt"}, {"size", 1u}, {"chunks", 1u}}.dump()));
    a.sendPayload(ids[1], "file-header",
                  bytesOf(json{{"id", "../x"}, {"name", "x"}, {"size", 1u}, {"chunks", 1u}}.dump()));
    // This id has no separator, but it is the name of the folder that holds the part files.
    a.sendPayload(
        ids[1], "file-header",
        bytesOf(json{{"id", ".incoming"}, {"name", "x.part"}, {"size", 1u}, {"chunks", 1u}}.dump()));
    // An empty file, still announced and sent as one chunk with no data. It goes last, so when it
    // completes the bad headers before it have had their turn and the checks below mean something.
    a.sendPayload(ids[1], "file-header",
                  bytesOf(json{{"id", "after"}, {"name", "x"}, {"size", 0u}, {"chunks", 1u}}.dump()));
    a.sendPayload(ids[1], "file-chunk",
                  bytesOf(json{{"id", "after"}, {"chunk", 0u}, {"chunks", 1u}, {"data", ""}}.dump()));
    completedAt(b, "after");
    for (const auto& e : b.events()) {
        if (const auto* h = dynamic_cast<const ev::NetworkEvent_FileHeaderReceived*>(e.get())) {
            EXPECT_NE(h->fileId, "../x");
            EXPECT_NE(h->fileId, ".incoming");
            EXPECT_NE(h->fileId, "taken");
        }
    }
    // Where "../x" would lead from the `downloads` folder.
    EXPECT_FALSE(fs::exists(b.dataDir() / "x"));
    EXPECT_EQ(b.call<ops::GetFileMetadata>({"taken"})->contextId, "12D3KooWother");
    EXPECT_TRUE(fs::is_empty(b.dataDir() / "downloads" / ".incoming"));
}

TEST_F(FileTransferTest, ALinkPlantedInTheDownloadsIsRefusedAndNothingLandsWhereItPoints) {
    auto& a = start("a");
    auto& b = start("b");
    meet(0, 1);
    const auto outside = folder("outside");
    fs::create_directories(outside);
    const auto downloads = b.dataDir() / "downloads";
    // Made here because the links are planted before any file has arrived.
    fs::create_directories(downloads);
    struct Case {
        const char* id;
        std::function<void()> plant;
        const char* error;
    };
    const Case kCases[] = {
        // The file's folder is a link to another folder.
        {"link-1", [&] { fs::create_directory_symlink(outside, downloads / "link-1"); },
         "a link stands in the way of the folder link-1"},
        // A link in place of the file itself, in a folder of this user's.
        {"link-2",
         [&] {
             fs::create_directories(downloads / "link-2");
             // The target does not exist. Writing through the link would create victim.txt in
             // `outside`, which the emptiness check further down would find.
             fs::create_symlink(outside / "victim.txt", downloads / "link-2" / "note.txt");
         },
         "a link stands in the way of note.txt"},
    };
    const auto contents = contentsOf(kChunk + 10, 'l');
    const auto path = a.dataDir() / "note.txt";
    writeAll(path, contents);
    for (const auto& c : kCases) {
        // Planted just before its own send, and left in place afterwards; the next case uses
        // another id and so another folder.
        c.plant();
        a.call<ops::SendFile>(directFile(ids[1], path, c.id));
        EXPECT_EQ(failedWith(b, c.id), c.error) << c.id;
    }
    // The part files' folder replaced by a link: nothing is written through it.
    fs::remove_all(downloads / ".incoming");
    fs::create_directory_symlink(outside, downloads / ".incoming");
    a.call<ops::SendFile>(directFile(ids[1], path, "link-3"));
    EXPECT_EQ(failedWith(b, "link-3"), "a link stands in the way of the folder .incoming");
    // Covers all three links at once, since each of them points into this folder.
    EXPECT_TRUE(fs::is_empty(outside));

    // With the link gone, the same file arrives.
    fs::remove(downloads / ".incoming");
    a.call<ops::SendFile>(directFile(ids[1], path, "after-links"));
    EXPECT_EQ(readAll(completedAt(b, "after-links")), contents);
}

TEST_F(FileTransferTest, AChannelFileReachesTheMembersAndIsRefusedToOthersUnlessTheChannelIsPublic) {
    auto& owner = start("owner");
    auto& member = start("member");
    auto& guest = start("guest");
    meet(0, 1);
    // The guest is a friend of the owner but does not join the server, so the refusals below come
    // from the missing membership and not from being a stranger.
    meet(0, 2);
    startServer(2);
    const auto contents = contentsOf(2 * kChunk + 9, 'c');
    const auto path = owner.dataDir() / "notes.txt";
    writeAll(path, contents);
    auto args = channelFile(serverId, channelId, path, "chan-1");
    args.caption = "minutes";
    owner.call<ops::SendFile>(args);

    const auto header = member.waitFor<ev::NetworkEvent_FileHeaderReceived>(
        [](const auto& e) { return e.fileId == "chan-1"; });
    EXPECT_EQ(header->serverId, serverId);
    EXPECT_EQ(header->channelId, channelId);
    // A file's message and the file share one id in a channel as well.
    EXPECT_EQ(header->messageId, "chan-1");
    EXPECT_FALSE(header->isImage);
    EXPECT_EQ(readAll(completedAt(member, "chan-1")), contents);
    const auto history = member.call<ops::LoadChannelMessages>({serverId, channelId, 10});
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].text, "minutes");
    EXPECT_EQ(history[0].fileId, std::optional<std::string>("chan-1"));

    // Not a member: neither the file request nor a public request for a channel that is not public.
    guest.call<ops::RequestFileFromPeer>({"chan-1", ids[0], {}});
    EXPECT_EQ(failedWith(guest, "chan-1"), "this peer may not have the file");
    guest.call<ops::RequestPublicFile>({serverId, "chan-1", ids[0]});
    // The first refusal has the same id and would satisfy another `failedWith`. Counting to 2
    // shows that the public request was refused in its own right.
    EXPECT_TRUE(eventually([&] {
        std::size_t failures = 0;
        for (const auto& e : guest.events())
            if (const auto* f = dynamic_cast<const ev::NetworkEvent_FileFailed*>(e.get()))
                failures += f->fileId == "chan-1";
        return failures == 2;
    }));
    // Nor for a file that the holder does not hold.
    guest.call<ops::RequestFileFromPeer>({"nothing", ids[0], {}});
    // A different reason from the one above, so a holder tells a missing file apart from a
    // forbidden one.
    EXPECT_EQ(failedWith(guest, "nothing"), "this peer does not hold the file");

    // Public now: the guest gets it, checked, under its own downloads.
    owner.call<ops::SetChannelPublic>({serverId, channelId, true});
    guest.call<ops::RequestPublicFile>({serverId, "chan-1", ids[0]});
    const auto disk = completedAt(guest, "chan-1");
    EXPECT_EQ(fs::path(disk), guest.dataDir() / "downloads" / "chan-1" / "notes.txt");
    EXPECT_EQ(readAll(disk), contents);
    const auto record = guest.call<ops::GetFileMetadata>({"chan-1"});
    ASSERT_TRUE(record);
    // The context of a channel file joins both ids with a colon, even at a guest who is no member.
    EXPECT_EQ(record->contextId, serverId + ":" + channelId);
    // A guest with no holder to ask is told so.
    EXPECT_THROW(guest.call<ops::RequestPublicFile>({serverId, "unknown-file", std::nullopt}),
                 DriverCallError);
}

TEST_F(FileTransferTest, AReceiverThatRestartsMidTransferGoesOnWhereItStopped) {
    auto& a = start("a");
    auto& b = start("b");
    meet(0, 1);
    // Nine full chunks and a last one of 77 bytes, hence the 10 announced in the header.
    const auto contents = contentsOf(9 * kChunk + 77, 'r');
    const std::uint32_t chunks = 10;
    // Each payload names its file, its index and the total, so chunks can be sent singly, out of
    // step with the header, or twice.
    const auto chunkOf = [&](std::uint32_t c) {
        return bytesOf(json{{"id", "long-1"},
                            {"chunk", c},
                            {"chunks", chunks},
                            {"data", base64Of(contents.substr(c * kChunk, kChunk))}}
                           .dump());
    };
    a.sendPayload(ids[1], "file-header",
                  bytesOf(json{
                      {"id", "long-1"},
                      {"name", "long.bin"},
                      {"size", contents.size()},
                      {"chunks", chunks},
                      {"sha256", sha256Hex(contents)},
                      {"ts",
                       5}}.dump()));
    for (std::uint32_t c = 0; c < 4; ++c) a.sendPayload(ids[1], "file-chunk", chunkOf(c));
    // Without this wait the restart could come before the four chunks were taken in, and the count
    // checked at the end would differ.
    b.waitFor<ev::NetworkEvent_FileProgress>(
        [](const auto& e) { return e.fileId == "long-1" && e.chunksReceived == 4; });

    // The rest goes out while the receiver is away, the last chunk it had once more.
    b.restart();
    // Chunks 3 to 9, seven payloads. Number 3 is already at the receiver and must not be counted
    // or written a second time.
    for (std::uint32_t c = 3; c < chunks; ++c) a.sendPayload(ids[1], "file-chunk", chunkOf(c));
    // Called on the installation and not through `start`, which would append a second entry to
    // `ids`. `ids[1]` goes on naming this node after the restart.
    b.startOnLoopback({a.port()});
    const auto disk = completedAt(b, "long-1");
    EXPECT_EQ(readAll(disk), contents);
    // Taken up from the four chunks on disk, not started again.
    const auto resumed =
        b.waitFor<ev::NetworkEvent_FileProgress>([](const auto& e) { return e.fileId == "long-1"; });
    // A transfer begun anew would report 1 first. The 5 is made of the four kept chunks and chunk
    // 4; the repeated chunk 3 added nothing.
    EXPECT_EQ(resumed->chunksReceived, 5u);
    EXPECT_TRUE(fs::is_empty(b.dataDir() / "downloads" / ".incoming"));
    EXPECT_TRUE(b.call<ops::GetFileMetadata>({"long-1"})->completedAt.has_value());
}

TEST_F(FileTransferTest, AReceiverThatRestartsBeforeTheFirstChunkStillTakesTheFile) {
    auto& a = start("a");
    auto& b = start("b");
    meet(0, 1);
    // Two full chunks and one of 5 bytes, three in all.
    const auto contents = contentsOf(2 * kChunk + 5, 'z');
    a.sendPayload(ids[1], "file-header",
                  bytesOf(json{
                      {"id", "early-1"},
                      {"name", "early.bin"},
                      {"size", contents.size()},
                      {"chunks", 3u},
                      {"sha256", sha256Hex(contents)},
                      {"ts",
                       5}}.dump()));
    // The header must have been taken in before the restart, as it is not sent again. The chunks
    // carry neither name, size nor hash, so the receiver has to have kept these itself.
    b.waitFor<ev::NetworkEvent_FileHeaderReceived>([](const auto& e) { return e.fileId == "early-1"; });
    b.restart();
    b.startOnLoopback({a.port()});
    for (std::uint32_t c = 0; c < 3; ++c)
        a.sendPayload(ids[1], "file-chunk",
                      bytesOf(json{{"id", "early-1"},
                                   {"chunk", c},
                                   {"chunks", 3u},
                                   {"data", base64Of(contents.substr(c * kChunk, kChunk))}}
                                  .dump()));
    EXPECT_EQ(readAll(completedAt(b, "early-1")), contents);
}

TEST_F(FileTransferTest, APartThatHasNotMovedForAWeekIsDroppedAtTheNextStart) {
    auto& a = start("a");
    const auto incoming = a.dataDir() / "downloads" / ".incoming";
    // The files are planted between the restart and the next `startOnLoopback`, so that the coming
    // start finds them there.
    a.restart();
    fs::create_directories(incoming);
    for (const char* name :
         {"stale.part", "stale.part.json", "recent.part", "recent.part.json", "bare.part.json"})
        writeAll(incoming / name, "x");
    // A part by its own age; a record whose part never came by the record's.
    for (const char* name : {"stale.part", "bare.part.json"})
        fs::last_write_time(incoming / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
    a.startOnLoopback();
    EXPECT_FALSE(fs::exists(incoming / "stale.part"));
    EXPECT_FALSE(fs::exists(incoming / "stale.part.json"));
    EXPECT_FALSE(fs::exists(incoming / "bare.part.json"));
    // The recent pair shows that the clearing goes by age and does not simply empty the folder.
    EXPECT_TRUE(fs::exists(incoming / "recent.part"));
    EXPECT_TRUE(fs::exists(incoming / "recent.part.json"));
}

}  // namespace file_transfer_test
}  // namespace tarvex::testing
