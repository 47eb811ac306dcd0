#pragma once
// Servers' animated icons by server id, with the media hash they came from.

#include "app/providers/servers/server_media_holder.h"

namespace tarvex {

using ServerAvatarAnimEntry = ServerMediaEntry;

class ServerAvatarAnimNotifier : public HashedServerMediaHolder {
  public:
    explicit ServerAvatarAnimNotifier(QObject* parent = nullptr);

    QCoro::Task<void> loadAnim(std::string serverId) { return load(std::move(serverId)); }
};

}  // namespace tarvex
