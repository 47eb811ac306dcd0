// The user's devices in step: a device linked to an identity takes over the servers (and, when
// asked, the downloaded files) and is a member as the person; what the user writes on one device
// shows as the user's own on the other; a friend's message reaches every device once; a removed
// device hears nothing more. A device linked with "Include vault shard data" opens the user's
// vault uploads and serves the copies held for other members; without it it holds none.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "node_harness.h"

namespace tarvex::testing {
namespace device_mirror_test {

namespace ev = wire;
namespace ops = wire::ops;
namespace fs = std::filesystem;

// Looks only at the events reported up to the moment of the call and does not wait. A count that
// proves nothing more came is therefore taken after waiting for something sent later. The event
// type can't be deduced from a lambda turned into `std::function`, so callers name it.
template <typename Variant>
std::size_t countOf(const Installation& at, const std::function<bool(const Variant&)>& match) {
    std::size_t n = 0;
    for (const auto& e : at.events())
        if (const auto* v = dynamic_cast<const Variant*>(e.get()); v && match(*v)) ++n;
    return n;
}

// Creates the missing parent folders first, since opening the stream would not. The stream is a
// temporary, closed at the end of its statement, so the bytes are in the file before the caller
// hands the path to a core.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A path that can't be opened, the empty one included, reads as an empty string, so a missing file
// shows up as a failed comparison of contents rather than as an exception.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Describes a finished download from `peer` in the direct conversation with it: one chunk, already
// received. `size` is taken as given, so the caller must pass the real byte count. The file name
// needs an extension: ".txt" becomes "txt", but on an empty extension `substr(1)` throws.
wire::StoredFileInfo fileRecord(const std::string& id, const std::string& peer, const fs::path& at,
                                std::uint64_t size) {
    wire::StoredFileInfo f{};
    f.fileId = id;
    f.fileName = at.filename().string();
    f.extension = at.extension().string().substr(1);
    f.mimeType = "text/plain";
    f.sizeBytes = size;
    f.totalChunks = 1;
    f.chunksReceived = 1;
    f.contextType = "dm";
    f.contextId = peer;
    f.senderId = peer;
    f.createdAt = 1;
    f.completedAt = 2;
    f.diskPath = at.string();
    return f;
}

// A (the user's first device) and C (a friend) share a server; B is linked to A's identity with
// the downloaded files and started as the user's second device.
class DeviceMirrorTest : public ::testing::Test {
  protected:
    // Only builds a path under the temporary root, for single files as well as data folders;
    // nothing is created on the disk.
    fs::path folder(const char* name) { return fs::path(_root.path().toStdString()) / name; }

