/*
 * Holds plain image bytes without a hash; loads go through the base class, which skips a server
 * whose local write awaits its read-back, and then reach loadFromDb.
 */
#pragma once
// Servers' still icons by server id.

#include "app/providers/servers/server_media_holder.h"

namespace tarvex {

class ServerAvatarNotifier : public ServerMediaHolder<wire::Bytes> {
  public:
    explicit ServerAvatarNotifier(QObject* parent = nullptr)
        : ServerMediaHolder<wire::Bytes>(Map{}, parent) {}

    QCoro::Task<void> loadAvatar(std::string serverId) { return load(std::move(serverId)); }

  protected:
    QCoro::Task<void> loadFromDb(std::string serverId) override;
    wire::Bytes entryOfLocalWrite(const wire::Bytes& bytes) const override { return bytes; }
};

}  // namespace tarvex
