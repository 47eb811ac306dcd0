// The sender's counters in node.db across runs: each run reserves the next counters of every
// recipient it sent to before, in one commit, so its first envelopes need no sync of their own; a
// run that ends cleanly gives back what it did not use, and one that crashes leaves a hole that the
// recipient hears is gone, from the first counter it lacks, also while older envelopes wait for an
// acknowledgement that never came.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "node/node_state_store.h"
#include "store/sqlite_statement.h"

namespace tarvex::testing {
namespace outbox_counters_test {

using corelib::node::NodeStateStore;

constexpr std::uint64_t kReserved = 64;  // what a run reserves ahead of each recipient

class OutboxCounters : public ::testing::Test {
  protected:
    OutboxCounters() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "outbox_counters_test.XXXXXX").string();
        _root = ::mkdtemp(pattern.data());
    }
    ~OutboxCounters() override {
        std::error_code ec;
        std::filesystem::remove_all(_root, ec);
    }
    std::filesystem::path file() const { return _root / "node.db"; }
    std::unique_ptr<NodeStateStore> open() const { return std::make_unique<NodeStateStore>(file()); }
    static std::uint64_t send(NodeStateStore& store, const std::string& to) {
        return store.enqueue(to, 1000, [](std::uint64_t) { return corelib::node::Bytes{1, 2, 3}; }).counter;
    }
    // The reservation on the disk, as another reader of the file sees it.
    std::uint64_t reservedOnDisk(const std::string& recipient) const {
        corelib::SqliteDatabase db(file(), "node state");
        auto row = db.prepare("SELECT next FROM out_counters WHERE recipient = ?1");
        row.bind(1, std::string_view(recipient));
        return row.step() ? static_cast<std::uint64_t>(row.integer(0)) : 0;
    }
    // Ends a run as a crash would: the file as its last commit left it, nothing written at the end.
    void crash(std::unique_ptr<NodeStateStore>& store) const {
        const auto copy = [](const std::filesystem::path& from, const std::filesystem::path& to) {
            std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        };
        const auto log = std::filesystem::path(file().string() + "-wal");
        copy(file(), _root / "crashed.db");
        copy(log, _root / "crashed.db-wal");
        store.reset();
        std::filesystem::remove(std::filesystem::path(file().string() + "-shm"));
        copy(_root / "crashed.db", file());
        copy(_root / "crashed.db-wal", log);
    }

  private:
    std::filesystem::path _root;
};

TEST_F(OutboxCounters, ARunReservesForEveryRecipientAtItsStartAndGivesBackWhatItDidNotUse) {
    auto store = open();
    for (const auto* to : {"a", "b", "c"})
        for (int i = 0; i < 3; ++i) send(*store, to);
    store.reset();
    EXPECT_EQ(reservedOnDisk("a"), 4u);

    store = open();
    // On the disk before anything is sent, for each recipient at once.
    for (const auto* to : {"a", "b", "c"}) EXPECT_EQ(reservedOnDisk(to), 4 + kReserved) << to;
    EXPECT_EQ(send(*store, "b"), 4u);
    store.reset();
    EXPECT_EQ(reservedOnDisk("a"), 4u);
    EXPECT_EQ(reservedOnDisk("b"), 5u);
}

TEST_F(OutboxCounters, ARunThatCrashedLeavesAHoleThatIsGoneFromTheFirstCounterAsked) {
    auto store = open();
    for (int i = 0; i < 5; ++i) send(*store, "a");  // 1 to 5
    store->acknowledge("a", 2);                     // 3, 4 and 5 wait for their acknowledgement
    crash(store);

    store = open();
    const auto first = send(*store, "a");
    EXPECT_GT(first, 5u) << "a crashed run's counters were used again";
    struct Case {
        std::uint64_t from;
        std::uint64_t firstKept;
    };
    for (const auto& c : {Case{1, 3}, Case{3, 3}, Case{5, 5}, Case{6, first}, Case{first - 1, first},
                          Case{first, first}, Case{first + 1, first + 1}}) {
        EXPECT_EQ(store->firstKeptFrom("a", c.from), c.firstKept) << "from " << c.from;
    }
    // A recipient never sent to keeps nothing: nothing below its next counter is held.
    EXPECT_EQ(store->firstKeptFrom("nobody", 1), 1u);
    EXPECT_EQ(store->firstKeptFrom("nobody", 7), 7u);
}

// Envelopes kept for many recipients share one commit: once the sync after them returns, a crash
// leaves every one of them in the outbox, and an acknowledgement in between takes only its own.
TEST_F(OutboxCounters, EnvelopesKeptTogetherAreAllThereAfterTheSyncAndACrash) {
    auto store = open();
    for (const auto* to : {"a", "b", "c"}) send(*store, to);
    EXPECT_EQ(store->acknowledge("b", 1).size(), 1u);
    for (const auto* to : {"a", "b", "c"}) send(*store, to);
    store->syncKept();
    crash(store);

    store = open();
    std::vector<std::pair<std::string, std::uint64_t>> kept;
    for (const auto& entry : store->outbox()) kept.emplace_back(entry.recipient, entry.counter);
    EXPECT_EQ(kept, (std::vector<std::pair<std::string, std::uint64_t>>{
                        {"a", 1}, {"a", 2}, {"b", 2}, {"c", 1}, {"c", 2}}));
}

}  // namespace outbox_counters_test
}  // namespace tarvex::testing