    // Each step waits for the event that shows it took effect before the next builds on it. A
    // fatal failure in here keeps the test body from running.
    void SetUp() override {
        a = std::make_unique<Installation>(folder("a"));
        b = std::make_unique<Installation>(folder("b"));
        c = std::make_unique<Installation>(folder("c"));
        aId = a->startOnLoopback();
        cId = c->startOnLoopback({a->port()});
        // The id B has before it is linked. A addresses the link push to it; once the link is
        // imported, B starts under `aId` instead.
        const auto bFirstId = b->startOnLoopback({a->port()});
        c->call<ops::SendFriendRequest>({aId});
        a->waitFor<ev::NetworkEvent_FriendRequestReceived>([&](const auto& e) { return e.peerId == cId; });
        a->call<ops::AcceptFriendRequest>({cId});
        c->waitFor<ev::NetworkEvent_FriendRequestAccepted>();

        serverId = a->call<ops::CreateServer>({"Guild"});
        channelId = a->call<ops::CreateChannel>({serverId, "general", std::nullopt, "text"});
        // Joining goes on after the call returns. Waiting on both sides makes sure that C is in
        // the server and A counts it as a member before C writes to the channel.
        c->call<ops::JoinServer>({serverId, std::nullopt, false});
        c->waitFor<ev::NetworkEvent_ServerJoined>([&](const auto& e) { return e.serverId == serverId; },
                                                  40000);
        a->waitFor<ev::NetworkEvent_MemberJoined>([&](const auto& e) { return e.peerId == cId; });
        c->call<ops::SendChannelMessage>(
            {serverId, channelId, "before the link", "ch-0", std::nullopt, std::nullopt});
        // The message has to be at A before the link is made, because the tests expect it in the
        // history B takes over.
        a->waitFor<ev::NetworkEvent_ChannelMessageReceived>(
            [](const auto& e) { return e.messageId == "ch-0"; });

        // A download of A's, and a file A sent from elsewhere on its disk, which stays behind.
        const auto download = folder("a") / "downloads" / "dm" / "photo.txt";
        writeFile(download, "the bytes of a download");
        // 23 is the length in bytes of "the bytes of a download"; the 14 of the second record is
        // that of "not the core's".
        a->saveFileRecord(fileRecord("file-1", cId, download, 23));
        const auto elsewhere = folder("elsewhere.txt");
        writeFile(elsewhere, "not the core's");
        // This path lies beside A's folder, not in its `downloads`. The record is there to show
        // that a file outside is left out of the push.
        a->saveFileRecord(fileRecord("file-2", cId, elsewhere, 14));

        // A has to hold the code before B resolves it, hence the wait for the claim. B's resolving
        // is what makes A report a sibling, and only then is there a device to push to.
        a->call<ops::ClaimLinkCode>({"KX7P2M"});
        a->waitFor<ev::NetworkEvent_LinkCodeClaimed>();
        b->call<ops::ResolveLinkCode>({"KX7P2M", false, false});
        a->waitFor<ev::NetworkEvent_SiblingLinkAvailable>(
            [&](const auto& e) { return e.peerId == bFirstId; });
        // The second argument asks for the vault data, the third for the downloaded files;
        // `LinkShardsTest` sets them the other way round.
        a->call<ops::AcceptLinkPush>({bFirstId, false, true});
        a->waitFor<ev::NetworkEvent_LinkPushComplete>();
        // The event is kept in the fixture because the restart below ends the process that
        // reported it, and a test still checks its server count.
        linked = b->waitFor<ev::NetworkEvent_LinkComplete>();

        // The order matters: the wipe is stashed, carried out in the new process, and followed by
        // the import, all before the node starts. That B then starts with A's id shows that the
        // linked identity is in place.
        b->call<ops::StashPendingWipe>();
        b->restart();
        b->call<ops::PerformPendingWipe>();
        b->call<ops::ImportPendingLink>();
        ASSERT_EQ(b->startOnLoopback({a->port()}), aId);
        // The identity is shared, but each device has an id of its own, which revoking and direct
        // payloads need. An absent value becomes an empty string, so the assertion below catches
        // it.
        bDevice = b->call<ops::GetLocalDevicePeerId>().value_or("");
        ASSERT_FALSE(bDevice.empty());
        // C learns of the new device some time after it starts. Tests in which C writes to the
        // user rely on C knowing both devices by then.
        ASSERT_TRUE(eventually([&] { return lists(*c, bDevice); }));
    }

    // Asks for the links as they are now, so it can be polled both for a device to appear and,
    // negated, for it to go. An empty list gives false.
    static bool lists(Installation& at, const std::string& device) {
        const auto links = at.call<ops::GetDeviceLinks>();
        return std::any_of(links.begin(), links.end(),
                           [&](const auto& l) { return l.devicePeerId == device; });
    }

    // Declared before the installations so that it is destroyed after them: members go in reverse
    // order, and the folders must outlast the cores that use them.
    QTemporaryDir _root;
    // Held by pointer so that a test can take one installation away midway with `reset()`.
    std::unique_ptr<Installation> a, b, c;
    std::string aId, cId, bDevice, serverId, channelId;
    std::shared_ptr<const ev::NetworkEvent_LinkComplete> linked;
};

TEST_F(DeviceMirrorTest, TheLinkedDeviceTakesTheServersAndDownloadsAndIsAMemberAsThePerson) {
    EXPECT_EQ(linked->serverCount, 1u);
    const auto servers = b->call<ops::GetJoinedServers>();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].serverId, serverId);
    const auto members = b->call<ops::GetServerMembers>({serverId});
    // A's identity and C: the linked device adds no third member.
    EXPECT_EQ(members.size(), 2u);
    const auto history = b->call<ops::LoadChannelMessages>({serverId, channelId, 10});
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].text, "before the link");

    const auto file = b->call<ops::GetFileMetadata>({"file-1"});
    ASSERT_TRUE(file && file->diskPath);
    // The part of the path below the data folder is kept, while the folder itself becomes B's, so
    // the record does not point into A's files.
    EXPECT_EQ(fs::path(*file->diskPath), folder("b") / "downloads" / "dm" / "photo.txt");
    EXPECT_EQ(readFile(*file->diskPath), "the bytes of a download");
    EXPECT_FALSE(b->call<ops::GetFileMetadata>({"file-2"}));

    // The members take what the new device writes as the person's.
    b->call<ops::SendChannelMessage>(
        {serverId, channelId, "from the new device", "ch-1", std::nullopt, std::nullopt});
    const auto atC = c->waitFor<ev::NetworkEvent_ChannelMessageReceived>(
        [](const auto& e) { return e.messageId == "ch-1"; });
    // The sender is the shared identity, not `bDevice`.
    EXPECT_EQ(atC->fromPeer, aId);
    // A change of the server's made on one device reaches the other, also with no other member
    // around to catch up from.
    c.reset();
    const auto added = a->call<ops::CreateChannel>({serverId, "later", std::nullopt, "text"});
    b->waitFor<ev::NetworkEvent_ChannelAdded>([&](const auto& e) { return e.channelId == added; });
}

