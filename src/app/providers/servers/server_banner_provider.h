#pragma once
// Servers' banners by server id, with the media hash they came from.

#include "app/providers/servers/server_media_holder.h"

namespace tarvex {

using ServerBannerEntry = ServerMediaEntry;

class ServerBannerNotifier : public HashedServerMediaHolder {
  public:
    explicit ServerBannerNotifier(QObject* parent = nullptr);

    QCoro::Task<void> loadBanner(std::string serverId) { return load(std::move(serverId)); }
};

}  // namespace tarvex
