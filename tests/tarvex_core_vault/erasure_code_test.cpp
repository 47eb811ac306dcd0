// Reed-Solomon shards: every choice of as many shards as needed gives the file back, one fewer
// does not, and whole copies need one.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "core_failure.h"
#include "vault/erasure_code.h"

namespace tarvex::corelib {
namespace erasure_code_test {

namespace fs = std::filesystem;

// Encodes a patterned file into shards on disk, then decodes from every subset of them and
// compares the result byte for byte. Subsets below the needed count must throw, and larger ones
// than needed must work too.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ErasureCode, AnyNeededShardsRebuildTheFile) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    struct Case {
        unsigned needed, total;
        std::size_t bytes;
    };
    // Covers several stripes with a partial last one, whole copies, a file shorter than the needed
    // count, and an empty file.
    for (const auto& c :
         {Case{4, 6, 3 * erasure::kStripe + 5}, Case{1, 3, 1000}, Case{3, 5, 1}, Case{2, 4, 0}}) {
        std::string contents(c.bytes, '\0');
        for (std::size_t i = 0; i < contents.size(); ++i)
            contents[i] = static_cast<char>((i * 131) ^ (i >> 9));
        std::ofstream(root / "file", std::ios::binary) << contents;
        std::vector<fs::path> shards;
        // The position in this list is the shard's index, which decode gets back as the map key.
        for (unsigned i = 0; i < c.total; ++i) shards.push_back(root / ("s" + std::to_string(i)));
        erasure::encode(root / "file", c.needed, shards);
        EXPECT_EQ(fs::file_size(shards[0]), erasure::shardBytes(c.bytes, c.needed));
        // Every subset of the shards, by bit mask.
        for (unsigned mask = 0; mask < (1u << c.total); ++mask) {
            std::map<unsigned, fs::path> chosen;
            // For 4 of 6, mask 51 picks shards 0, 1, 4 and 5 and decodes; mask 7 picks three and
            // throws.
            for (unsigned i = 0; i < c.total; ++i)
                if (mask & (1u << i)) chosen[i] = shards[i];
            // Reused by every subset, so decode must replace what an earlier, longer case left.
            const auto out = root / "rebuilt";
            if (chosen.size() < c.needed) {
                EXPECT_THROW(erasure::decode(chosen, c.needed, c.total, c.bytes, out), CoreFailure);
                continue;
            }
            erasure::decode(chosen, c.needed, c.total, c.bytes, out);
            EXPECT_EQ(readAll(out), contents) << c.needed << " of " << c.total << ", mask " << mask;
        }
    }
}

}  // namespace erasure_code_test
}  // namespace tarvex::corelib
