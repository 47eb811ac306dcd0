#pragma once
// Peers' still avatars by peer id, each read at most once until invalidated. Peers the core has
// no avatar for are remembered, so they are not asked again.

#include <map>
#include <set>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/providers/people/banner_provider.h"
#include "app/providers/base/state_holder.h"

namespace tarvex {

using AvatarMap = std::map<std::string, wire::Bytes>;

class AvatarNotifier : public StateNotifier<AvatarMap> {
  public:
    using StateNotifier<AvatarMap>::StateNotifier;

    // Does nothing while the peer is cached, being read or known to have none. A failed read is
    // logged and tried again on the next call.
    QCoro::Task<void> loadAvatar(std::string peerId);
    // An avatar that arrived with a guest sender's profile.
    void setAvatar(const std::string& peerId, wire::Bytes bytes);
    // Forgets the peer's avatar; the next load reads again.
    void invalidate(const std::string& peerId);

    bool isLoading(const std::string& peerId) const { return _loading.count(peerId) != 0; }
    bool isMissing(const std::string& peerId) const { return _missing.count(peerId) != 0; }

  private:
    std::set<std::string> _loading;
    std::set<std::string> _missing;
    LastBytesMap _lastAvatar;
    std::map<std::string, quint64> _generation;
};

}  // namespace tarvex
