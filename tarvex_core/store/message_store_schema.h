#pragma once
// The numbered migrations of "messages.db". Migration n turns a database at schema version n - 1
// into one at version n; a new database runs them all. Shipped migrations never change: a schema
// change is a new migration at the end, with a test that upgrades a database of the version before.

#include <span>

namespace tarvex::corelib {

class SqliteDatabase;

struct MessageStoreMigration {
    int version;
    const char* sql;
};

class MessageStoreSchema {
  public:
    static std::span<const MessageStoreMigration> migrations();
    static int latestVersion();
    // The tables that hold data (not indexes kept by triggers), in an order that copies them
    // without breaking a reference.
    static std::span<const char* const> dataTables();

    // The version the database is at: 0 for a database this store never touched.
    static int versionOf(SqliteDatabase& db);
    // Runs the missing migrations, each in its own transaction together with its version bump, so
    // an interrupted upgrade leaves the database at the last complete version. Refuses a database
    // of a newer version than this build knows, which it could only damage.
    static void upgrade(SqliteDatabase& db);
};

}  // namespace tarvex::corelib
