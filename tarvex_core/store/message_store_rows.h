#pragma once
// What the parts of the message store (message_store.cpp, message_store_history.cpp,
// message_store_people.cpp, message_store_files.cpp) share and nothing else includes.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "../core_failure.h"
#include "sqlite_statement.h"

namespace tarvex::corelib::message_store_rows {

template <typename Record, typename From>
std::vector<Record> collect(SqliteStatement& stmt, From from, std::uint32_t expected = 0) {
    std::vector<Record> rows;
    rows.reserve(std::min<std::uint32_t>(expected, 1000));
    while (stmt.step()) rows.push_back(from(stmt));
    return rows;
}

inline void requirePeer(std::string_view peerId) {
    if (peerId.empty()) throw CoreFailure("the peer id must not be empty");
}

}  // namespace tarvex::corelib::message_store_rows