TEST_F(DeviceMirrorTest, OwnChangesShowAsOwnOnTheOtherDeviceAndAFriendsMessageReachesBothOnce) {
    a->call<ops::SendMessage>({cId, "hello from A", "m-1", std::nullopt, std::nullopt});
    const auto mirrored =
        b->waitFor<ev::NetworkEvent_MessageReceived>([](const auto& e) { return e.messageId == "m-1"; });
    // For a direct message of the user's own, `fromPeer` names the other side of the conversation,
    // and only `isOwn` tells who wrote it. In a channel it names the author, which is why `aId` is
    // expected further down.
    EXPECT_EQ(mirrored->fromPeer, cId);
    EXPECT_TRUE(mirrored->isOwn);
    const auto stored = b->call<ops::LoadMessages>({cId, 10});
    ASSERT_FALSE(stored.empty());
    EXPECT_TRUE(stored[stored.size() - 1].isOwn);
    // C must have the message before it is edited and deleted, as C is later expected to report
    // the deletion.
    c->waitFor<ev::NetworkEvent_MessageReceived>([](const auto& e) { return e.messageId == "m-1"; });

    a->call<ops::EditDmMessage>({cId, "m-1", "hello again"});
    a->call<ops::AddDmReaction>({cId, "m-1", "👍"});
    b->waitFor<ev::NetworkEvent_DmMessageEdited>([](const auto& e) { return e.newText == "hello again"; });
    const auto reaction = b->waitFor<ev::NetworkEvent_DmReactionAdded>();
    EXPECT_EQ(reaction->reactor, aId);
    // Goes the other way on purpose: written on A, deleted on B. The waits above make sure that B
    // has already taken the edit and the reaction.
    b->call<ops::DeleteDmMessage>({cId, "m-1"});
    a->waitFor<ev::NetworkEvent_DmMessageDeleted>([](const auto& e) { return e.messageId == "m-1"; });
    c->waitFor<ev::NetworkEvent_DmMessageDeleted>([](const auto& e) { return e.messageId == "m-1"; });

    b->call<ops::SendChannelMessage>(
        {serverId, channelId, "in the channel", "ch-2", std::nullopt, std::nullopt});
    const auto inChannel = a->waitFor<ev::NetworkEvent_ChannelMessageReceived>(
        [](const auto& e) { return e.messageId == "ch-2"; });
    EXPECT_EQ(inChannel->fromPeer, aId);
    const auto channel = a->call<ops::LoadChannelMessages>({serverId, channelId, 10});
    ASSERT_FALSE(channel.empty());
    // A reads as its own a message that was written on B.
    EXPECT_TRUE(channel[channel.size() - 1].isOwn);

    c->call<ops::SendMessage>({aId, "to both", "m-2", std::nullopt, std::nullopt});
    const auto isM2 = [](const ev::NetworkEvent_MessageReceived& e) { return e.messageId == "m-2"; };
    for (auto* device : {a.get(), b.get()}) {
        const auto got = device->waitFor<ev::NetworkEvent_MessageReceived>(isM2);
        EXPECT_EQ(got->fromPeer, cId);
        EXPECT_FALSE(got->isOwn);
    }
    // Both see the later message too, so anything repeated of m-2 would have come by now.
    c->call<ops::SendMessage>({aId, "after", "m-3", std::nullopt, std::nullopt});
    for (auto* device : {a.get(), b.get()}) {
        device->waitFor<ev::NetworkEvent_MessageReceived>([](const auto& e) { return e.messageId == "m-3"; });
        EXPECT_EQ(countOf<ev::NetworkEvent_MessageReceived>(*device, isM2), 1u);
    }
}

