#pragma once
// What an installation's node.db keeps for a recipient, read beside the running driver (the file
// is in write-ahead logging, so a reader sees every commit).

#include <string>
#include <vector>

#include "node_harness.h"
#include "store/sqlite_database.h"
#include "store/sqlite_statement.h"

namespace tarvex::testing {

// The envelopes an installation keeps for a recipient until acknowledged, in counter order.
inline std::vector<std::vector<std::uint8_t>> outboxFor(const Installation& at,
                                                        const std::string& recipient) {
    corelib::SqliteDatabase db(at.dataDir() / "node.db", "node state");
    auto rows = db.prepare("SELECT envelope FROM outbox WHERE recipient = ?1 ORDER BY counter");
    rows.bind(1, std::string_view(recipient));
    std::vector<std::vector<std::uint8_t>> out;
    while (rows.step()) out.push_back(rows.optionalBlob(0).value_or(std::vector<std::uint8_t>{}));
    return out;
}

}  // namespace tarvex::testing
