// The row's Download for files kept in a server's vault: a channel file of a server of six or
// more members that is not here is rebuilt from the vault (the core answering at once, or later
// through the transfers) and then saved; a vault video saves the video under its own name; a
// file the vault does not know, or a rebuild that fails, ends in its toast and saves nothing.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "fake_core_api.h"
#include "ui/chat/panes/attachment_actions.h"
#include "wait_for.h"

namespace tarvex::testing {
namespace vault_save_test {

namespace ops = wire::ops;

class VaultSaveCore : public FakeCoreApi {
  public:
    std::optional<std::string> contentId = "cid";
    std::string answer;  // the fetch's path; empty while the members rebuild it
    std::vector<ops::VaultDownloadFile::Args> fetches;
    std::vector<ops::RequestFileFromPeer::Args> requests;
    QCoro::Task<wire::List<wire::MemberFfi>> coreApiCrdtGetServerMembers(
        ops::GetServerMembers::Args) override {
        std::vector<wire::MemberFfi> members(6);
        for (std::size_t i = 0; i < members.size(); ++i) members[i].peerId = "peer" + std::to_string(i);
        co_return wire::List<wire::MemberFfi>(std::move(members));
    }
    QCoro::Task<std::optional<wire::StoredFileInfo>> coreApiStorageGetFileMetadata(
        ops::GetFileMetadata::Args a) override {
        wire::StoredFileInfo info{};
        info.fileId = a.fileId;
        info.contextType = "channel";
        info.contextId = "s1:c1";
        info.senderId = "peer1";
        co_return info;
    }
    QCoro::Task<std::optional<std::string>> coreApiStorageGetContentIdForFile(
        ops::GetContentIdForFile::Args) override {
        co_return std::optional<std::string>(contentId);
    }
    QCoro::Task<std::string> coreApiCrdtVaultDownloadFile(ops::VaultDownloadFile::Args a) override {
        fetches.push_back(a);
        co_return std::string(answer);
    }
    QCoro::Task<wire::Unit> coreApiNetworkRequestFileFromPeer(ops::RequestFileFromPeer::Args a) override {
        requests.push_back(a);
        co_return wire::Unit{};
    }
};

// A file of those bytes, its folder made first.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class VaultSave : public ::testing::Test {
  protected:
    void SetUp() override {
        core = &FakeCoreApi::install<VaultSaveCore>();
        cached = dir.filePath("vault_cache/cid/notes.txt");
        ASSERT_TRUE(writeBytes(cached, "the notes"));
        app.serverListProvider().onServerCreated("s1", "Big Server");
        const auto members = app.serverMembersProvider().watch("s1");
        ASSERT_TRUE(waitUntil([&] { return members->state().valueOr(MemberList{}).size() == 6; }));
        actions = std::make_unique<AttachmentActions>(app, &host);
        actions->setSaveDialog([this](const QString& name, const QStringList&) {
            suggested = name;
            return dir.filePath("saved-" + name);
        });
    }
    FileAttachment notes() const {
        return FileAttachment{.fileId = "f1", .fileName = "notes.txt", .extension = "txt", .size = 9};
    }

    QTemporaryDir dir;
    QString cached;
    VaultSaveCore* core = nullptr;
    AppState app;
    QWidget host;
    std::unique_ptr<AttachmentActions> actions;
    QString suggested;
};

TEST_F(VaultSave, AMissingFileOfABigServerIsRebuiltFromTheVaultThenSaved) {
    // Here at once.
    core->answer = cached.toStdString();
    awaitTask(actions->downloadOrSave(notes()));
    ASSERT_EQ(core->fetches.size(), 1u);
    EXPECT_EQ(core->fetches[0].serverId, "s1");
    EXPECT_EQ(core->fetches[0].contentId, "cid");
    EXPECT_TRUE(core->requests.empty());
    EXPECT_EQ(suggested, "notes.txt");
    EXPECT_TRUE(QFile::exists(dir.filePath("saved-notes.txt")));

    // Once here, the next Download saves the copy in the cache without a fetch.
    suggested.clear();
    awaitTask(actions->downloadOrSave(notes()));
    EXPECT_EQ(core->fetches.size(), 1u);
    EXPECT_EQ(suggested, "notes.txt");

    // Rebuilt from the members: saved once the transfers have it.
    core->contentId = "cid2";
    core->answer.clear();
    suggested.clear();
    auto saving = actions->downloadOrSave(notes());
    ASSERT_TRUE(waitUntil([&] { return core->fetches.size() == 2; }));
    EXPECT_TRUE(suggested.isEmpty());
    app.fileTransferProvider().onVaultDownloadComplete("cid2", cached);
    awaitTask(std::move(saving));
    EXPECT_EQ(suggested, "notes.txt");
}

TEST_F(VaultSave, AVaultVideoSavesTheVideoUnderItsOwnName) {
    const QString video = dir.filePath("vault_cache/cid/clip.mp4");
    ASSERT_TRUE(writeBytes(video, "not really a video"));
    core->answer = video.toStdString();
    FileAttachment still{
        .fileId = "m1", .fileName = "m1.webp", .extension = "webp", .size = 100, .isImage = true};
    still.videoThumb = wire::VideoThumbRef{"cid", "mp4", "clip.mp4", 18, 3000};
    awaitTask(actions->downloadOrSave(still));
    EXPECT_EQ(suggested, "clip.mp4");
}

TEST_F(VaultSave, AFileTheVaultDoesNotKnowOrCannotRebuildSavesNothing) {
    core->contentId.reset();
    awaitTask(actions->downloadOrSave(notes()));
    EXPECT_TRUE(core->fetches.empty());
    core->contentId = "cid";
    auto saving = actions->downloadOrSave(notes());
    ASSERT_TRUE(waitUntil([&] { return core->fetches.size() == 1; }));
    app.fileTransferProvider().onVaultDownloadFailed("cid", "not enough peers online to rebuild the file");
    awaitTask(std::move(saving));
    EXPECT_TRUE(suggested.isEmpty());
}

}  // namespace vault_save_test
}  // namespace tarvex::testing
