#pragma once
// What the three server picture holders (still icon, animated icon, banner) share: a map from
// server id to the picture, and local writes that show at once and are read back from the core
// 1200 ms later. While a write of a server waits for its read-back, loads of that server are
// skipped; only the newest write of a server reads back.

#include <QPointer>
#include <QTimer>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/providers/base/state_holder.h"
#include "tarvex/wire/wire_types.h"

namespace tarvex {

template <typename Entry>
class ServerMediaHolder : public StateNotifier<std::map<std::string, Entry>> {
  public:
    using Map = std::map<std::string, Entry>;
    static constexpr int kReadBackMs = 1200;

    using StateNotifier<Map>::StateNotifier;

    // Loads each server in turn.
    QCoro::Task<void> loadAll(std::vector<std::string> serverIds) {
        QPointer<ServerMediaHolder> self(this);
        for (const std::string& serverId : serverIds) {
            if (!self) co_return;
            auto loading = self->load(serverId);
            co_await loading;
        }
    }

    // The caller has stored the change in the core already; none means the picture was removed.
    void applyLocalWrite(const std::string& serverId, std::optional<wire::Bytes> bytes) {
        const quint64 generation = ++_writeGeneration[serverId];
        _localWrites.insert(serverId);
        if (bytes)
            put(serverId, entryOfLocalWrite(*bytes));
        else
            drop(serverId);
        QTimer::singleShot(kReadBackMs, this, [this, serverId, generation] {
            if (_writeGeneration[serverId] != generation) return;
            _localWrites.erase(serverId);
            loadFromDb(serverId);
        });
    }

    bool hasPendingLocalWrite(const std::string& serverId) const { return _localWrites.count(serverId) != 0; }

  protected:
    QCoro::Task<void> load(std::string serverId) {
        if (_localWrites.count(serverId)) co_return;
        auto loading = loadFromDb(std::move(serverId));
        co_await loading;
    }

    // Reads the server's picture from the core and updates the map; failures are logged.
    virtual QCoro::Task<void> loadFromDb(std::string serverId) = 0;
    virtual Entry entryOfLocalWrite(const wire::Bytes& bytes) const = 0;

    void put(const std::string& serverId, Entry entry) {
        this->update([&](Map map) {
            map.insert_or_assign(serverId, std::move(entry));
            return map;
        });
    }

    void drop(const std::string& serverId) {
        if (!this->state().count(serverId)) return;
        this->update([&](Map map) {
            map.erase(serverId);
            return map;
        });
    }

  private:
    std::map<std::string, quint64> _writeGeneration;
    std::set<std::string> _localWrites;
};

// A picture stored as a medium named by its content hash; the hash is empty for a local write
// not read back yet.
struct ServerMediaEntry {
    wire::Bytes bytes;
    std::string hash;
    bool operator==(const ServerMediaEntry&) const = default;
};

// A server's hashed medium as the core reports it: bytes absent while this installation lacks it.
struct ServerMediaRecord {
    std::string hash;
    std::optional<wire::Bytes> bytes;
};

// Asks peers for a medium of a server (kind "avatar" or "banner"); failures are swallowed.
using ServerAssetRequester =
    std::function<void(const std::string& hash, const std::string& kind, const std::string& serverId)>;
ServerAssetRequester defaultServerAssetRequester();

// The animated icon and banner holders: a record whose medium has not arrived keeps the previous
// picture, asks peers once, and reloads the server when the medium arrives.
class HashedServerMediaHolder : public ServerMediaHolder<ServerMediaEntry> {
  public:
    using Fetch = std::function<QCoro::Task<std::optional<ServerMediaRecord>>(const std::string& serverId)>;

    HashedServerMediaHolder(Fetch fetch, std::string kind, std::string failureText,
                            QObject* parent = nullptr);

    // Reloads the servers that waited for any of these hashes, without waiting for them.
    void onAssetsReceived(const std::vector<std::string>& hashes);
    void setAssetRequester(ServerAssetRequester requester) { _request = std::move(requester); }
    const std::map<std::string, std::string>& awaitingServer() const { return _awaitingServer; }

  protected:
    QCoro::Task<void> loadFromDb(std::string serverId) override;
    ServerMediaEntry entryOfLocalWrite(const wire::Bytes& bytes) const override {
        return {bytes, std::string()};
    }

  private:
    Fetch _fetch;
    std::string _kind;
    std::string _failureText;
    ServerAssetRequester _request;
    std::map<std::string, std::string> _awaitingServer;  // media hash -> server id
};

}  // namespace tarvex