// The message id doubles as the file id: "file-own" is set as `messageId` and comes back as
// `fileId` when B's copy is complete. The same message is own on B, under C's id, and not own on
// C, under A's.
TEST_F(DeviceMirrorTest, AFileSentOnOneDeviceIsTheUsersOwnOnTheOther) {
    // The other device fetches files by itself once its application has set the download rules.
    b->call<ops::SetAutoDownloadConfig>({50, "{}"});
    const auto path = a->dataDir() / "sent.txt";
    writeFile(path, std::string(40 * 1024, 'f'));
    ops::SendFile::Args file;
    file.peerId = cId;
    file.filePath = path.string();
    file.messageId = "file-own";
    file.caption = "from A";
    a->call<ops::SendFile>(file);
    const auto mirrored =
        b->waitFor<ev::NetworkEvent_MessageReceived>([](const auto& e) { return e.messageId == "file-own"; });
    EXPECT_EQ(mirrored->fromPeer, cId);
    EXPECT_TRUE(mirrored->isOwn);
    EXPECT_TRUE(mirrored->signature.has_value());
    const auto copy =
        b->waitFor<ev::NetworkEvent_FileCompleted>([](const auto& e) { return e.fileId == "file-own"; });
    // Compares all 40960 bytes, so a copy reported complete but cut short would fail.
    EXPECT_EQ(readFile(copy->diskPath), readFile(path));
    const auto stored = b->call<ops::LoadMessages>({cId, 10});
    ASSERT_FALSE(stored.empty());
    EXPECT_TRUE(stored[stored.size() - 1].isOwn);
    const auto atFriend =
        c->waitFor<ev::NetworkEvent_MessageReceived>([](const auto& e) { return e.messageId == "file-own"; });
    EXPECT_EQ(atFriend->fromPeer, aId);
    EXPECT_FALSE(atFriend->isOwn);
}

TEST_F(DeviceMirrorTest, ARemovedDeviceHearsNothingMore) {
    a->call<ops::RevokeDevice>({bDevice});
    b->waitFor<ev::NetworkEvent_SelfRevoked>();
    // B knowing of its removal is not enough. C must have dropped the device too, or it could
    // still address the next message to it.
    ASSERT_TRUE(eventually([&] { return !lists(*c, bDevice); }));

    a->call<ops::SendMessage>({cId, "own, after the removal", "m-4", std::nullopt, std::nullopt});
    c->call<ops::SendMessage>({aId, "a friend's, after the removal", "m-5", std::nullopt, std::nullopt});
    a->call<ops::SendChannelMessage>(
        {serverId, channelId, "channel, after the removal", "ch-3", std::nullopt, std::nullopt});
    // Waiting for the rightful receivers shows that all three messages were really delivered, so
    // that B's silence means something.
    c->waitFor<ev::NetworkEvent_MessageReceived>([](const auto& e) { return e.messageId == "m-4"; });
    a->waitFor<ev::NetworkEvent_MessageReceived>([](const auto& e) { return e.messageId == "m-5"; });
    c->waitFor<ev::NetworkEvent_ChannelMessageReceived>([](const auto& e) { return e.messageId == "ch-3"; });
    // Sent to B's device key by name, a payload still arrives: B is listening, and was told nothing.
    b->reportKind("device.probe");
    a->sendPayload(bDevice, "device.probe", {});
    b->waitForPayloads(1);
    // Any direct message counts here, as none was sent before the removal. The channel check names
    // "ch-3" alone, so that earlier channel messages don't matter.
    EXPECT_EQ(countOf<ev::NetworkEvent_MessageReceived>(*b, [](const auto&) { return true; }), 0u);
    EXPECT_EQ(countOf<ev::NetworkEvent_ChannelMessageReceived>(
                  *b, [](const auto& e) { return e.messageId == "ch-3"; }),
              0u);
}

// A (the user's first device) and C share a server, so each holds a whole copy of the other's
// vault files; B is then linked to A's identity.
class LinkShardsTest : public ::testing::Test {
  protected:
    fs::path folder(const char* name) { return fs::path(_root.path().toStdString()) / name; }

