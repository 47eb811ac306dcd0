// Secret sharing over GF(256) and the server shard bundles, used directly.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sodium.h>

#include "archive/server_shards.h"
#include "archive/shamir.h"
#include "core_failure.h"
#include "core_paths.h"
#include "media_library/server_access.h"

namespace tarvex::corelib {
namespace archive_direct_test {

namespace fs = std::filesystem;

std::vector<shamir::Share> splitRandom(const std::vector<std::uint8_t>& secret, unsigned k, unsigned n) {
    return shamir::split(secret, k, n,
                         [](std::span<std::uint8_t> c) { randombytes_buf(c.data(), c.size()); });
}

TEST(Shamir, AnyThreeOfFiveRestoreAndTwoDoNot) {
    std::vector<std::uint8_t> secret(32);
    randombytes_buf(secret.data(), secret.size());
    const auto shares = splitRandom(secret, 3, 5);
    for (unsigned a = 0; a < 5; ++a)
        for (unsigned b = a + 1; b < 5; ++b) {
            const std::vector two = {shares[a], shares[b]};
            EXPECT_NE(shamir::combine(two), secret);
            for (unsigned c = b + 1; c < 5; ++c) {
                const std::vector three = {shares[c], shares[a], shares[b]};
                EXPECT_EQ(shamir::combine(three), secret) << a << b << c;
            }
        }
    const std::vector all(shares.begin(), shares.end());
    EXPECT_EQ(shamir::combine(all), secret);
}

TEST(Shamir, RefusesBadParametersAndRepeatedShares) {
    const std::vector<std::uint8_t> secret = {1, 2, 3};
    EXPECT_THROW(splitRandom(secret, 1, 5), CoreFailure);
    EXPECT_THROW(splitRandom(secret, 4, 3), CoreFailure);
    EXPECT_THROW(splitRandom(secret, 3, 256), CoreFailure);
    const auto shares = splitRandom(secret, 2, 3);
    EXPECT_THROW(shamir::combine(std::vector{shares[0], shares[0]}), CoreFailure);
    EXPECT_THROW(shamir::combine(std::vector<shamir::Share>{}), CoreFailure);
}

TEST(ServerShards, ABundleRestoresTheKeyInAnotherDataFolder) {
    QTemporaryDir home, other;
    CorePaths::instance().setDataDir(home.path().toStdString());
    const fs::path bundle = fs::path(home.path().toStdString()) / "srv.tarvex-shards";
    const auto size = exportServerShardBundle("srv", bundle);
    EXPECT_EQ(size, fs::file_size(bundle));
    const auto key = serverRecoveryKey("srv");
    ASSERT_TRUE(key.has_value());
    std::ifstream first(bundle);
    const std::string text{std::istreambuf_iterator<char>(first), {}};
    exportServerShardBundle("srv", bundle);  // the same key gives the same shards
    std::ifstream second(bundle);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), text);

    CorePaths::instance().setDataDir(other.path().toStdString());
    EXPECT_EQ(serverRecoveryKey("srv"), std::nullopt);
    EXPECT_EQ(importServerShardBundle(bundle), (wire::ShardImportResultFfi{"srv", 1u, 5u, 0u, 1u}));
    EXPECT_EQ(serverRecoveryKey("srv"), key);
    EXPECT_EQ(importServerShardBundle(bundle), (wire::ShardImportResultFfi{"srv", 0u, 0u, 5u, 1u}));
}

}  // namespace archive_direct_test
}  // namespace tarvex::corelib
