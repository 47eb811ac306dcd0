// Downloaded files as a link push delivers them to the new device: only a file whose path stays
// under downloads/ and whose bytes match its size and hash is written and recorded; nothing of
// the others reaches the disk.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "node/device_links.h"
#include "servers/server_op.h"
#include "store/message_store.h"

namespace tarvex::corelib {
namespace linked_files_test {

namespace fs = std::filesystem;

// Offers installLinkedFiles one batch of good and bad files, then compares the message store and
// the disk with what each case expects. This helper builds a consistent file, its size and hash
// both taken from the text, so a case can spoil one property and leave the rest valid.
node::LinkedFile pushed(const std::string& relativePath, const std::string& text, const std::string& id) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    wire::StoredFileInfo record{};
    record.fileId = id;
    record.fileName = fs::path(relativePath).filename().string();
    record.contextType = "dm";
    record.contextId = "12D3KooWpeer";
    record.sizeBytes = bytes.size();
    record.completedAt = 1;
    // A path from the sending device; the installed record must name the place under the local
    // folder instead.
    record.diskPath = "/elsewhere/on/the/sender/" + record.fileName;
    return {relativePath, bytes.size(), blake2bHex(bytes), record, wire::Bytes(bytes)};
}

TEST(LinkedFilesTest, OnlyFilesInsideDownloadsWithTheirOwnBytesAreInstalled) {
    QTemporaryDir root;
    const fs::path base = root.path().toStdString();
    const fs::path folder = base / "data";
    fs::create_directories(folder);
    MessageStore store(folder / MessageStore::kFileName);

    // A folder under downloads/ that leads out of it.
    fs::create_directories(folder / "downloads");
    // The outside folder is a sibling of the data folder, so a path through the link looks as if
    // it were under downloads while its bytes would land elsewhere.
    fs::create_directories(base / "outside");
    fs::create_directory_symlink(base / "outside", folder / "downloads" / "link");

    auto wrongSize = pushed("downloads/dm/size.txt", "twelve bytes", "f-size");
    // The text has 12 bytes and its hash still matches, so only the size comparison can refuse
    // this file.
    wrongSize.sizeBytes = 5;
    auto wrongHash = pushed("downloads/dm/hash.txt", "some bytes", "f-hash");
    // Five other bytes with the size set to 5 to agree, while the hash is still that of the old
    // text: only the hash comparison can catch it.
    wrongHash.bytes = wire::Bytes(std::vector<std::uint8_t>{'o', 't', 'h', 'e', 'r'});
    wrongHash.sizeBytes = 5;
    auto badRecord = pushed("downloads/dm/record.txt", "fine bytes", "");

    struct Case {
        node::LinkedFile file;
        bool installed;
    };
    // Both dotted paths resolve to escape.txt in the data folder, one level above downloads. The
    // absolute path matters because joining it to a folder with the filesystem library discards
    // the folder.
    const Case kCases[] = {
        {pushed("downloads/dm/photo.txt", "a download", "f-ok"), true},
        {pushed("downloads/../escape.txt", "up and out", "f-up"), false},
        {pushed("downloads/dm/../../escape.txt", "further up", "f-up2"), false},
        {pushed((base / "outside" / "abs.txt").string(), "absolute", "f-abs"), false},
        {pushed("identity.key", "not a download", "f-top"), false},
        {pushed("downloads", "the folder itself", "f-dir"), false},
        {pushed("downloads/link/through.txt", "through a link", "f-link"), false},
        {wrongSize, false},
        {wrongHash, false},
        {badRecord, false},
    };
    std::vector<node::LinkedFile> files;
    for (const auto& c : kCases) files.push_back(c.file);

    // The whole batch goes in at once: refused files must neither count nor cost the valid one its
    // place.
    EXPECT_EQ(node::installLinkedFiles(folder, files, store), 1u);
    for (const auto& c : kCases) {
        // Without an id there is nothing to look up; that case is covered by the check for
        // record.txt on disk.
        if (c.file.record.fileId.empty()) continue;
        const auto record = store.fileMetadata(c.file.record.fileId);
        EXPECT_EQ(record.has_value(), c.installed) << c.file.relativePath;
        if (!c.installed) continue;
        ASSERT_TRUE(record->diskPath);
        EXPECT_EQ(fs::path(*record->diskPath), folder / c.file.relativePath);
        std::ifstream in(*record->diskPath);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a download");
    }
    // Covers the absolute path and the symlink together, as both aim at this folder.
    EXPECT_TRUE(fs::is_empty(base / "outside"));
    EXPECT_FALSE(fs::exists(base / "escape.txt"));
    EXPECT_FALSE(fs::exists(folder / "escape.txt"));
    EXPECT_FALSE(fs::exists(folder / "identity.key"));
    EXPECT_FALSE(fs::exists(folder / "downloads" / "dm" / "size.txt"));
    EXPECT_FALSE(fs::exists(folder / "downloads" / "dm" / "hash.txt"));
    EXPECT_FALSE(fs::exists(folder / "downloads" / "dm" / "record.txt"));
}

}  // namespace linked_files_test
}  // namespace tarvex::corelib