    void SetUp() override {
        // Set before the installations are made, so that the processes they start can inherit it.
        // It stays set for the tests that run later in this process.
        setenv("TARVEX_VAULT_FETCH_TIMEOUT_MS", "8000", 1);
        a = std::make_unique<Installation>(folder("a"));
        b = std::make_unique<Installation>(folder("b"));
        c = std::make_unique<Installation>(folder("c"));
        aId = a->startOnLoopback();
        cId = c->startOnLoopback({a->port()});
        serverId = a->call<ops::CreateServer>({"Vaulted"});
        // Vault files belong to a channel their uploader may read.
        vaultChannel = a->call<ops::CreateChannel>({serverId, "general", std::nullopt, "text"});
        c->call<ops::JoinServer>({serverId, std::nullopt, false});
        c->waitFor<ev::NetworkEvent_ServerJoined>([&](const auto& e) { return e.serverId == serverId; },
                                                  40000);
        a->waitFor<ev::NetworkEvent_MemberJoined>([&](const auto& e) { return e.peerId == cId; });

        cContents = std::string(90 * 1024 + 5, 'c');
        // Every 97th byte gets the low eight bits of `i * 13`: 0 at index 0, 237 at index 97 (1261
        // - 4 * 256). The contents thus hold zero and non-text bytes, and at 92165 bytes they are
        // no whole number of KiB.
        for (std::size_t i = 0; i < cContents.size(); i += 97) cContents[i] = static_cast<char>(i * 13);
        writeFile(folder("c") / "notes.txt", cContents);
        // The call returns the content id, while the upload goes on until the event with that id.
        // Linking B earlier could find the file not yet stored.
        cFile =
            c->call<ops::VaultUploadFile>({serverId, vaultChannel, (folder("c") / "notes.txt").string(), ""});
        c->waitFor<ev::NetworkEvent_VaultUploadComplete>([&](const auto& e) { return e.contentId == cFile; });
        writeFile(folder("a") / "plan.txt", "A's own plan");
        aFile =
            a->call<ops::VaultUploadFile>({serverId, vaultChannel, (folder("a") / "plan.txt").string(), ""});
        a->waitFor<ev::NetworkEvent_VaultUploadComplete>([&](const auto& e) { return e.contentId == aFile; });
    }

    // Called from the test body rather than from `SetUp`, because the tests differ in `withVault`.
    // Downloaded files are left out in both cases.
    void linkB(bool withVault) {
        const auto bFirstId = b->startOnLoopback({a->port()});
        a->call<ops::ClaimLinkCode>({"KX7P2M"});
        a->waitFor<ev::NetworkEvent_LinkCodeClaimed>();
        b->call<ops::ResolveLinkCode>({"KX7P2M", false, false});
        a->waitFor<ev::NetworkEvent_SiblingLinkAvailable>(
            [&](const auto& e) { return e.peerId == bFirstId; });
        a->call<ops::AcceptLinkPush>({bFirstId, withVault, false});
        b->waitFor<ev::NetworkEvent_LinkComplete>();
        b->call<ops::StashPendingWipe>();
        b->restart();
        b->call<ops::PerformPendingWipe>();
        b->call<ops::ImportPendingLink>();
        // B is given C's port as well as A's, so that it can reach C by itself when a test takes A
        // away.
        ASSERT_EQ(b->startOnLoopback({a->port(), c->port()}), aId);
    }

    QTemporaryDir _root;
    std::unique_ptr<Installation> a, b, c;
    std::string aId, cId, serverId, vaultChannel, cFile, aFile, cContents;
};

TEST_F(LinkShardsTest, TheLinkedDeviceOpensTheUsersUploadsAndServesTheCopyItHolds) {
    linkB(true);
    // Both uploads are listed, the user's own and C's.
    EXPECT_EQ(b->call<ops::GetVaultFileStatuses>({serverId}).size(), 2u);
    EXPECT_EQ(readFile(b->call<ops::VaultDownloadFile>({serverId, aFile})), "A's own plan");
    EXPECT_EQ(readFile(b->call<ops::VaultDownloadFile>({serverId, cFile})), cContents);

    // With the first device gone and C's own copy lost, C gets its file back from B's copy.
    a.reset();
    // The cache, the original and the sealed copy all have to go. With one of them left, C might
    // produce the file from its own disk and the test would say nothing about B.
    c->call<ops::ClearVaultCache>();
    fs::remove(folder("c") / "notes.txt");
    for (const auto& entry : fs::recursive_directory_iterator(folder("c") / "archive" / "vault"))
        if (entry.path().filename() == cFile + ".sealed") fs::remove(entry.path());
    auto path = c->call<ops::VaultDownloadFile>({serverId, cFile});
    // An empty path means that the file is not at hand yet and is being fetched; the path then
    // comes with the completion event. If the call already returned one, that is used and no event
    // is waited for.
    if (path.empty())
        path = c->waitFor<ev::NetworkEvent_VaultDownloadComplete>(
                    [&](const auto& e) { return e.contentId == cFile; }, 30000)
                   ->diskPath;
    EXPECT_EQ(readFile(path), cContents);
}

// The same two uploads exist as in the test above, so the empty list is due to the option alone.
TEST_F(LinkShardsTest, WithoutTheOptionTheLinkedDeviceHoldsNothingOfTheVault) {
    linkB(false);
    EXPECT_TRUE(b->call<ops::GetVaultFileStatuses>({serverId}).empty());
}

}  // namespace device_mirror_test
}  // namespace tarvex::testing
