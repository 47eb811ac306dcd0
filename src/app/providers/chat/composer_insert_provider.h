#pragma once
// Requests to insert text into one composer (a mention from the member menu, for example). Each
// request carries a serial higher than the last, so two equal requests in a row are both seen.

#include <optional>
#include <string>

#include "app/providers/base/state_holder.h"

namespace tarvex {

struct ComposerInsert {
    std::string scope;  // the target composer; a channel's is "<server id>:<channel id>"
    std::string text;
    long long serial = 0;

    static std::string channelScope(const std::string& serverId, const std::string& channelId) {
        return serverId + ":" + channelId;
    }

    bool operator==(const ComposerInsert&) const = default;
};

class ComposerInsertNotifier : public StateNotifier<std::optional<ComposerInsert>> {
  public:
    explicit ComposerInsertNotifier(QObject* parent = nullptr)
        : StateNotifier<std::optional<ComposerInsert>>(std::nullopt, parent) {}

    void request(std::string scope, std::string text) {
        setState(ComposerInsert{std::move(scope), std::move(text), ++_counter});
    }

  private:
    long long _counter = 0;
};

}  // namespace tarvex
