// Files from the composer: up to 34 MiB they go to the core as bytes; a larger one becomes a
// share first and its message goes out with the share's root hash and key once the hub hears the
// share was created. A share-backed channel file within the server's limit starts its download.
// A channel file in a server of six or more members also gets a copy in the server's vault; a
// video there goes into the vault, and its message carries its still and names the vault copy.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "app/services/video_thumbnail_service.h"
#include "fake_core_api.h"
#include "wait_for.h"
#include "test_clip.h"

namespace tarvex::testing {
namespace large_file_shares_test {

namespace ev = wire::network_event;
namespace ops = wire::ops;

// Files sent from the composer or announced by a channel take different routes to the core, and
// these tests tell the routes apart by which core calls were made. The fakes record the arguments
// and answer at once; what a real core would report later, such as a created share or a ready
// manifest, is dispatched to the hub by the test itself. Each test installs its fake before it
// builds AppState, then reads the records together with the transfer entries, which are keyed by
// file id.
class ShareCore : public FakeCoreApi {
  public:
    std::vector<ops::SendFile::Args> sent;
    std::vector<std::string> shared;
    std::vector<ops::ShareStartFromRef::Args> started;
    QCoro::Task<wire::Unit> coreApiNetworkSendFile(ops::SendFile::Args a) override {
        sent.push_back(a);
        co_return wire::Unit{};
    }
    QCoro::Task<wire::Unit> coreApiShareShareCreateFromFile(ops::ShareCreateFromFile::Args a) override {
        shared.push_back(a.filePath);
        co_return wire::Unit{};
    }
    QCoro::Task<wire::ShareLinkInfo> coreApiShareShareDecodeLink(ops::ShareDecodeLink::Args) override {
        co_return wire::ShareLinkInfo{std::string(64, 'a'), ""};
    }
    QCoro::Task<wire::Unit> coreApiShareShareStartFromRef(ops::ShareStartFromRef::Args a) override {
        started.push_back(a);
        co_return wire::Unit{};
    }
    std::vector<ops::ShareStartDownload::Args> downloads;
    QCoro::Task<wire::Unit> coreApiShareShareStartDownload(ops::ShareStartDownload::Args a) override {
        downloads.push_back(a);
        co_return wire::Unit{};
    }
};

// Adds a vault to the recording core, one that can be told to refuse.
class VaultCore : public ShareCore {
  public:
    bool refuse = false;
    std::vector<ops::VaultUploadFile::Args> uploads;
    QCoro::Task<std::string> coreApiCrdtVaultUploadFile(ops::VaultUploadFile::Args a) override {
        // Recorded before the throw, so a refused upload still counts as an attempt.
        uploads.push_back(a);
        // Thrown inside a coroutine, the exception reaches the caller where it awaits the task.
        // Its text is what a failed video send shows as its error.
        if (refuse) throw std::runtime_error("the vault is full");
        // Derived from the file id, so message m1 must end up with "cid-m1".
        co_return "cid-" + a.fileId;
    }
};

// A link whose bytes 33 to 64 are 0x00 .. 0x1f.
QString sampleLink() {
    QByteArray raw(65, '\x01');
    for (int i = 0; i < 32; ++i) raw[33 + i] = char(i);
    // The link uses the URL alphabet without padding: 65 bytes leave two in the last group of
    // three, which would otherwise end in one "=".
    return "tarvex://share/" +
           QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Resizing sets the length without writing the content, so files just around the limit are cheap
// to make. The checks are EXPECT because ASSERT returns without a value and cannot be used in a
// function that returns one.
QString sparseFile(const QTemporaryDir& dir, const QString& name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(size));
    return path;
}

TEST(LargeFileShares, TheKeyOfALinkIsItsLast32Bytes) {
    QString expected;
    // Two lowercase hex digits per byte, padded with a zero: 10 gives "0a" and 31 gives "1f", 64
    // characters in all.
    for (int i = 0; i < 32; ++i) expected += QString("%1").arg(i, 2, 16, QChar('0'));
    EXPECT_EQ(shareKeyHexFromLink(sampleLink()), expected);
    // "AAAA" decodes to three bytes, too few for a key, and gives an empty string instead of a
    // shortened key.
    EXPECT_EQ(shareKeyHexFromLink("tarvex://share/AAAA"), "");
}

TEST(LargeFileShares, FilesOverTheLimitGoAsSharesAndTheRestAsBytes) {
    auto& core = FakeCoreApi::install<ShareCore>();
    AppState app;
    QTemporaryDir dir;
    // The limit is inclusive: a file of exactly this size still goes as bytes, and one byte more
    // makes it a share.
    const auto exact = sparseFile(dir, "exact.bin", kDirectFileLimitBytes);
    const auto large = sparseFile(dir, "movie.mkv", kDirectFileLimitBytes + 1);

    awaitTask(app.fileTransferProvider().sendFile({exact, false, "m1", "", QString("peer"), {}, {}}));
    ASSERT_EQ(core.sent.size(), 1u);
    EXPECT_FALSE(core.sent[0].shareRootHash);
    EXPECT_TRUE(core.shared.empty());

    awaitTask(
        app.fileTransferProvider().sendFile({large, false, "m2", "look", {}, QString("s"), QString("c")}));
    // The core is given the path only. Its reply holds no link, so the message has to wait for the
    // event that brings one.
    ASSERT_EQ(core.shared, std::vector<std::string>{large.toStdString()});
    EXPECT_EQ(core.sent.size(), 1u);  // nothing until the share exists

    // A foreign share must not release the waiting message. It carries the same link, but its
    // hash, name and size differ.
    app.eventStreamProvider().dispatch(
        ev::shareCreated("other", sampleLink().toStdString(), "unrelated.bin", std::uint64_t(5)));
    EXPECT_EQ(app.fileTransferProvider().pendingShareSends(), 1u);
    app.eventStreamProvider().dispatch(ev::shareCreated(std::string(64, 'a'), sampleLink().toStdString(),
                                                        "movie.mkv",
                                                        std::uint64_t(kDirectFileLimitBytes + 1)));
    // The send continues after the event as a task of its own, so its message is waited for.
    ASSERT_TRUE(waitUntil([&] { return core.sent.size() == 2; }));
    // The message id, caption and destination come from the request made before the share existed,
    // so they must be kept while it is pending.
    const auto& message = core.sent[1];
    EXPECT_EQ(message.messageId, "m2");
    EXPECT_EQ(message.serverId, std::optional<std::string>("s"));
    EXPECT_EQ(message.channelId, std::optional<std::string>("c"));
    EXPECT_EQ(message.caption, "look");
    EXPECT_EQ(message.shareRootHash, std::optional<std::string>(std::string(64, 'a')));
    // The key is not a field of the event; it is taken from the link.
    EXPECT_EQ(message.shareKeyHex,
              std::optional<std::string>(shareKeyHexFromLink(sampleLink()).toStdString()));
    EXPECT_EQ(app.fileTransferProvider().pendingShareSends(), 0u);
}

TEST(LargeFileShares, ASyncedChannelsShareBackedFileWithinTheLimitStartsItsDownload) {
    auto& core = FakeCoreApi::install<ShareCore>();
    AppState app;
    auto& hub = app.eventStreamProvider();
    const std::string root(64, 'b'), key(64, 'c');
    // Builds the announcement of a share-backed file. The file id doubles as the message id, and
    // an empty server leaves the channel empty too.
    const auto header = [&](const std::string& fileId, const std::string& server, std::uint64_t size) {
        return ev::fileHeaderReceived(fileId, std::string("clip.mkv"), size, false, std::nullopt,
                                      std::nullopt, fileId, std::string("sender"), server,
                                      server.empty() ? "" : "c", std::nullopt, root, key, std::nullopt);
    };
    // A shift by 20 turns the number into MiB, so this is 100 MiB: its size is no obstacle, only
    // its arrival before the sync.
    hub.dispatch(header("f0", "s", 100ull << 20));  // before the server's sync: not fetched
    hub.dispatch(header("f1", "", 100ull << 20));   // a direct conversation's: not fetched
    // From here on new files of server "s" may start by themselves. The check below shows that the
    // earlier f0 is not picked up afterwards.
    hub.dispatch(ev::messageSyncCompleted(std::string("s"), 0u));
    hub.dispatch(header("f2", "s", 900ull << 20));  // over the default limit
    EXPECT_TRUE(core.started.empty());

    // The same file as f0, now after the sync, which makes the sync the only difference between
    // them.
    hub.dispatch(header("f3", "s", 100ull << 20));
    ASSERT_TRUE(waitUntil([&] { return core.started.size() == 1; }));
    EXPECT_EQ(core.started[0].rootHash, root);
    EXPECT_EQ(core.started[0].shareKeyHex, key);
    EXPECT_TRUE(core.started[0].isVideo);
    EXPECT_EQ(core.started[0].serverId, std::optional<std::string>("s"));

    // Starting from a reference only gets the manifest under way; the download itself is asked for
    // once the manifest is ready.
    hub.dispatch(ev::shareManifestReady(root, std::string("clip.mkv"), std::uint64_t(100ull << 20), 100u));
    ASSERT_TRUE(waitUntil([&] { return core.downloads.size() == 1; }));
    // This link is built from the root hash alone, since the key was already handed over at the
    // start.
    EXPECT_EQ(core.downloads[0].link, "tarvex://share/" + root);
    EXPECT_EQ(core.downloads[0].destinationFolder, "");

    // Progress names the share, not the file, so the holder has to find entry f3 through its root
    // hash.
    hub.dispatch(ev::shareProgress(root, 40u, 100u, std::uint8_t(2), std::uint8_t(0), std::uint64_t(1)));
    const auto entry = app.fileTransferProvider().state().at("f3");
    EXPECT_EQ(entry.chunksReceived, 40u);
    EXPECT_EQ(entry.seeders, 2);
}

}  // namespace large_file_shares_test
}  // namespace tarvex::testing

