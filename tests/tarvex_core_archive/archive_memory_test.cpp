// What reading an archive takes in memory, counted allocation by allocation: a hostile file made
// of many small JSON values is refused with a clear error before it is parsed, holding little more
// than the file itself, and an ordinary archive of many messages is still read. No timings.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

#include "archive/record_json.h"
#include "archive/signed_archive.h"
#include "core_failure.h"
#include "core_paths.h"
#include "counting_allocator.h"

namespace tarvex::testing {
namespace archive_memory_test {

namespace fs = std::filesystem;
using nlohmann::json;

std::string repeated(std::string_view item, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + item.size() + 2);
    out += '[';
    while (out.size() < bytes) out.append(item).push_back(',');
    out.back() = ']';
    return out;
}

std::string envelopeWith(const std::string& payload, const json& extra = json::object()) {
    json envelope = {{"format", "tarvex-archive"},
                     {"version", 1},
                     {"signer", "12D3KooWsigner"},
                     {"signature", std::string(128, '0')},
                     {"payload", payload}};
    envelope.update(extra);
    return envelope.dump();
}

struct Read {
    std::size_t fileBytes = 0;
    std::size_t peakBytes = 0;  // held at the most while reading, past what was held before
    std::string error;
};

Read readFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
    Read r{text.size(), 0, {}};
    const auto before = heldBytes();
    resetPeak();
    try {
        corelib::readArchive(file);
    } catch (const corelib::CoreFailure& e) {
        r.error = e.what();
    }
    r.peakBytes = peakSinceReset() - before;
    return r;
}

class ArchiveMemoryTest : public ::testing::Test {
  protected:
    void SetUp() override { corelib::CorePaths::instance().setDataDir(_home.path().toStdString()); }
    fs::path file(const char* name) const { return fs::path(_home.path().toStdString()) / name; }

    QTemporaryDir _home;
};

TEST_F(ArchiveMemoryTest, AFileOfManySmallValuesIsRefusedBeforeItIsParsed) {
    constexpr std::size_t kBytes = 4u << 20;
    struct Case {
        const char* name;
        std::string text;
    };
    const Case kCases[] = {
        {"empty lists in the payload", envelopeWith(repeated("[]", kBytes))},
        {"empty objects in the payload", envelopeWith(repeated("{}", kBytes))},
        {"zeros in the payload", envelopeWith(repeated("0", kBytes))},
        {"empty texts in the payload", envelopeWith(repeated("\"\"", kBytes))},
        {"empty lists beside the payload",
         envelopeWith("{}", {{"junk", json::parse(repeated("[]", kBytes))}})},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto r = readFile(file("hostile.tarvex-archive"), c.text);
        EXPECT_NE(r.error.find("too many small values"), std::string::npos) << r.error;
        // The file's bytes and one copy of the payload as it is looked at; parsed, a payload of
        // these would take 8 to 20 times the file.
        EXPECT_LT(r.peakBytes, 3 * r.fileBytes) << r.peakBytes << " bytes held for a file of " << r.fileBytes;
    }
}

TEST_F(ArchiveMemoryTest, AnArchiveOfManyMessagesIsStillRead) {
    wire::ArchiveData data{};
    data.kind = "dm";
    data.exporterPeerId = "12D3KooWHhzx7Yp5a1ffYAuHmuo7dGb1y2pZVVCvdGcEmrzS3Gd3";
    data.dmPeerId = "12D3KooWQAzFprvST8ZJuGJ8tTPvW6VsRVTeuvYKUW836uDZE2yg";
    std::vector<wire::ArchiveMessageFfi> messages;
    for (int i = 0; i < 20000; ++i) {
        wire::ArchiveMessageFfi m{};
        m.messageId = "7f0c1e2a-4b5d-4c6e-8f90-" + std::to_string(100000000000 + i);
        m.senderPeerId = i % 2 ? *data.dmPeerId : data.exporterPeerId;
        m.text = "see you at the station at " + std::to_string(i % 24) + " o'clock";
        m.timestamp = 1'700'000'000'000 + i;
        m.signature = std::string(88, 's');
        m.publicKey = std::string(44, 'k');
        messages.push_back(std::move(m));
    }
    data.messages = wire::List<wire::ArchiveMessageFfi>(std::move(messages));
    const auto r =
        readFile(file("ordinary.tarvex-archive"), envelopeWith(corelib::record_json::toJson(data).dump()));
    EXPECT_EQ(r.error, "");
    EXPECT_LT(r.peakBytes, 8 * r.fileBytes) << r.peakBytes << " bytes held for a file of " << r.fileBytes;
}

}  // namespace archive_memory_test
}  // namespace tarvex::testing
