/*
 * Loads pictures identified by a content hash. If the core has the bytes, they are published; if
 * it knows only the hash, the server is noted under that hash and the bytes are requested from
 * peers. When onAssetsReceived reports the hash, the server is loaded again.
 */
#include "tarvex/log_area.h"
#include "app/providers/servers/server_media_holder.h"

#include <QDebug>

#include "bridge/api/emotes.h"

namespace tarvex {

ServerAssetRequester defaultServerAssetRequester() {
    return [](const std::string& hash, const std::string& kind, const std::string& serverId) {
        // The inner lambda captures nothing and takes its strings by value, so the coroutine keeps
        // its own copies after the caller's references and the closure are gone.
        [](std::string hash, std::string kind, std::string serverId) -> QCoro::Task<void> {
            try {
                wire::ops::RequestAssets::Args args;
                args.hashes = wire::List<std::string>{hash};
                args.kind = std::move(kind);
                args.serverId = std::move(serverId);
                auto requesting = api::requestAssets(std::move(args));
                co_await requesting;
            } catch (const std::exception&) {
            }
        }(hash, kind, serverId);
    };
}

HashedServerMediaHolder::HashedServerMediaHolder(Fetch fetch, std::string kind, std::string failureText,
                                                 QObject* parent)
    : ServerMediaHolder<ServerMediaEntry>(Map{}, parent),
      _fetch(std::move(fetch)),
      _kind(std::move(kind)),
      _failureText(std::move(failureText)),
      _request(defaultServerAssetRequester()) {}

QCoro::Task<void> HashedServerMediaHolder::loadFromDb(std::string serverId) {
    QPointer<HashedServerMediaHolder> self(this);
    try {
        auto reading = _fetch(serverId);
        const std::optional<ServerMediaRecord> record = co_await reading;
        if (!self) co_return;
        if (!record) {
            drop(serverId);
        } else if (record->bytes && !record->bytes->empty()) {
            _awaitingServer.erase(record->hash);
            const auto it = state().find(serverId);
            // The same hash means the same picture, so no new state is published. A local write is
            // held with an empty hash, so a read-back that brings a real hash gets past this check
            // and replaces it.
            if (it != state().end() && it->second.hash == record->hash) co_return;
            put(serverId, ServerMediaEntry{*record->bytes, record->hash});
        } else if (!record->hash.empty()) {
            // The previous picture stays until the medium arrives.
            _awaitingServer.insert_or_assign(record->hash, serverId);
            if (_request) _request(record->hash, _kind, serverId);
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        logs::app.warning() << QString::fromStdString(_failureText + serverId + ": ") +
                                   QString::fromUtf8(e.what());
    }
}

void HashedServerMediaHolder::onAssetsReceived(const std::vector<std::string>& hashes) {
    for (const std::string& hash : hashes) {
        const auto it = _awaitingServer.find(hash);
        if (it == _awaitingServer.end()) continue;
        // Copied because erasing the entry destroys the string. The erase comes before the load,
        // which may register the same hash again if the bytes are still absent.
        const std::string serverId = it->second;
        _awaitingServer.erase(it);
        load(serverId);
    }
}

}  // namespace tarvex
