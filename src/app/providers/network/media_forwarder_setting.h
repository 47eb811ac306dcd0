#pragma once
// The infrastructure media forwarder this installation names: the installation (by its device's
// peer id) that carries screen shares to viewers who can reach the sharer only through a relay.
// The core keeps it in the setting `node_media_forwarder` and advertises it again as soon as it
// is saved, so a change takes effect without a restart; what the network then says about it
// (online or not) is `ForwarderInfoNotifier`'s. The forwarder's own installation names itself.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/providers/base/state_holder.h"

namespace tarvex {

struct MediaForwarderSetting {
    // The saved peer id; empty while none is named.
    QString peerId;
    bool loaded = false;
    bool named() const { return !peerId.isEmpty(); }
    bool operator==(const MediaForwarderSetting&) const = default;
};

// Whether the text, trimmed, is the peer id of an installation: base58 of the identity multihash
// of an Ed25519 key ("12D3KooW" and 44 more). The core checks the key itself too.
bool isPeerIdText(const QString& text);
// Why the typed text cannot be saved as the forwarder, or none when it can (the empty text
// names none).
std::optional<QString> mediaForwarderRefusal(const QString& text);

class AppState;

class MediaForwarderSettingNotifier : public StateNotifier<MediaForwarderSetting> {
    Q_OBJECT
  public:
    static constexpr const char* kKey = "node_media_forwarder";

    using StateNotifier::StateNotifier;

    // Reads what the core keeps; a failure leaves the holder as it was.
    QCoro::Task<void> load();
    // Saves the trimmed text as the forwarder (empty: none). Text that is not a peer id is
    // refused before it reaches the core: throws `std::invalid_argument` with the refusal, the
    // holder and the stored value unchanged; a failure of the core's save is thrown as it came.
    QCoro::Task<void> name(QString text);
};

// The application's one holder, made on first use.
MediaForwarderSettingNotifier& mediaForwarderSettingProvider(AppState& app);

}  // namespace tarvex
