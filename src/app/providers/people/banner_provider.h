#pragma once
// Peers' banners, read once per peer when first watched and read again when invalidated.

#include <map>
#include <optional>
#include <string>

#include "app/providers/base/future_notifier.h"
#include "app/providers/base/notifier_family.h"
#include "tarvex/wire/wire_types.h"

namespace tarvex {

using LastBytesMap = std::map<std::string, wire::Bytes>;

// Hands out the previous buffer of `peerId` when `next` has the same content, so an invalidated
// but unchanged picture stays the very same buffer; otherwise remembers and returns `next`.
wire::Bytes reuseIfUnchanged(LastBytesMap& last, const std::string& peerId, const wire::Bytes& next);

// One peer's banner: the bytes, none or empty when it has none; an error value when the read
// failed, which views treat as no banner.
using BannerValue = FutureNotifier<std::optional<wire::Bytes>>;

class BannerFamily : public NotifierFamily<std::string, BannerValue> {
  public:
    explicit BannerFamily(QObject* parent = nullptr);

    // Reads the peer's banner again when a member exists; views keep watching the same member.
    void invalidate(const std::string& peerId);

  private:
    LastBytesMap _lastBanner;
};

}  // namespace tarvex
