// The sealed message store against the same work done by plain SQLite calls on a clear file: storing
// 100,000 messages, reading the newest page of 50 of a 100,000-message conversation, and a
// search over it (both reading every column of a message, as the store must); also pages beside a
// message at any depth and the walk to the first message. The ratio between each pair is the
// figure. Run: build/bin/core_store_bench

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/message_store.h"

namespace {

using tarvex::corelib::MessageStore;
namespace wire = tarvex::wire;

constexpr int kMessages = 100'000;
constexpr int kBatch = 1'000;

const char* kWords[] = {"harbour", "lantern", "crane", "river", "signal", "orchard", "copper", "meadow"};

wire::StoredMessage message(int i) {
    wire::StoredMessage m{};
    m.peerId = "peer";
    m.text = std::string("message ") + kWords[i % 8] + " " + kWords[(i / 8) % 8] + " " + std::to_string(i);
    m.timestamp = i;
    m.messageId = "m" + std::to_string(i);
    return m;
}

std::filesystem::path freshFile(const char* name) {
    const auto dir = std::filesystem::temp_directory_path() / "tarvex_core_store_bench";
    std::filesystem::create_directories(dir);
    const auto file = dir / name;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
    return file;
}

// The store as the core opens it: sealed under a key (a fixed one here; the core's comes from the
// identity). The plain SQLite side works on a file in the clear, so each ratio includes the cost
// of the encryption.
const tarvex::corelib::SecretBytes& benchKey() {
    static const tarvex::corelib::SecretBytes key(std::vector<std::uint8_t>(32, 0x42));
    return key;
}

// One conversation of 100,000 messages, built once for the read benchmarks.
MessageStore& fullStore() {
    static std::unique_ptr<MessageStore> store = [] {
        auto s = std::make_unique<MessageStore>(freshFile("full.db"), benchKey());
        std::vector<wire::StoredMessage> batch;
        for (int i = 0; i < kMessages; ++i) {
            batch.push_back(message(i));
            if (batch.size() == kBatch) {
                s->insertDirectMessages(batch);
                batch.clear();
            }
        }
        return s;
    }();
    return *store;
}

sqlite3* plainConnection() {
    // The same 100,000 messages in a clear file of the same schema.
    static sqlite3* db = [] {
        const auto file = freshFile("full_clear.db");
        {
            MessageStore clear(file);
            std::vector<wire::StoredMessage> batch;
            for (int i = 0; i < kMessages; ++i) {
                batch.push_back(message(i));
                if (batch.size() == kBatch) {
                    clear.insertDirectMessages(batch);
                    batch.clear();
                }
            }
        }
        sqlite3* handle = nullptr;
        sqlite3_open(file.c_str(), &handle);
        return handle;
    }();
    return db;
}

// The columns a stored message has, which the store reads for every row it answers.
constexpr const char* kColumns =
    "m.id, m.peer_id, m.text, m.is_own, m.timestamp, m.signature, m.public_key, m.message_id, m.edited_at,"
    " m.hidden_at, m.reply_to_mid, m.file_id, m.link_preview";

// Steps a bound statement through its rows, keeping every column of each row in a plain struct,
// and resets it for the next run: what a hand-written reader of whole messages does.
struct Row {
    std::int64_t id = 0, isOwn = 0, timestamp = 0, editedAt = 0, hiddenAt = 0;
    std::string peerId, text, signature, publicKey, messageId, replyTo, fileId, preview;
};
std::vector<Row> rows(sqlite3_stmt* stmt) {
    std::vector<Row> out;
    out.reserve(50);
    const auto text = [stmt](int i) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))) : std::string();
    };
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Row& r = out.emplace_back();
        r.id = sqlite3_column_int64(stmt, 0);
        r.peerId = text(1);
        r.text = text(2);
        r.isOwn = sqlite3_column_int64(stmt, 3);
        r.timestamp = sqlite3_column_int64(stmt, 4);
        r.signature = text(5);
        r.publicKey = text(6);
        r.messageId = text(7);
        r.editedAt = sqlite3_column_int64(stmt, 8);
        r.hiddenAt = sqlite3_column_int64(stmt, 9);
        r.replyTo = text(10);
        r.fileId = text(11);
        r.preview = text(12);
    }
    sqlite3_reset(stmt);
    return out;
}

