/*
 * Reads banners through a family that makes one future-backed member per peer, and gives banners
 * and avatars a shared way to keep an unchanged picture in its old buffer. The family, not the
 * member, holds the last buffers, so they are still there when a member reloads.
 */
#include "app/providers/people/banner_provider.h"

#include <QPointer>

#include "bridge/api/storage.h"

namespace tarvex {

wire::Bytes reuseIfUnchanged(LastBytesMap& last, const std::string& peerId, const wire::Bytes& next) {
    // Compares content, not identity: a second read with equal bytes returns the first buffer, and
    // `next` is not stored.
    if (const auto it = last.find(peerId); it != last.end() && it->second.sameItems(next)) return it->second;
    last.insert_or_assign(peerId, next);
    return next;
}

BannerFamily::BannerFamily(QObject* parent)
    : NotifierFamily<std::string, BannerValue>(
          [this](const std::string& peerId) {
              // The member is given the read as a function so that it can run it again on every
              // reload.
              return std::make_unique<BannerValue>(
                  [this, peerId]() -> QCoro::Task<std::optional<wire::Bytes>> {
                      // The read may outlive the family: only a living one remembers the picture.
                      QPointer<BannerFamily> self(this);
                      auto reading = api::getBanner(peerId);
                      std::optional<wire::Bytes> bytes = co_await reading;
                      if (!self) co_return bytes;
                      if (bytes && !bytes->empty())
                          co_return reuseIfUnchanged(self->_lastBanner, peerId, *bytes);
                      // The peer has no banner now, so the old buffer is released. A read that
                      // throws does not get here and leaves the remembered buffer in place.
                      self->_lastBanner.erase(peerId);
                      co_return bytes;
                  });
          },
          parent) {}

void BannerFamily::invalidate(const std::string& peerId) {
    // Looks the member up without creating one: a peer without a member has nothing to refresh.
    if (BannerValue* member = find(peerId)) member->reload();
}

}  // namespace tarvex
