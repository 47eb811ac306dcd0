/*
 * Checks the settings store against a real database file in a temporary folder. The fixture opens
 * a fresh store for each test, and the cases cover prefix lookup, size limits and what a second
 * store reads from the same file.
 */
#include "store/settings_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core_failure.h"

namespace tarvex::corelib {
namespace settings_store_test {

std::vector<std::string> keysOf(const std::vector<wire::SettingEntry>& entries) {
    std::vector<std::string> keys;
    for (const auto& e : entries) keys.push_back(e.key);
    return keys;
}

class SettingsStoreTest : public ::testing::Test {
  protected:
    std::filesystem::path file() const {
        return std::filesystem::path(_dir.path().toStdString()) / "settings.db";
    }

    // Declared before the store because file() reads it while _store is initialised; destruction
    // runs in reverse, so the store goes before its folder.
    QTemporaryDir _dir;
    SettingsStore _store{file()};
};

TEST_F(SettingsStoreTest, PrefixesMatchByteForByte) {
    // Saved out of order, while the expected lists are in byte order. "\xff\xff" is split from "a"
    // because a hex escape would otherwise take the 'a' as another digit.
    for (const char* key :
         {"a%b:1", "a_b:2", "axb:3", "a%bc", "A%b", "seen:dm:p", "seen:ch:s:c", "seenx", "\xff",
          "\xff\xff"
          "a",
          "\xfe\xff", "z"}) {
        _store.save(key, "v");
    }
    struct Case {
        std::string prefix;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases{
        {"a%b", {"a%b:1", "a%bc"}},  // '%' is no wildcard
        {"a_b", {"a_b:2"}},          // nor is '_'
        {"seen:", {"seen:ch:s:c", "seen:dm:p"}},
        {"seen:dm:p", {"seen:dm:p"}},
        {"none", {}},
        {"\xff",
         {"\xff",
          "\xff\xff"
          "a"}},  // no upper bound exists past 0xff
        {"\xfe", {"\xfe\xff"}},
    };
    for (const auto& c : cases) EXPECT_EQ(keysOf(_store.loadWithPrefix(c.prefix)), c.keys) << c.prefix;
    EXPECT_EQ(_store.loadWithPrefix("").size(), 12u);
}

TEST_F(SettingsStoreTest, RefusesKeysAndValuesNoCallerCouldMean) {
    EXPECT_THROW(_store.save("", "v"), CoreFailure);
    EXPECT_THROW(_store.save(std::string(SettingsStore::kMaxKeyBytes + 1, 'k'), "v"), CoreFailure);
    EXPECT_THROW(_store.save("big", std::string(SettingsStore::kMaxValueBytes + 1, 'v')), CoreFailure);
    // A refused save leaves no entry behind; a value of exactly the limit is accepted.
    EXPECT_FALSE(_store.load("big"));
    _store.save("big", std::string(SettingsStore::kMaxValueBytes, 'v'));
    EXPECT_EQ(_store.load("big")->size(), SettingsStore::kMaxValueBytes);
}

TEST_F(SettingsStoreTest, ValuesSurviveReopeningExactly) {
    // The explicit length carries the string past its nul; without it only the first 10 bytes
    // would be kept.
    const std::string awkward("line\nwith \0 nul and 'quotes'", 28);
    _store.save("k", awkward);
    _store.save("cleared", "");
    SettingsStore reopened(file());
    EXPECT_EQ(reopened.load("k"), awkward);
    // An empty value is still a stored one, distinct from a key that was never saved.
    EXPECT_EQ(reopened.load("cleared"), "");
    EXPECT_FALSE(reopened.load("never"));
}

}  // namespace settings_store_test
}  // namespace tarvex::corelib