void BM_StoreInsert100k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        MessageStore store(freshFile("insert.db"), benchKey());
        state.ResumeTiming();
        std::vector<wire::StoredMessage> batch;
        for (int i = 0; i < kMessages; ++i) {
            batch.push_back(message(i));
            if (batch.size() == kBatch) {
                store.insertDirectMessages(batch);
                batch.clear();
            }
        }
    }
}
BENCHMARK(BM_StoreInsert100k)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same rows into the same schema with hand-written SQLite calls.
void BM_PlainInsert100k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto file = freshFile("plain_insert.db");
        { MessageStore schemaOnly(file); }
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(
            db,
            "INSERT INTO dm_messages (peer_id, text, is_own, timestamp, message_id) VALUES (?, ?, 0, ?, ?)",
            -1, &stmt, nullptr);
        state.ResumeTiming();
        for (int i = 0; i < kMessages; i += kBatch) {
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (int j = i; j < i + kBatch; ++j) {
                const auto m = message(j);
                sqlite3_bind_text(stmt, 1, m.peerId.data(), int(m.peerId.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(stmt, 2, m.text.data(), int(m.text.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(stmt, 3, m.timestamp);
                sqlite3_bind_text(stmt, 4, m.messageId->data(), int(m.messageId->size()), SQLITE_TRANSIENT);
                sqlite3_step(stmt);
                sqlite3_reset(stmt);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        state.PauseTiming();
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainInsert100k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StoreNewestPage(benchmark::State& state) {
    auto& store = fullStore();
    for (auto _ : state) benchmark::DoNotOptimize(store.loadMessages("peer", 50));
}
BENCHMARK(BM_StoreNewestPage)->Unit(benchmark::kMicrosecond);

void BM_PlainNewestPage(benchmark::State& state) {
    sqlite3* db = plainConnection();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       (std::string("SELECT ") + kColumns +
                        " FROM dm_messages m WHERE m.peer_id = ?"
                        " AND m.hidden_at IS NULL ORDER BY m.timestamp DESC, m.id DESC LIMIT 50")
                           .c_str(),
                       -1, &stmt, nullptr);
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, "peer", -1, SQLITE_STATIC);
        benchmark::DoNotOptimize(rows(stmt));
    }
    sqlite3_finalize(stmt);
}
BENCHMARK(BM_PlainNewestPage)->Unit(benchmark::kMicrosecond);

// A page of 100 before a message `depth` messages from the newest, found by its place in the time
// index: the time per page should not grow with the depth.
void BM_StorePageBefore(benchmark::State& state) {
    auto& store = fullStore();
    const int at = kMessages - int(state.range(0));
    const std::optional<std::string> id = "m" + std::to_string(at);
    for (auto _ : state) benchmark::DoNotOptimize(store.loadMessagesBeside("peer", id, at, 100, false));
}
BENCHMARK(BM_StorePageBefore)->Arg(100)->Arg(50'000)->Arg(99'900)->Unit(benchmark::kMicrosecond);

// Paging from the newest message to the very first, 100 at a time, as a reader scrolling up does
// (1,000 pages); the figure is the whole walk, so divide by 1,000 for a page.
void BM_StorePageToStart(benchmark::State& state) {
    auto& store = fullStore();
    for (auto _ : state) {
        auto page = store.loadMessages("peer", 100);
        int pages = 1;
        while (!page.empty()) {
            page =
                store.loadMessagesBeside("peer", page.front().messageId, page.front().timestamp, 100, false);
            ++pages;
        }
        benchmark::DoNotOptimize(pages);
    }
}
BENCHMARK(BM_StorePageToStart)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StoreSearchWord(benchmark::State& state) {
    auto& store = fullStore();
    for (auto _ : state) benchmark::DoNotOptimize(store.searchDmMessages("peer", "orchard", 20));
}
BENCHMARK(BM_StoreSearchWord)->Unit(benchmark::kMicrosecond);

void BM_StoreSearch(benchmark::State& state) {
    auto& store = fullStore();
    for (auto _ : state) benchmark::DoNotOptimize(store.searchDmMessages("peer", "lantern copp", 20));
}
BENCHMARK(BM_StoreSearch)->Unit(benchmark::kMicrosecond);

void BM_PlainSearch(benchmark::State& state) {
    sqlite3* db = plainConnection();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       (std::string("SELECT ") + kColumns +
                        " FROM dm_messages_fts f CROSS JOIN dm_messages m ON m.id = f.rowid"
                        " WHERE dm_messages_fts MATCH ? AND m.peer_id = ? AND m.hidden_at IS NULL"
                        " ORDER BY m.timestamp DESC, m.id DESC LIMIT 20")
                           .c_str(),
                       -1, &stmt, nullptr);
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, "lantern* copp*", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, "peer", -1, SQLITE_STATIC);
        benchmark::DoNotOptimize(rows(stmt));
    }
    sqlite3_finalize(stmt);
}
BENCHMARK(BM_PlainSearch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
