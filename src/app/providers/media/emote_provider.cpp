/*
 * Reads emotes and other media by content hash and asks peers for those that are missing. Both
 * request functions share one process-wide set of marks, so a hash asked for by either is not
 * asked for again by the other. `EmoteLibrary` holds the cached reads, and its `onAssetsReceived`
 * closes the circle by clearing the marks and making the byte readers stale.
 */
#include "app/providers/media/emote_provider.h"

#include <QSet>

#include "bridge/api/emotes.h"

namespace tarvex {

namespace {

// No lock guards the set, so the functions that use it have to be called from one thread.
QSet<QString>& requestedHashes() {
    static QSet<QString> hashes;
    return hashes;
}

// Started and left to finish; a failure, at once or later, is dropped.
void sendDetached(QCoro::Task<wire::Unit> sending) {
    // The task is handed over as a parameter and not captured, because a parameter lives in the
    // coroutine's own frame while captures would go with the temporary lambda at the end of this
    // statement.
    [](QCoro::Task<wire::Unit> running) -> QCoro::Task<void> {
        try {
            co_await running;
        } catch (const std::exception&) {
        }
    }(std::move(sending));
}

// An empty string counts as absent, so the request carries no hint instead of an empty one.
std::optional<std::string> text(const std::optional<QString>& value) {
    if (!value || value->isEmpty()) return std::nullopt;
    return value->toStdString();
}

}  // namespace

// Takes the hash by value so that it outlives the caller's string across the wait. Not stored,
// stored empty and failed all give the same result, none.
QCoro::Task<std::optional<QByteArray>> readEmoteBytes(QString hash) {
    try {
        auto reading = api::getEmoteBytes(hash.toStdString());
        const std::optional<wire::Bytes> bytes = co_await reading;
        if (!bytes || bytes->empty()) co_return std::nullopt;
        // This constructor copies the bytes, so the result does not depend on the local `bytes`.
        co_return QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

void requestAssetOnce(const QString& hash, const QString& kind, const std::optional<QString>& peerHint,
                      const std::optional<QString>& serverId) {
    if (hash.isEmpty() || requestedHashes().contains(hash)) return;
    // Marked before sending, so a second view asking while the request is under way sends nothing.
    // The mark also stays after a failure; `clearRequestedEmotes` is what lifts it.
    requestedHashes().insert(hash);
    // Catches what building or starting the request throws at once; errors that come later end
    // inside `sendDetached`.
    try {
        wire::ops::RequestAssets::Args args;
        args.hashes = wire::List<std::string>{hash.toStdString()};
        args.kind = kind.toStdString();
        args.serverId = text(serverId);
        args.peerHint = text(peerHint);
        sendDetached(api::requestAssets(std::move(args)));
    } catch (const std::exception&) {
    }
}

// Works like `requestAssetOnce` with the same marks, but sends the emote request, which carries no
// kind.
void requestEmoteOnce(const QString& hash, const std::optional<QString>& peerHint,
                      const std::optional<QString>& serverId) {
    if (hash.isEmpty() || requestedHashes().contains(hash)) return;
    requestedHashes().insert(hash);
    try {
        wire::ops::RequestEmotes::Args args;
        args.hashes = wire::List<std::string>{hash.toStdString()};
        args.serverId = text(serverId);
        args.peerHint = text(peerHint);
        sendDetached(api::requestEmotes(std::move(args)));
    } catch (const std::exception&) {
    }
}

void clearRequestedEmotes(const QStringList& hashes) {
    for (const QString& hash : hashes) requestedHashes().remove(hash);
}

bool wasRequested(const QString& hash) {
    return requestedHashes().contains(hash);
}

EmoteLibrary::EmoteLibrary()
    : emoteBytesProvider(
          Retention::keep,
          [](const QString& hash) {
              // The hash is captured by value, because the reference passed in need not live as
              // long as the notifier, which may run the read again after an invalidation.
              return std::make_unique<EmoteBytesNotifier>([hash] { return readEmoteBytes(hash); });
          }),
      serverEmotesProvider(Retention::keep, [](const QString& serverId) {
          return std::make_unique<ServerEmotesNotifier>(
              [serverId]() -> QCoro::Task<std::vector<wire::ServerEmote>> {
                  // The captured id is used up before the first wait, so the coroutine does not
                  // need the lambda once it is suspended.
                  auto reading = api::getServerEmotes(serverId.toStdString());
                  const wire::List<wire::ServerEmote> list = co_await reading;
                  co_return list.items();
              });
      }) {}

PersonalEmotesNotifier& EmoteLibrary::personalEmotesProvider() {
    // Created at the first call and then reused, so callers share one list; the reference is good
    // for as long as the library lives.
    if (!_personal) {
        _personal =
            std::make_unique<PersonalEmotesNotifier>([]() -> QCoro::Task<std::vector<wire::PersonalEmote>> {
                auto reading = api::listPersonalEmotes();
                const wire::List<wire::PersonalEmote> list = co_await reading;
                co_return list.items();
            });
    }
    return *_personal;
}

void EmoteLibrary::onAssetsReceived(const QStringList& hashes) {
    // The marks go first: a view that reads again because of the invalidation and still finds
    // nothing can then send a new request.
    clearRequestedEmotes(hashes);
    for (const QString& hash : hashes) emoteBytesProvider.invalidate(hash);
}

}  // namespace tarvex
