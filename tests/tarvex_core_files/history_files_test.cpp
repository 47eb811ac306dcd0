// The file of a channel message taken from a history page, in one process: the header the page
// carries is recorded under the message's author, not complete, with the announced hash; a header
// that names another file or channel, is malformed or larger than a transfer carries records
// nothing, and a record already here stays as it is.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "core_paths.h"
#include "files/file_chunks.h"
#include "files/file_transfer.h"
#include "identity/identity_service.h"
#include "store/message_store.h"
#include "store/store_registry.h"

namespace tarvex::corelib {
namespace history_files_test {

using nlohmann::json;

class HistoryFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        CorePaths::instance().setDataDir(_dir.path().toStdString());
        IdentityService::instance().loadOrCreate();
        store = StoreRegistry::instance().openMessages();
        message.serverId = "srv";
        message.channelId = "general";
        message.senderId = "12D3KooWauthor";
        message.timestamp = 1'700'000'000'000;
        message.messageId = "f-1";
        message.fileId = "f-1";
    }
    void TearDown() override { StoreRegistry::instance().closeAll(); }

    json header(std::uint64_t size = 100'000) const {
        return {{"id", "f-1"},
                {"name", "minutes.pdf"},
                {"size", size},
                {"image", false},
                {"chunks", chunked::chunksOf(size)},
                {"server", "srv"},
                {"channel", "general"},
                {"sha256", std::string(64, 'a')}};
    }

    QTemporaryDir _dir;
    std::shared_ptr<MessageStore> store;
    wire::StoredChannelMessage message{};
};

TEST_F(HistoryFiles, TheHeaderIsRecordedUnderTheAuthorNotComplete) {
    ASSERT_TRUE(FileTransfer::recordFromHistory(header(), message));
    const auto f = store->fileMetadata("f-1");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->fileName, "minutes.pdf");
    EXPECT_EQ(f->sizeBytes, 100'000u);
    EXPECT_EQ(f->senderId, "12D3KooWauthor");
    EXPECT_EQ(f->contextType, "channel");
    EXPECT_EQ(f->contextId, "srv:general");
    EXPECT_FALSE(f->completedAt.has_value());
    EXPECT_EQ(store->announcedSha256("f-1"), std::string(64, 'a'));
    // What the page's member hands on for it is the same header.
    const auto again = FileTransfer::historyHeaderOf("f-1");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ((*again)["name"], "minutes.pdf");
    EXPECT_EQ((*again)["sha256"], std::string(64, 'a'));

    // A second page changes nothing of the record.
    auto renamed = header();
    renamed["name"] = "other.pdf";
    EXPECT_FALSE(FileTransfer::recordFromHistory(renamed, message));
    EXPECT_EQ(store->fileMetadata("f-1")->fileName, "minutes.pdf");
}

TEST_F(HistoryFiles, AHeaderThatIsNotTheMessagesRecordsNothing) {
    const auto edited = [&](const std::function<void(json&)>& edit) {
        json h = header();
        edit(h);
        return h;
    };
    const struct {
        const char* what;
        json header;
    } cases[] = {
        {"another file", edited([](json& h) { h["id"] = "f-2"; })},
        {"another channel", edited([](json& h) { h["channel"] = "staff"; })},
        {"another server", edited([](json& h) { h["server"] = "elsewhere"; })},
        {"no size", edited([](json& h) { h.erase("size"); })},
        {"chunks that do not add up", edited([](json& h) { h["chunks"] = 1; })},
        {"a hash that is none", edited([](json& h) { h["sha256"] = "../x"; })},
        {"a name of the wrong type", edited([](json& h) { h["name"] = 5; })},
        {"larger than a transfer carries", header(FileTransfer::kMaxFileBytes + 1)},
        {"not an object", json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(FileTransfer::recordFromHistory(c.header, message));
        EXPECT_FALSE(store->fileMetadata("f-1").has_value());
        EXPECT_FALSE(store->fileMetadata("f-2").has_value());
    }
    // A name that would leave its folder is one plain name.
    auto climbing = header();
    climbing["name"] = "../../etc/passwd";
    ASSERT_TRUE(FileTransfer::recordFromHistory(climbing, message));
    EXPECT_EQ(store->fileMetadata("f-1")->fileName.find('/'), std::string::npos);
}

}  // namespace history_files_test
}  // namespace tarvex::corelib
