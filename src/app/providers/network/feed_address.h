#pragma once
// The addresses the status notice and the news feed are read from. Each lives in one
// setting; an empty one means the user named none, and nothing is fetched. Only https addresses
// are accepted, since the core fetches nothing else; the core's test build also reads plain http
// on loopback, which its tests allow here with `setPlainFeedAddressesAllowed`.

#include <QString>
#include <qcoro/qcorotask.h>

namespace tarvex {

inline constexpr const char* kStatusFeedKey = "status_feed_url";
inline constexpr const char* kNewsFeedKey = "news_feed_url";

// An absolute https address with a host (or http, while plain addresses are allowed).
bool isFeedAddress(const QString& text);
void setPlainFeedAddressesAllowed(bool allowed);
// The address with "t=<milliseconds since the epoch>" added to its query, so no cache in
// between serves an old copy.
QString withCacheBreaker(const QString& address, qint64 nowMs);

// The stored address, trimmed; empty when none is stored or it cannot be read.
QCoro::Task<QString> readFeedAddress(const char* key);
// Stores the trimmed address (empty clears it); throws a clear error for anything but https and
// for a failed write.
QCoro::Task<QString> saveFeedAddress(const char* key, QString address);

}  // namespace tarvex
