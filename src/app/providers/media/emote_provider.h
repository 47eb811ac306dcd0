#pragma once
// Custom emotes and the chat media named by content hash: the server and personal emote lists,
// the bytes of any stored medium by hash, and the one rule by which the application asks peers
// for media it lacks: each hash is asked for at most once until its arrival clears the mark.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "app/providers/base/future_family.h"
#include "app/providers/base/future_notifier.h"
#include "tarvex/wire/records.h"

namespace tarvex {

using EmoteBytesNotifier = FutureNotifier<std::optional<QByteArray>>;
using ServerEmotesNotifier = FutureNotifier<std::vector<wire::ServerEmote>>;
using PersonalEmotesNotifier = FutureNotifier<std::vector<wire::PersonalEmote>>;

// A medium's bytes from the core's image store, or none when it is not stored or the read failed.
QCoro::Task<std::optional<QByteArray>> readEmoteBytes(QString hash);

// Each sends one request unless the hash was asked for already in this run; never throws or waits.
void requestAssetOnce(const QString& hash, const QString& kind, const std::optional<QString>& peerHint = {},
                      const std::optional<QString>& serverId = {});
void requestEmoteOnce(const QString& hash, const std::optional<QString>& peerHint = {},
                      const std::optional<QString>& serverId = {});
// The next request for each of these goes out again.
void clearRequestedEmotes(const QStringList& hashes);
bool wasRequested(const QString& hash);

class EmoteLibrary {
  public:
    EmoteLibrary();
    EmoteLibrary(const EmoteLibrary&) = delete;
    EmoteLibrary& operator=(const EmoteLibrary&) = delete;

    // Kept for the run: once read, a hash's bytes stay at hand for every view showing it.
    FutureFamily<QString, EmoteBytesNotifier> emoteBytesProvider;
    FutureFamily<QString, ServerEmotesNotifier> serverEmotesProvider;
    PersonalEmotesNotifier& personalEmotesProvider();

    // Media arrived from peers: their marks are cleared and views waiting for them read again.
    void onAssetsReceived(const QStringList& hashes);

  private:
    std::unique_ptr<PersonalEmotesNotifier> _personal;
};

}  // namespace tarvex