namespace tarvex::testing {
namespace large_file_shares_test {

TEST(LargeFileShares, ChannelFilesOfServersOfSixOrMoreMembersGetAVaultCopy) {
    struct Case {
        const char* what;
        bool channel;
        int members;
        bool refuse;
        bool copied;
    };
    // Five and six members stand on either side of the threshold. The last row meets every
    // condition for a copy and fails only in the vault.
    const Case kCases[] = {
        {"a direct conversation", false, 0, false, false},
        {"a server of five", true, 5, false, false},
        {"a server of six", true, 6, false, true},
        {"a server of six whose vault refuses", true, 6, true, false},
    };
    QTemporaryDir dir;
    const auto path = sparseFile(dir, "notes.txt", 1024);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A new core and AppState for each row, so the counts start at zero and the reused id m1
        // meets no older entry.
        auto& core = FakeCoreApi::install<VaultCore>();
        core.refuse = c.refuse;
        AppState app;
        FileTransferNotifier::SendRequest request{path, false, "m1", ""};
        if (c.channel) {
            request.serverId = "s";
            request.channelId = "c";
        } else {
            request.peerId = "peer";
        }
        request.memberCount = c.members;
        awaitTask(app.fileTransferProvider().sendFile(request));
        // The message goes out first, whatever the vault does.
        ASSERT_EQ(core.sent.size(), 1u);
        // Does not look at the refusal: a refused upload has been attempted all the same.
        EXPECT_EQ(core.uploads.size(), c.channel && c.members >= 6 ? 1u : 0u);
        // The count above is a non-fatal check, so this guard keeps the indexing valid when it
        // fails.
        if (!core.uploads.empty()) {
            EXPECT_EQ(core.uploads[0].serverId, "s");
            EXPECT_EQ(core.uploads[0].channelId, "c");
            EXPECT_EQ(core.uploads[0].filePath, path.toStdString());
            // The vault copy is filed under the message id, which ties it to the message.
            EXPECT_EQ(core.uploads[0].fileId, "m1");
        }
        const FileTransferState& entry = app.fileTransferProvider().state().at("m1");
        EXPECT_EQ(entry.contentId, c.copied ? std::optional<QString>("cid-m1") : std::nullopt);
        // For an ordinary file the vault copy is an extra: a refusal leaves out the content id but
        // does not mark the delivered message as failed.
        EXPECT_FALSE(entry.error);
    }
}

TEST(LargeFileShares, AVideoForAServerOfSixGoesAsItsStillNamingItsVaultCopy) {
    const auto ffmpeg = VideoThumbnailService::findFfmpegBinary();
    if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    // The folder is set for the whole process, so it is pointed into the temporary directory and
    // reset at the end.
    VideoThumbnailService::setCacheFolder(dir.filePath("stills"));
    const QString clip = dir.filePath("clip.mp4");
    ASSERT_TRUE(makeTestClip(*ffmpeg, clip, "320x240", 2));
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "the vault refuses" : "the vault keeps it");
        auto& core = FakeCoreApi::install<VaultCore>();
        core.refuse = refuse;
        AppState app;
        FileTransferNotifier::SendRequest request{clip, false, "m1", "look"};
        request.serverId = "s";
        request.channelId = "c";
        request.memberCount = 6;
        awaitTask(app.fileTransferProvider().sendFile(request));
        // Holds for both passes: the upload is tried first, because the message has to name the
        // content id it returns.
        ASSERT_EQ(core.uploads.size(), 1u);
        EXPECT_EQ(core.uploads[0].filePath, clip.toStdString());
        const FileTransferState& entry = app.fileTransferProvider().state().at("m1");
        if (refuse) {
            // Without its vault copy the video does not go at all.
            EXPECT_TRUE(core.sent.empty());
            EXPECT_EQ(entry.error, std::optional<QString>("the vault is full"));
            continue;
        }
        ASSERT_EQ(core.sent.size(), 1u);
        const auto& sent = core.sent[0];
        EXPECT_FALSE(sent.peerId);
        EXPECT_EQ(sent.caption, "look");
        // The still, kept where the sender's card and later requests find it.
        EXPECT_TRUE(QString::fromStdString(sent.filePath).endsWith("/m1.webp"));
        QFile still(QString::fromStdString(sent.filePath));
        ASSERT_TRUE(still.open(QIODevice::ReadOnly));
        // A WebP file begins with "RIFF" and a four-byte size, so its own mark stands at bytes 8
        // to 11.
        EXPECT_EQ(still.read(12).mid(8), "WEBP");
        // The dimensions sent with the still are those of the video.
        EXPECT_EQ(sent.width, std::optional<std::uint32_t>(320));
        EXPECT_EQ(sent.height, std::optional<std::uint32_t>(240));
        // Fatal, because the lines below dereference it.
        ASSERT_TRUE(sent.videoThumb);
        EXPECT_EQ(sent.videoThumb->contentId, "cid-m1");
        EXPECT_EQ(sent.videoThumb->extension, "mp4");
        EXPECT_EQ(sent.videoThumb->name, "clip.mp4");
        // Name, extension and size describe the original clip, although the file sent is the
        // still.
        EXPECT_EQ(sent.videoThumb->sizeBytes, std::uint64_t(QFileInfo(clip).size()));
        EXPECT_GE(sent.videoThumb->durationMs, 1900u);
        EXPECT_EQ(entry.contentId, std::optional<QString>("cid-m1"));
        // The sender's own entry holds the same description as the message, so both sides can
        // refer to the same vault copy.
        EXPECT_EQ(entry.videoThumb, sent.videoThumb);
        EXPECT_FALSE(entry.error);
    }
    VideoThumbnailService::setCacheFolder({});
}

}  // namespace large_file_shares_test
}  // namespace tarvex::testing
